#include "dir_listing/dir_list.h"

#include <cctype>

#include "diagnostics/failure_kinds.h"
#include "diagnostics/procedure_steps.h"

using Lib_Tools_Data_Upload::FailureKind;
using Lib_Tools_Data_Upload::ProcedureSteps;
using Lib_Tools_Data_Upload::RaiseFailure;

namespace {

std::string KeyOf(std::string_view name) {
  std::string key(name);
  for (char& c : key) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return key;
}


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
                   DateTime dtLastWriteTime, std::int32_t lFileSize, const std::string& sFileName) {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Add", -1);
  steps.Run(10, [&] {
    auto item = std::make_shared<cDirItem>();
    const auto has = [&](std::int32_t bit) { return (lAttrib & bit) != 0; };
    item->ReadOnly = has(0x1);
    item->Hidden = has(0x2);
    item->System = has(0x4);
    item->Directory = has(0x10);
    item->Archive = has(0x20);
    item->Normal = has(0x80);
    item->Temporary = has(0x100);
    item->Compressed = has(0x800);
    item->Offline = has(0x1000);
    item->CreationTime = dtCreationTime;
    item->LastAccessTime = dtLastAccessTime;
    item->LastWriteTime = dtLastWriteTime;
    item->FileSize = lFileSize;
    item->Filename = sFileName;
    const auto [slot, added] = positionByKey_.try_emplace(KeyOf(sFileName), entries_.size());
    if (!added) RaiseFailure(FailureKind::DuplicateKey, sFileName);
    entries_.push_back(std::move(item));
  });
}

void cDirList::Clear() {
  entries_.clear();
  positionByKey_.clear();
}

cDirList::Entry cDirList::Item(std::int32_t index) const {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Item", -1);
  Entry result;
  steps.Run(30, [&] {
    if (index < 1 || index > Count()) RaiseFailure(FailureKind::IndexOutOfRange);
    result = entries_[static_cast<std::size_t>(index - 1)];
  });
  return result;
}

cDirList::Entry cDirList::Item(std::string_view index) const {
  auto steps = ProcedureSteps::RecordAndReport("Cls_DirList:Item", -1);
  Entry result;
  if (!IsNumericText(index)) return result;
  steps.Run(40, [&] {
    const auto found = positionByKey_.find(KeyOf(index));
    if (found == positionByKey_.end()) RaiseFailure(FailureKind::IndexOutOfRange);
    result = entries_[found->second];
  });
  return result;
}

std::int32_t cDirList::Count() const { return static_cast<std::int32_t>(entries_.size()); }
