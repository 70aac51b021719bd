#pragma once
// The entries of a listing, in the order added, each under its file name as key (letter
// case ignored on whole characters, no two alike). Look-up by key takes constant time.
// Entries live in blocks; an entry a caller holds keeps its block alive after Clear.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "dir_listing/dir_item.h"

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
           DateTime dtLastWriteTime, std::int32_t lFileSize, std::string sFileName);
  void Clear();
  // The entry at a position counted from 1; out of range is reported, result null.
  Entry Item(std::int32_t index) const;
  // A text that reads as a number is a key (never a position); any other text gives null
  // without a report.
  Entry Item(std::string_view index) const;
  std::int32_t Count() const;

  // NewEnum: iteration from the first entry added to the last.
  const_iterator begin() const { return {this, 0}; }
  const_iterator end() const { return {this, count_}; }

 private:
  using Block = std::vector<cDirItem>;

  Entry At(std::size_t position) const;
  const cDirItem& ItemAt(std::size_t position) const;
  // The slot of the key table that holds `name`'s entry, or the empty slot where it would go.
  std::size_t SlotOf(std::string_view name) const;
  void GrowKeyTable();

  std::vector<std::shared_ptr<Block>> blocks_;
  std::size_t count_ = 0;
  // Open addressing: 0 is an empty slot, else the entry's position + 1.
  std::vector<std::uint32_t> keySlots_;
};

// Whether a text reads as a number as a whole (blanks around it allowed).
bool IsNumericText(std::string_view text);
