#pragma once
// The entries of a listing, in the order added, each under its file name as key (letter
// case ignored on whole characters, no two alike). Look-up by key takes constant time.
// Entries are kept packed (a listing may hold hundreds of thousands); Item and iteration
// hand out an entry of the caller's own, which outlives the list.
// Servers mostly list a folder sorted by name: while each name comes after the one before
// (letter case ignored), it is new without a look-up, and the keys are indexed only when
// first needed (by a name out of order, or a look-up by key, even on a const list).
#include <array>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>

#include "dir_listing/bulk_memory.h"
#include "dir_listing/dir_item.h"
#include "dir_listing/key_table.h"

namespace dir_listing {

class cDirList {
 public:
  using Entry = std::shared_ptr<const cDirItem>;

  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = Entry;
    using difference_type = std::ptrdiff_t;
    using pointer = void;
    using reference = Entry;

    const_iterator(const cDirList* list, std::size_t position) : list_(list), position_(position) {}
    Entry operator*() const { return list_->At(position_); }
    const_iterator& operator++() {
      ++position_;
      return *this;
    }
    bool operator==(const const_iterator& other) const { return position_ == other.position_; }
    bool operator!=(const const_iterator& other) const { return position_ != other.position_; }

   private:
    const cDirList* list_;
    std::size_t position_;
  };

  // Appends a new entry; a name that is already a key is reported and dropped.
  void Add(std::int32_t lAttrib, DateTime dtCreationTime, DateTime dtLastAccessTime,
           DateTime dtLastWriteTime, std::int32_t lFileSize, const std::string& sFileName);
  void Clear();
  // The entry at a position counted from 1; out of range is reported, result null.
  Entry Item(std::int32_t index) const;
  // A text that reads as a number is a key (never a position); any other text gives null
  // without a report.
  Entry Item(std::string_view index) const;
  std::int32_t Count() const;

  // NewEnum: iteration from the first entry added to the last.
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, records_.size()}; }

 private:
  // One entry as kept. Its name lives in names_.
  struct Record {
    DateTime creationTime;
    std::uint32_t nameStart;  // the name ends where the next entry's begins
    std::int32_t fileSize;
    // 0: the access and write times are the creation time; else 1 + their place in otherTimes_.
    std::uint32_t otherTimes;
    std::uint16_t attributes;
  };

  Entry At(std::size_t position) const;
  std::string_view NameAt(std::size_t position) const;
  KeyTable::Probe LookUp(std::string_view name, std::uint64_t hash) const;
  // Whether the keys are indexed yet (never while all names came in order).
  bool Indexed() const { return keys_.SlotCount() != 0; }
  // Indexes every key afresh, with room for `more` keys to come: the first time, and whenever
  // the table fills up. Taken in the records' order, the records and names are read in sequence.
  void IndexKeys(std::size_t more) const;

  PackedArray<Record> records_;
  PackedArray<char> names_;
  PackedArray<std::array<DateTime, 2>> otherTimes_;
  mutable KeyTable keys_;
};

// Whether a text reads as a number as a whole (blanks around it allowed).
bool IsNumericText(std::string_view text);

}  // namespace dir_listing
