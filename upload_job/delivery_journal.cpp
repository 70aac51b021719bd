/*
 * Turns a delivery's record into a small text of key=value lines and back, so that a later run can
 * learn how far a delivery got. The text stands between a fixed first line and a fixed last line,
 * and the reader returns nothing unless it finds both. Nothing here touches a file: callers store
 * and load the text.
 */
#include "upload_job/delivery_journal.h"

#include <charconv>
#include <map>

namespace upload_job {

namespace {

constexpr const char* kFirstLine = "zanth-upload-journal 1";
constexpr const char* kLastLine = "end";

const char* PresenceText(Presence presence) {
  switch (presence) {
    case Presence::Absent: return "absent";
    case Presence::Present: return "present";
    case Presence::Unknown: return "unknown";
  }
  return "unknown";
}

// Compares with the words PresenceText writes, so the two directions cannot drift apart. A new
// state must also be added to this list, or journals that hold it will be rejected.
std::optional<Presence> PresenceOf(const std::string& text) {
  for (const Presence p : {Presence::Absent, Presence::Present, Presence::Unknown}) {
    if (text == PresenceText(p)) return p;
  }
  return std::nullopt;
}

const char* NewFileText(DeliveryRecord::NewFile state) {
  switch (state) {
    case DeliveryRecord::NewFile::Sending: return "sending";
    case DeliveryRecord::NewFile::Whole: return "whole";
    case DeliveryRecord::NewFile::Checked: return "checked";
  }
  // A value outside the enumeration is written as the least advanced state, so it never claims a
  // whole or checked file.
  return "sending";
}

std::optional<DeliveryRecord::NewFile> NewFileOf(const std::string& text) {
  using NewFile = DeliveryRecord::NewFile;
  for (const NewFile state : {NewFile::Sending, NewFile::Whole, NewFile::Checked}) {
    if (text == NewFileText(state)) return state;
  }
  return std::nullopt;
}

// The number must fill the whole text: "12" is read, while "", "12x" and " 12" are rejected, as is
// a value too large for 64 bits. A minus sign is accepted.
std::optional<std::int64_t> NumberOf(const std::string& text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::string> JournalText(const JournalEntry& entry) {
  const DeliveryRecord& r = entry.record;
  const std::pair<const char*, std::string> fields[] = {
      {"server", entry.server},
      {"user", entry.user},
      {"protection", std::to_string(entry.protection)},
      {"folder", r.folder},
      {"final", r.finalName},
      {"temporary", r.temporaryName},
      {"backup", r.backupName},
      {"length", std::to_string(r.length)},
      {"temporary-state", PresenceText(r.temporary)},
      {"new-file", NewFileText(r.newFile)},
      {"backup-state", PresenceText(r.backup)},
      {"new-in-place", PresenceText(r.newInPlace)},
      {"opened", PresenceText(r.opened)},
      {"rename-refused", r.renameRefused ? "1" : "0"},
      {"resumable", r.resumable ? "1" : "0"},
  };
  std::string text = std::string(kFirstLine) + "\n";
  for (const auto& [key, value] : fields) {
    // A line break inside a value would split it into two lines, and the rest could be read back
    // as another field. The whole journal is given up rather than altered; an equals sign is
    // harmless, since the reader splits at the first one only.
    if (value.find_first_of("\r\n") != std::string::npos) return std::nullopt;
    text += std::string(key) + "=" + value + "\n";
  }
  return text + kLastLine + "\n";
}

std::optional<JournalEntry> ParseJournal(const std::string& text) {
  std::map<std::string, std::string> values;
  std::size_t start = 0;
  bool first = true;
  bool closed = false;
  while (start < text.size() && !closed) {
    const std::size_t end = text.find('\n', start);
    // Every line, the last included, must end with a line feed; text that stops in mid-line was
    // not written to its end.
    if (end == std::string::npos) return std::nullopt;
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    if (first) {
      if (line != kFirstLine) return std::nullopt;
      first = false;
    } else if (line == kLastLine) {
      closed = true;
    } else if (const auto equals = line.find('='); equals != std::string::npos) {
      // A repeated key keeps its last value, and a line without an equals sign is skipped.
      values[line.substr(0, equals)] = line.substr(equals + 1);
    }
  }
  // Without the closing line the fields may be incomplete, even if each line read so far was well
  // formed.
  if (!closed) return std::nullopt;
  JournalEntry entry;
  DeliveryRecord& r = entry.record;
  // A missing key reads as an empty string. That is accepted for the server, user, folder,
  // temporary and backup names; an empty temporary name is also what Deliver records when it sends
  // under the final name. Numbers and states have no empty form, so their absence rejects the
  // journal below.
  entry.server = values["server"];
  entry.user = values["user"];
  r.folder = values["folder"];
  r.finalName = values["final"];
  r.temporaryName = values["temporary"];
  r.backupName = values["backup"];
  const auto protection = NumberOf(values["protection"]);
  const auto length = NumberOf(values["length"]);
  const auto temporary = PresenceOf(values["temporary-state"]);
  const auto newFile = NewFileOf(values["new-file"]);
  const auto backup = PresenceOf(values["backup-state"]);
  const auto newInPlace = PresenceOf(values["new-in-place"]);
  const auto opened = PresenceOf(values["opened"]);
  if (!protection || !length || !temporary || !newFile || !backup || !newInPlace || !opened || r.finalName.empty()) {
    return std::nullopt;
  }
  entry.protection = static_cast<int>(*protection);
  r.length = *length;
  r.temporary = *temporary;
  r.newFile = *newFile;
  r.backup = *backup;
  r.newInPlace = *newInPlace;
  r.opened = *opened;
  // Anything but "1", a missing key included, reads as false.
  r.renameRefused = values["rename-refused"] == "1";
  r.resumable = values["resumable"] == "1";
  return entry;
}

}  // namespace upload_job
