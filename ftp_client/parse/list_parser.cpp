#include "ftp_client/parse/list_parser.h"

#include "diagnostics/epoch.h"
#include "diagnostics/text_utils.h"

#include <algorithm>

namespace ftp_client::parse {

using diagnostics::kFileTimeTicksPerSecond;
using diagnostics::kSecondsFrom1601To1970;

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!IsDigit(c)) return false;
  }
  return true;
}

// Whether `text` is `name`, which is written in lower-case ASCII letters, letter case ignored.
bool IsNamed(std::string_view text, std::string_view name) {
  if (text.size() != name.size()) return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    if (static_cast<char>(text[i] | 0x20) != name[i]) return false;
  }
  return true;
}

// Expects text that AllDigits has accepted, since other characters would be added in as if they
// were digits.
std::uint64_t ToNumber(std::string_view digits) {
  std::uint64_t value = 0;
  for (const char c : digits) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  return value;
}

// Days since 1970-01-01 of a civil date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, which puts the leap day at the end of the year; January and
  // February belong to the year before, so 2024-01-15 is worked out with y = 2023.
  y -= m <= 2;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // The day within the March-based year, from 0. For 15 January the month index is 10, so (153 *
  // 10 + 2) / 5 = 306, and 14 more days give 320.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era is 400 years, or 146097 days, and 719468 days lie between 0000-03-01 and 1970-01-01.
  // For 2024-01-15, era is 5 and doe 8720, so the result is 730485 + 8720 - 719468 = 19737.
  return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

std::int64_t UnixSeconds(int year, int month, int day, int hour, int minute, int second) {
  return DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) * 86400 +
         hour * 3600 + minute * 60 + second;
}

bool ValidDate(int month, int day, int hour, int minute, int second) {
  // Second 60 admits a leap second; UnixSeconds counts it on as the first second of the next
  // minute.
  return month >= 1 && month <= 12 && day >= 1 && day <= 31 && hour >= 0 && hour <= 23 &&
         minute >= 0 && minute <= 59 && second >= 0 && second <= 60;
}

void SetSize(FindData& entry, std::uint64_t size) {
  entry.nFileSizeLow = static_cast<std::uint32_t>(size & 0xFFFFFFFFu);
  entry.nFileSizeHigh = static_cast<std::uint32_t>(size >> 32);
}

void SetAllTimes(FindData& entry, FileTime time) {
  entry.ftCreationTime = entry.ftLastAccessTime = entry.ftLastWriteTime = time;
}

// Every member but the room of the name, which the next entry reuses.
void StartEntry(FindData& entry) {
  entry.dwFileAttributes = 0;
  SetSize(entry, 0);
  SetAllTimes(entry, FileTime{});
  entry.cFileName.clear();
}

// Splits on from the end of the fields already found, up to `limit` in all.
void SplitMore(std::string_view line, LineFields& fields, std::size_t limit) {
  // Starting from the last end lets a caller pass in fields taken over from an earlier line.
  // `limit` must not exceed LineFields::kMax, the size of the arrays.
  std::size_t at = fields.count == 0 ? 0 : fields.end[fields.count - 1];
  while (fields.count < limit) {
    while (at < line.size() && line[at] == ' ') ++at;
    if (at == line.size()) break;
    fields.start[fields.count] = at;
    while (at < line.size() && line[at] != ' ') ++at;
    fields.end[fields.count++] = at;
  }
}

// Whether at least `wanted` more fields follow the ones found.
bool HasFieldsAfter(std::string_view line, const LineFields& found, std::size_t wanted) {
  // Works on a copy, so the caller's fields, which may be those of the stored head, stay as they
  // are.
  LineFields more = found;
  SplitMore(line, more, found.count + wanted);
  return more.count == found.count + wanted;
}

// The civil year of a day count since 1970-01-01 (proleptic Gregorian).
int YearOfDays(std::int64_t days) {
  days += 719468;
  const std::int64_t era = (days >= 0 ? days : days - 146096) / 146097;
  const auto doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365. Day 19737 gives doe 8720 and yoe (8720 - 5) /
  // 365 = 23.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned month = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that counting from March took away: 23 + 5 * 400 + 1 =
  // 2024.
  return static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (month <= 2 ? 1 : 0));
}

int MonthOf(std::string_view name) {
  if (name.size() != 3) return 0;
  // Setting bit 0x20 turns ASCII capitals into small letters, so "JAN" and "jan" both give 1. A
  // result of 0 means the text is no month.
  const auto lower = [](char c) { return static_cast<char>(c | 0x20); };
  const char a = lower(name[0]);
  const char b = lower(name[1]);
  const char c = lower(name[2]);
  switch (a) {
    case 'j': return b == 'a' && c == 'n' ? 1 : (b == 'u' ? (c == 'n' ? 6 : c == 'l' ? 7 : 0) : 0);
    case 'f': return b == 'e' && c == 'b' ? 2 : 0;
    case 'm': return b == 'a' ? (c == 'r' ? 3 : c == 'y' ? 5 : 0) : 0;
    case 'a': return b == 'p' && c == 'r' ? 4 : (b == 'u' && c == 'g' ? 8 : 0);
    case 's': return b == 'e' && c == 'p' ? 9 : 0;
    case 'o': return b == 'c' && c == 't' ? 10 : 0;
    case 'n': return b == 'o' && c == 'v' ? 11 : 0;
    case 'd': return b == 'e' && c == 'c' ? 12 : 0;
    default: return 0;
  }
}

bool IsDayField(std::string_view field) {
  if (field.empty() || field.size() > 2 || !AllDigits(field)) return false;
  const auto day = ToNumber(field);
  return day >= 1 && day <= 31;
}

// "10:30" or "2023".
bool IsTimeOrYearField(std::string_view field) {
  if (field.size() == 5) return field[2] == ':' && AllDigits(field.substr(0, 2)) && AllDigits(field.substr(3, 2));
  return field.size() == 4 && AllDigits(field);
}

// "YYYYMMDDHHMMSS[.sss]"; false when `value` is no such time.
bool ParseMlsxTime(std::string_view value, FileTime& time) {
  if (value.size() < 14 || !AllDigits(value.substr(0, 14))) return false;
  const auto num = [&](std::size_t at, std::size_t n) {
    return static_cast<int>(ToNumber(value.substr(at, n)));
  };
  const int month = num(4, 2), day = num(6, 2), hour = num(8, 2), minute = num(10, 2),
            second = num(12, 2);
  if (!ValidDate(month, day, hour, minute, second)) return false;
  std::int64_t ticks = (UnixSeconds(num(0, 4), month, day, hour, minute, second) +
                        kSecondsFrom1601To1970) * kFileTimeTicksPerSecond;
  if (value.size() > 15 && value[14] == '.' && AllDigits(value.substr(15))) {
    std::string fraction(value.substr(15, 7));
    fraction.resize(7, '0');
    ticks += static_cast<std::int64_t>(ToNumber(fraction));
  }
  time.dwLowDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<std::uint32_t>(static_cast<std::uint64_t>(ticks) >> 32);
  return true;
}

bool ParseDosLine(std::string_view line, FindData& entry) {
  // "01-15-24  10:30AM       <DIR>          folder" or "... 1234 file.txt"
  LineFields fields;
  SplitMore(line, fields, 3);
  if (fields.count < 3 || fields.end[2] + 1 >= line.size()) return false;
  const auto date = fields.In(line, 0);
  const auto time = fields.In(line, 1);
  const auto sizeOrFolder = fields.In(line, 2);
  const std::string_view rest = line.substr(fields.end[2] + 1);
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return false;
  if (!AllDigits(date.substr(0, 2)) || !AllDigits(date.substr(3, 2)) || !AllDigits(date.substr(6, 2))) {
    return false;
  }
  if (time.size() != 7 || time[2] != ':' || !AllDigits(time.substr(0, 2)) || !AllDigits(time.substr(3, 2))) {
    return false;
  }
  const std::string_view half = time.substr(5, 2);
  if (half != "AM" && half != "PM" && half != "am" && half != "pm") return false;
  int hour = static_cast<int>(ToNumber(time.substr(0, 2)));
  const int minute = static_cast<int>(ToNumber(time.substr(3, 2)));
  if (hour < 1 || hour > 12) return false;
  // The remainder turns hour 12 into 0 before the afternoon's 12 is added: 12:30AM is 0:30,
  // 12:30PM is 12:30 and 01:15PM is 13:15.
  hour = hour % 12 + ((half[0] == 'P' || half[0] == 'p') ? 12 : 0);
  const int month = static_cast<int>(ToNumber(date.substr(0, 2)));
  const int day = static_cast<int>(ToNumber(date.substr(3, 2)));
  int year = static_cast<int>(ToNumber(date.substr(6, 2)));
  // Two-digit years from 70 on belong to the 1900s and lower ones to the 2000s: 70 is 1970, 69 is
  // 2069.
  year += year < 70 ? 2000 : 1900;
  if (!ValidDate(month, day, hour, minute, 0)) return false;
  StartEntry(entry);
  if (sizeOrFolder == "<DIR>") {
    entry.dwFileAttributes = 0x10;
  } else if (AllDigits(sizeOrFolder)) {
    entry.dwFileAttributes = 0x80;
    SetSize(entry, ToNumber(sizeOrFolder));
  } else {
    return false;
  }
  const auto nameAt = rest.find_first_not_of(' ');
  // Blanks that pad the column are not part of the name. When nothing but blanks follows, the cut
  // at rest.size() leaves an empty name and the line is refused.
  entry.cFileName.assign(rest.substr(nameAt == std::string_view::npos ? rest.size() : nameAt));
  if (entry.cFileName.empty()) return false;
  SetAllTimes(entry, FileTimeFromUnix(UnixSeconds(year, month, day, hour, minute, 0)));
  return true;
}

// Reads the fields before a Unix line's name: "-rw-r--r--   1 owner group   1234 Jan 15 10:30 "
// (the group may be missing). `fields` holds the line's first eight.
bool ReadUnixHead(std::string_view line, const ListingTime& when, const LineFields& fields, UnixHead& head) {
  // Find the date: size, month, day and time-or-year come before the name. An owner or group
  // may be named like a month ("dec"): only the whole shape counts.
  std::size_t m = 0;
  int month = 0;
  // The month is field 5 in a line with a group and field 4 without one. Starting at 3 keeps a
  // size field before it and lets m = 0 stand for "not found". The first place where the whole
  // shape fits is taken.
  for (std::size_t i = 3; i + 2 < fields.count && m == 0; ++i) {
    month = MonthOf(fields.In(line, i));
    if (month != 0 && AllDigits(fields.In(line, i - 1)) && IsDayField(fields.In(line, i + 1)) &&
        IsTimeOrYearField(fields.In(line, i + 2))) {
      m = i;
    }
  }
  if (m == 0) return false;
  // The name starts after the time-or-year field, blanks inside it kept.
  const std::size_t nameAt = fields.end[m + 2] + 1;
  if (nameAt >= line.size()) return false;
  const auto timeField = fields.In(line, m + 2);
  const int day = static_cast<int>(ToNumber(fields.In(line, m + 1)));
  int year = when.year;
  int hour = 0;
  int minute = 0;
  // The field has the shape of "10:30" or of "2023" (IsTimeOrYearField).
  const bool withoutYear = timeField.size() == 5;
  if (withoutYear) {
    hour = static_cast<int>(ToNumber(timeField.substr(0, 2)));
    minute = static_cast<int>(ToNumber(timeField.substr(3, 2)));
  } else {
    year = static_cast<int>(ToNumber(timeField));
  }
  if (!ValidDate(month, day, hour, minute, 0)) return false;
  std::int64_t seconds = UnixSeconds(year, month, day, hour, minute, 0);
  // A date without a year lies within the last twelve months.
  if (withoutYear && seconds > when.now + 86400) seconds = UnixSeconds(year - 1, month, day, hour, minute, 0);
  const char type = line[0];
  // The head is written only after the last check, so a refused line leaves the previous head
  // whole for the lines that follow.
  head.text.assign(line.substr(0, nameAt));
  head.fields = fields;
  // Without a group the date ends at the seventh field and the eighth is the name's first word,
  // which must not be kept as part of the head.
  head.fields.count = m + 3;
  head.attributes = type == 'd' ? 0x10u : 0x80u;
  // The third character is the owner's write permission; ParseUnixLine has made sure the line is
  // long enough.
  if (type != 'd' && line[2] != 'w') head.attributes |= 0x1;
  head.size = ToNumber(fields.In(line, m - 1));
  head.time = FileTimeFromUnix(seconds);
  return true;
}

}  // namespace

FileTime FileTimeFromUnix(std::int64_t seconds) {
  const auto ticks = static_cast<std::uint64_t>((seconds + kSecondsFrom1601To1970) * kFileTimeTicksPerSecond);
  FileTime time;
  time.dwLowDateTime = static_cast<std::uint32_t>(ticks & 0xFFFFFFFFu);
  time.dwHighDateTime = static_cast<std::uint32_t>(ticks >> 32);
  return time;
}

bool ParseMlsxLine(std::string_view line, FindData& entry) {
  const auto blank = line.find(' ');
  if (blank == std::string_view::npos || blank + 1 >= line.size()) return false;
  StartEntry(entry);
  std::string_view facts = line.substr(0, blank);
  bool typed = false;
  bool writable = true;
  bool hasPerm = false;
  FileTime modify;
  FileTime create;
  bool modified = false;
  bool created = false;
  while (!facts.empty()) {
    // "name=value", up to the next ';'; the value runs from the first '='.
    std::size_t end = 0;
    std::size_t equals = std::string_view::npos;
    for (; end < facts.size() && facts[end] != ';'; ++end) {
      if (facts[end] == '=' && equals == std::string_view::npos) equals = end;
    }
    const std::string_view key = facts.substr(0, std::min(equals, end));
    const std::string_view value = equals < end ? facts.substr(equals + 1, end - equals - 1) : std::string_view();
    facts.remove_prefix(std::min(end + 1, facts.size()));
    if (equals == std::string_view::npos) continue;
    if (IsNamed(key, "type")) {
      if (IsNamed(value, "cdir") || IsNamed(value, "pdir")) return false;
      entry.dwFileAttributes = IsNamed(value, "dir") ? 0x10u : 0x80u;
      typed = true;
    } else if (IsNamed(key, "size")) {
      if (AllDigits(value)) SetSize(entry, ToNumber(value));
    } else if (IsNamed(key, "modify")) {
      modified = ParseMlsxTime(value, modify);
    } else if (IsNamed(key, "create")) {
      created = ParseMlsxTime(value, create);
    } else if (IsNamed(key, "perm")) {
      hasPerm = true;
      writable = value.find_first_of("wW") != std::string_view::npos;
    }
  }
  if (!typed) entry.dwFileAttributes = 0x80;
  if (hasPerm && !writable && entry.dwFileAttributes == 0x80) entry.dwFileAttributes |= 0x1;
  if (modified) SetAllTimes(entry, modify);
  if (created) entry.ftCreationTime = create;
  entry.cFileName.assign(line.substr(blank + 1));
  return true;
}

ListingTime::ListingTime(std::time_t now) : now(now), year(YearOfDays(static_cast<std::int64_t>(now) / 86400)) {}

bool ListParser::Parse(std::string_view line, FindData& entry) {
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
  if (line.empty()) return false;
  if (IsDigit(line[0])) return ParseDosLine(line, entry);
  return ParseUnixLine(line, entry);
}

bool ListParser::ParseUnixLine(std::string_view line, FindData& entry) {
  const std::size_t headFields = head_.fields.count;
  // A count of 0 means no head has been read yet; without this test the empty text would count as
  // the start of every line.
  if (headFields > 0 && line.starts_with(head_.text)) {
    // The whole head repeats, and with it all it says; the name must still make eight fields.
    if (headFields < LineFields::kMax && !HasFieldsAfter(line, head_.fields, LineFields::kMax - headFields)) return false;
  } else {
    if (line.size() < 10) return false;
    if (std::string_view("-dlbcps").find(line[0]) == std::string_view::npos) return false;
    // The fields that end before this line parts from the last head are that head's.
    const std::size_t shared = diagnostics::SharedPrefixLength(line, head_.text);
    // A field is taken over only when the blank after it is shared too. If the head has "1234 "
    // and this line "12345 ", the common part stops right at the old field's end, so the size is
    // split afresh.
    LineFields fields = head_.fields;
    fields.count = 0;
    while (fields.count < headFields && fields.end[fields.count] < shared) ++fields.count;
    // Eight fields are a head with a group, or the seven of a head without one and the first word
    // of the name.
    SplitMore(line, fields, LineFields::kMax);
    if (fields.count < LineFields::kMax || !ReadUnixHead(line, when_, fields, head_)) return false;
  }
  const std::size_t nameAt = head_.text.size();
  if (nameAt >= line.size()) return false;
  std::string_view name = line.substr(nameAt);
  // Only a link's line carries a target after the arrow; in other lines " -> " is part of the
  // name.
  if (line[0] == 'l') {
    const auto arrow = name.find(" -> ");
    if (arrow != std::string_view::npos) name = name.substr(0, arrow);
  }
  if (name.empty()) return false;
  entry.dwFileAttributes = head_.attributes;
  SetSize(entry, head_.size);
  SetAllTimes(entry, head_.time);
  entry.cFileName.assign(name);
  return true;
}

bool ParseMlstReply(std::string_view reply, FindData& entry) {
  std::size_t at = 0;
  // Starting behind the first line feed passes over the reply's opening line.
  while ((at = reply.find('\n', at)) != std::string_view::npos) {
    ++at;
    const auto end = std::min(reply.find('\n', at), reply.size());
    std::string_view line = reply.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line.front() != ' ') continue;
    // Only the indent is cut off: a second blank in front would be read as the end of an empty
    // list of facts. A line that holds no entry does not stop the search.
    if (ParseMlsxLine(line.substr(1), entry)) return true;
  }
  return false;
}

}  // namespace ftp_client::parse
