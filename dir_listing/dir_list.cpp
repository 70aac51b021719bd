#include "dir_listing/dir_list.h"

#include "diagnostics/case_fold.h"
#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"

using Lib_Tools_Data_Upload::EqualIgnoringCase;
using Lib_Tools_Data_Upload::FailureKind;
using Lib_Tools_Data_Upload::HashIgnoringCase;
using Lib_Tools_Data_Upload::ProcedureSteps;
using Lib_Tools_Data_Upload::RaiseFailure;

namespace {

constexpr std::size_t kBlockSize = 1024;

}  // namespace

bool IsNumericText(std::string_view text) {
  const auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  std::size_t i = 0;
  const auto skipBlanks = [&] {
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  };
  skipBlanks();
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  bool digits = false;
  bool point = false;
  for (; i < text.size(); ++i) {
    if (isDigit(text[i])) {
      digits = true;
    } else if (text[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
  }
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (i >= text.size() || !isDigit(text[i])) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  skipBlanks();
  return i == text.size();
}

void cDirList::Add(std::int32_t lAttrib, DateTime dtCreationTime, DateTime dtLastAccessTime,
                   DateTime dtLastWriteTime, std::int32_t lFileSize, std::string sFileName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Add", -1);
  steps.Run(10, [&] {
    if (count_ * 2 >= keySlots_.size()) GrowKeyTable();
    const std::size_t slot = SlotOf(sFileName);
    if (keySlots_[slot] != 0) RaiseFailure(FailureKind::DuplicateKey, sFileName);
    if (count_ % kBlockSize == 0) {
      blocks_.push_back(std::make_shared<Block>());
      blocks_.back()->reserve(kBlockSize);  // never moves afterwards: held entries stay put
    }
    cDirItem& item = blocks_.back()->emplace_back();
    const auto has = [&](std::int32_t bit) { return (lAttrib & bit) != 0; };
    item.ReadOnly = has(0x1);
    item.Hidden = has(0x2);
    item.System = has(0x4);
    item.Directory = has(0x10);
    item.Archive = has(0x20);
    item.Normal = has(0x80);
    item.Temporary = has(0x100);
    item.Compressed = has(0x800);
    item.Offline = has(0x1000);
    item.CreationTime = dtCreationTime;
    item.LastAccessTime = dtLastAccessTime;
    item.LastWriteTime = dtLastWriteTime;
    item.FileSize = lFileSize;
    item.Filename = std::move(sFileName);
    keySlots_[slot] = static_cast<std::uint32_t>(++count_);
  });
}

void cDirList::GrowKeyTable() {
  if (count_ >= 0x7FFFFFFF) RaiseFailure(FailureKind::OutOfMemory, "too many entries");
  std::vector<std::uint32_t> slots(keySlots_.empty() ? 64 : keySlots_.size() * 2, 0);
  keySlots_.swap(slots);
  // The keys are known to differ: each goes to the first empty slot of its probe.
  const std::size_t mask = keySlots_.size() - 1;
  for (std::size_t position = 0; position < count_; ++position) {
    std::size_t slot = HashIgnoringCase(ItemAt(position).Filename) & mask;
    while (keySlots_[slot] != 0) slot = (slot + 1) & mask;
    keySlots_[slot] = static_cast<std::uint32_t>(position + 1);
  }
}

std::size_t cDirList::SlotOf(std::string_view name) const {
  const std::size_t mask = keySlots_.size() - 1;
  for (std::size_t slot = HashIgnoringCase(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = keySlots_[slot];
    if (held == 0 || EqualIgnoringCase(ItemAt(held - 1).Filename, name)) return slot;
  }
}

const cDirItem& cDirList::ItemAt(std::size_t position) const {
  return (*blocks_[position / kBlockSize])[position % kBlockSize];
}

cDirList::Entry cDirList::At(std::size_t position) const {
  // Shares the block's ownership: the entry outlives the list's hold on it.
  return Entry(blocks_[position / kBlockSize], &ItemAt(position));
}

void cDirList::Clear() {
  blocks_.clear();
  keySlots_.clear();
  count_ = 0;
}

cDirList::Entry cDirList::Item(std::int32_t index) const {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Item", -1);
  Entry result;
  steps.Run(30, [&] {
    if (index < 1 || index > Count()) RaiseFailure(FailureKind::IndexOutOfRange);
    result = At(static_cast<std::size_t>(index - 1));
  });
  return result;
}

cDirList::Entry cDirList::Item(std::string_view index) const {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Item", -1);
  Entry result;
  if (!IsNumericText(index)) return result;
  steps.Run(40, [&] {
    const std::uint32_t held = keySlots_.empty() ? 0 : keySlots_[SlotOf(index)];
    if (held == 0) RaiseFailure(FailureKind::IndexOutOfRange);
    result = At(held - 1);
  });
  return result;
}

std::int32_t cDirList::Count() const { return static_cast<std::int32_t>(count_); }
