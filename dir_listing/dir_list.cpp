#include "dir_listing/dir_list.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "diagnostics/case_fold.h"
#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"

namespace dir_listing {

using diagnostics::CompareIgnoringCase;
using diagnostics::EqualIgnoringCase;
using diagnostics::FailureKind;
using diagnostics::HashIgnoringCase;
using diagnostics::ProcedureSteps;
using diagnostics::RaiseFailure;

namespace {

// The flags cDirItem can show; together they make 0x19B7, which fits the 16 bits of
// Record::attributes.
constexpr std::int32_t kAttributeBits = 0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x80 | 0x100 | 0x800 | 0x1000;

// Compares bits, not values, so that sharing one stored time loses nothing: 0.0 and -0.0 count as
// different, and a NaN equals its own copy.
bool SameTime(DateTime a, DateTime b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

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
  // A digit is required on either side of the point: "5." and ".5" pass, while "." and "+" do not.
  if (!digits) return false;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // An exponent mark needs at least one digit after it, so "1e5" is a number but "1e" is not.
    if (i >= text.size() || !isDigit(text[i])) return false;
    while (i < text.size() && isDigit(text[i])) ++i;
  }
  skipBlanks();
  return i == text.size();
}

void cDirList::Add(std::int32_t lAttrib, DateTime dtCreationTime, DateTime dtLastAccessTime,
                   DateTime dtLastWriteTime, std::int32_t lFileSize, const std::string& sFileName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Add", -1);
  steps.Run(10, [&] {
    // Whatever can fail comes first, so that a failed Add leaves the list as it was.
    if (sFileName.size() > 0xFFFFFFFF - names_.size()) RaiseFailure(FailureKind::OutOfMemory, "names too long");
    if (records_.size() >= 0x7FFFFFFF) RaiseFailure(FailureKind::OutOfMemory, "too many entries");
    const bool inOrder =
        !Indexed() && (records_.size() == 0 || CompareIgnoringCase(NameAt(records_.size() - 1), sFileName) < 0);
    std::uint64_t hash = 0;
    KeyTable::Probe probe{};
    if (!inOrder) {
      if (!Indexed() || (records_.size() + 1) * 2 > keys_.SlotCount()) IndexKeys(1);
      hash = HashIgnoringCase(sFileName);
      probe = LookUp(sFileName, hash);
      if (probe.found) RaiseFailure(FailureKind::DuplicateKey, sFileName);
    }
    const bool oneTime = SameTime(dtLastAccessTime, dtCreationTime) && SameTime(dtLastWriteTime, dtCreationTime);
    if (!oneTime) otherTimes_.Reserve(1);
    names_.Reserve(sFileName.size());
    records_.Reserve(1);
    const auto nameStart = static_cast<std::uint32_t>(names_.size());
    if (!sFileName.empty()) std::memcpy(names_.Extend(sFileName.size()), sFileName.data(), sFileName.size());
    Record& record = *records_.Extend(1);
    record.nameStart = nameStart;
    record.creationTime = dtCreationTime;
    record.fileSize = lFileSize;
    record.attributes = static_cast<std::uint16_t>(lAttrib & kAttributeBits);
    if (!oneTime) {
      *otherTimes_.Extend(1) = {dtLastAccessTime, dtLastWriteTime};
      record.otherTimes = static_cast<std::uint32_t>(otherTimes_.size());
    }
    if (!inOrder) keys_.Fill(probe, hash, static_cast<std::uint32_t>(records_.size() - 1));
  });
}

// Fills a separate table and moves it in at the end, so a failure on the way leaves keys_
// untouched. The names already in the list are known to differ, hence AddNew without a look-up.
void cDirList::IndexKeys(std::size_t more) const {
  KeyTable keys(std::max<std::size_t>(64, (records_.size() + more) * 2));
  for (std::size_t position = 0; position < records_.size(); ++position) {
    keys.AddNew(HashIgnoringCase(NameAt(position)), static_cast<std::uint32_t>(position));
  }
  keys_ = std::move(keys);
}

KeyTable::Probe cDirList::LookUp(std::string_view name, std::uint64_t hash) const {
  return keys_.Look(hash, [&](std::uint32_t position) { return EqualIgnoringCase(NameAt(position), name); });
}

std::string_view cDirList::NameAt(std::size_t position) const {
  const std::size_t start = records_[position].nameStart;
  // The last name has no successor and ends where names_ ends. With "a.txt" and "b" the starts are
  // 0 and 5 and the total is 6, giving the ranges 0 to 5 and 5 to 6.
  const std::size_t end = position + 1 < records_.size() ? records_[position + 1].nameStart : names_.size();
  return {names_.data() + start, end - start};
}

cDirList::Entry cDirList::At(std::size_t position) const {
  const Record& record = records_[position];
  auto item = std::make_shared<cDirItem>();
  const auto has = [&](std::int32_t bit) { return (record.attributes & bit) != 0; };
  item->ReadOnly = has(0x1);
  item->Hidden = has(0x2);
  item->System = has(0x4);
  item->Directory = has(0x10);
  item->Archive = has(0x20);
  item->Normal = has(0x80);
  item->Temporary = has(0x100);
  item->Compressed = has(0x800);
  item->Offline = has(0x1000);
  item->CreationTime = record.creationTime;
  // A value of 1 refers to otherTimes_[0], where the access time comes first and the write time
  // second.
  item->LastAccessTime = record.otherTimes == 0 ? record.creationTime : otherTimes_[record.otherTimes - 1][0];
  item->LastWriteTime = record.otherTimes == 0 ? record.creationTime : otherTimes_[record.otherTimes - 1][1];
  item->FileSize = record.fileSize;
  item->Filename = NameAt(position);
  return item;
}

void cDirList::Clear() {
  records_.Clear();
  names_.Clear();
  otherTimes_.Clear();
  keys_.Clear();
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
  // The text is looked up as written, not converted: "7" finds the entry named "7", wherever it
  // stands in the list.
  if (!IsNumericText(index)) return result;
  steps.Run(40, [&] {
    // Names that all came in order have left no index, so the first look-up by key pays for
    // building it.
    if (!Indexed()) IndexKeys(0);
    const auto probe = LookUp(index, HashIgnoringCase(index));
    if (!probe.found) RaiseFailure(FailureKind::IndexOutOfRange);
    result = At(probe.position);
  });
  return result;
}

std::int32_t cDirList::Count() const { return static_cast<std::int32_t>(records_.size()); }

}  // namespace dir_listing
