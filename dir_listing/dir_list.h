#pragma once
// The entries of a listing, in the order added, each under its file name as key (letter
// case ignored, no two alike). Look-up by key takes constant time.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dir_listing/dir_item.h"

class cDirList {
 public:
  using Entry = std::shared_ptr<const cDirItem>;
  using const_iterator = std::vector<Entry>::const_iterator;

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
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<std::string, std::size_t> positionByKey_;
};

// Whether a text reads as a number as a whole (blanks around it allowed).
bool IsNumericText(std::string_view text);
