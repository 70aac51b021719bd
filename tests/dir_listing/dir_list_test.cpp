/*
 * Exercises cDirList, a list of file entries filled by Add and read by position from 1, by key or
 * by iteration. The file name is the key, compared without regard to letter case; a second entry
 * with the same key is dropped and reported in the trace. Look-ups by text answer for numeric text
 * alone, so the tests that check keys use names made of digits. Reports are counted from the trace
 * lines, which is why table-driven tests clear ListeLog between cases.
 */
#include "dir_listing/dir_list.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

#include "support/diagnostics_fixture.h"

using namespace dir_listing;

using test_support::DiagnosticsTest;
using test_support::MaskTimes;

class DirListTest : public DiagnosticsTest {
 protected:
  void AddNamed(const std::string& name, std::int32_t attrib = 0x80, std::int32_t size = 1) {
    list.Add(attrib, 1.0, 2.0, 3.0, size, name);
  }
  // A report is framed and takes three lines, but only the middle one names its source, so
  // counting matching lines counts reports.
  int Reports(const std::string& source) const {
    int count = 0;
    for (const auto& line : Lines()) {
      if (line.find("Source:Cls_DirList Sub:" + source) != std::string::npos) ++count;
    }
    return count;
  }
  cDirList list;
};

TEST_F(DirListTest, AttributeBitsSetTheirFlagsOnly) {
  // 0x21 is 0x20 | 0x01, hence Archive and ReadOnly. The third row uses bits that belong to none
  // of the nine flags and must leave them all false; the last row sets all nine at once.
  struct Case {
    std::int32_t attrib;
    std::vector<bool> flags;  // ReadOnly Hidden System Directory Archive Normal Temporary Compressed Offline
  } cases[] = {
      {0x21, {true, false, false, false, true, false, false, false, false}},
      {0x10, {false, false, false, true, false, false, false, false, false}},
      {0x8 | 0x40 | 0x200 | 0x400 | 0x2000, {false, false, false, false, false, false, false, false, false}},
      {0x1 | 0x2 | 0x4 | 0x10 | 0x20 | 0x80 | 0x100 | 0x800 | 0x1000,
       {true, true, true, true, true, true, true, true, true}},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case needs a name of its own: a repeated one would be dropped, and Item(Count()) would
    // return the previous case's entry.
    const std::string name = "f" + std::to_string(n++);
    AddNamed(name, c.attrib);
    const auto item = list.Item(list.Count());
    ASSERT_TRUE(item);
    const std::vector<bool> got = {item->ReadOnly,  item->Hidden, item->System,
                                   item->Directory, item->Archive, item->Normal,
                                   item->Temporary, item->Compressed, item->Offline};
    EXPECT_EQ(got, c.flags) << std::hex << c.attrib;
  }
}

TEST_F(DirListTest, AddKeepsEveryValueUnchanged) {
  // The three times are exact in binary, so they can be compared with ==. The negative size shows
  // that Add does not correct or reject it.
  list.Add(0x80, 1.5, 2.25, 3.125, -5, "big.bin");
  const auto item = list.Item(1);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->CreationTime, 1.5);
  EXPECT_EQ(item->LastAccessTime, 2.25);
  EXPECT_EQ(item->LastWriteTime, 3.125);
  EXPECT_EQ(item->FileSize, -5);
  EXPECT_EQ(item->Filename, "big.bin");
}

TEST_F(DirListTest, DuplicateKeyIgnoringCaseIsReportedAndDropped) {
  AddNamed("a.txt", 0x80, 1);
  AddNamed("A.TXT", 0x80, 2);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Item(1)->Filename, "a.txt");
  EXPECT_EQ(list.Item(1)->FileSize, 1);
  EXPECT_EQ(Reports("Add"), 1);
}

TEST_F(DirListTest, LetterCaseIsIgnoredOnWholeCharacters) {
  // The Kelvin sign takes three bytes and "k" one, so folding has to work on characters rather
  // than bytes. Folding maps one character to one character, which is why ß does not match "ss".
  struct Case {
    const char* first;
    const char* second;
    bool same;
  } cases[] = {
      {"\xC3\x89t\xC3\xA9.txt", "\xC3\xA9t\xC3\xA9.txt", true},  // Été / été
      {"\xCE\xA3\xCE\xB9", "\xCF\x83\xCE\xB9", true},              // Σι / σι
      {"\xD0\x96", "\xD0\xB6", true},                                  // Ж / ж
      {"\xE2\x84\xAA", "k", true},                                      // Kelvin sign / k
      {"stra\xC3\x9F" "e", "strasse", false},                            // ß is not "ss"
      {"\xC3\xA9", "e", false},
      {"a\xFF", "A\xFF", true},                                          // a lone byte folds to itself
  };
  for (const auto& c : cases) {
    cDirList fresh;
    Lib_Tools_Data_Upload::ListeLog.Clear();
    fresh.Add(0x80, 1, 2, 3, 1, c.first);
    fresh.Add(0x80, 1, 2, 3, 2, c.second);
    EXPECT_EQ(fresh.Count(), c.same ? 1 : 2) << c.second;
    // One dropped twin leaves one framed report, which is three lines; two distinct keys leave the
    // trace empty.
    EXPECT_EQ(Lines().size(), c.same ? 3u : 0u) << c.second;
  }
}

TEST_F(DirListTest, ManyEntriesKeepTheirKeysAndPositions) {
  // Enough for every array to move to memory of its own, grow there several times, and the
  // key table to grow.
  constexpr int kCount = 20000;
  for (int i = 0; i < kCount; ++i) AddNamed("File-" + std::to_string(i) + ".csv", 0x80, i);
  EXPECT_EQ(list.Count(), kCount);
  int position = 0;
  for (const auto& item : list) {
    ASSERT_EQ(item->Filename, "File-" + std::to_string(position) + ".csv");
    ASSERT_EQ(item->FileSize, position);
    // Name, size and time are checked together, so a value that slipped to a neighbouring entry
    // during growth would show.
    ASSERT_EQ(item->LastWriteTime, 3.0) << position;
    ++position;
  }
  EXPECT_EQ(position, kCount);
  // One twin from the middle and one of the very last entry, both in another letter case, must be
  // found among the 20000 keys.
  AddNamed("FILE-4096.CSV");
  AddNamed("file-19999.csv");
  EXPECT_EQ(list.Count(), kCount);
  EXPECT_EQ(Reports("Add"), 2);
  // Names out of order from the third on: every key is still found once the keys have been
  // indexed afresh several times.
  cDirList scrambled;
  // 7919 shares no factor with 20000, so the products modulo kCount run through 0 to 19999 once
  // each without a duplicate. The largest product, 19999 * 7919 = 158372081, still fits in an int.
  const auto name = [](int i) { return std::to_string(i * 7919 % kCount); };
  for (int i = 0; i < kCount; ++i) scrambled.Add(0x80, 1, 1, 1, i, name(i));
  for (int i = 0; i < kCount; ++i) {
    const auto found = scrambled.Item(name(i));
    ASSERT_TRUE(found) << name(i);
    ASSERT_EQ(found->FileSize, i);
  }
}

// Names that come in order are new without a look-up; the first one out of order, or a
// look-up by key, indexes the keys, and twins are caught either way.
TEST_F(DirListTest, NamesInOrderAndOutOfOrderKeepOneEntryPerKey) {
  // In {"a", "c", "B", "b", "C"} the third name sorts before "c" and is new, then "b" and "C" are
  // twins of "B" and "c", leaving a, c, B. "02" stays beside "2" because keys are compared as
  // text, not as numbers.
  struct Case {
    std::vector<const char*> names;
    const char* lookUp;  // a key looked up after the first two names, or nullptr
    std::vector<const char*> kept;
  } cases[] = {
      {{"a", "b", "c"}, nullptr, {"a", "b", "c"}},
      {{"A", "a"}, nullptr, {"A"}},
      {{"B", "a", "b"}, nullptr, {"B", "a"}},
      {{"a", "c", "B", "b", "C"}, nullptr, {"a", "c", "B"}},
      {{"file-0000001.csv", "FILE-0000001.CSV", "file-0000002.csv"}, nullptr, {"file-0000001.csv", "file-0000002.csv"}},
      {{"1", "2", "3", "2", "02"}, "2", {"1", "2", "3", "02"}},
      {{"1", "2", "3", "2"}, "9", {"1", "2", "3"}},
      {{"\xC3\xA9t\xC3\xA9", "\xC3\x89T\xC3\x89", "\xC3\xA9tz"}, nullptr, {"\xC3\xA9t\xC3\xA9", "\xC3\xA9tz"}},
  };
  for (const auto& c : cases) {
    cDirList fresh;
    for (std::size_t i = 0; i < c.names.size(); ++i) {
      // The look-up falls between the second and third Add, so names added later meet keys that
      // are already indexed. "2" is present by then, "9" is not.
      if (i == 2 && c.lookUp != nullptr) {
        const auto found = fresh.Item(c.lookUp);
        EXPECT_EQ(found != nullptr, std::string(c.lookUp) == "2") << c.lookUp;
      }
      fresh.Add(0x80, 1, 1, 1, static_cast<std::int32_t>(i), c.names[i]);
    }
    std::vector<std::string> kept;
    for (const auto& item : fresh) kept.push_back(item->Filename);
    EXPECT_EQ(kept, std::vector<std::string>(c.kept.begin(), c.kept.end())) << c.names.front();
    for (const auto* name : c.kept) {
      // Item gives nothing for a key that is not numeric text, so only the digit names can be
      // looked up here.
      if (!IsNumericText(name)) continue;
      const auto found = fresh.Item(name);
      ASSERT_TRUE(found) << name;
      EXPECT_EQ(found->Filename, name);
    }
  }
}

TEST_F(DirListTest, TimesAreKeptBitForBit) {
  const DateTime nan = std::numeric_limits<DateTime>::quiet_NaN();
  // 0.0 and -0.0 compare equal though their bits differ, and a NaN is unequal even to itself.
  // Storage that shared or compared times with == would lose these rows, and so would a check with
  // ==, hence the bit_cast.
  const DateTime times[][3] = {{0.0, -0.0, 0.0}, {nan, nan, nan}, {2.5, 2.5, 2.5}, {1.0, 1.0, 7.0}};
  for (const auto& t : times) list.Add(0x80, t[0], t[1], t[2], 1, "t" + std::to_string(list.Count()));
  const auto bits = [](DateTime d) { return std::bit_cast<std::uint64_t>(d); };
  for (int i = 0; i < 4; ++i) {
    const auto item = list.Item(i + 1);
    ASSERT_TRUE(item);
    EXPECT_EQ(bits(item->CreationTime), bits(times[i][0])) << i;
    EXPECT_EQ(bits(item->LastAccessTime), bits(times[i][1])) << i;
    EXPECT_EQ(bits(item->LastWriteTime), bits(times[i][2])) << i;
  }
}

TEST_F(DirListTest, ItemByPositionOrNumericKey) {
  AddNamed("one");
  AddNamed("7");
  AddNamed("three");
  AddNamed("readme.txt");
  // "7" is the second entry, so Item("2") would find it if text were ever taken as a position.
  // "readme.txt" is a key in the list, yet as text that is not numeric it gives no entry and no
  // report, while a numeric key that is missing is reported.
  struct Case {
    std::function<cDirList::Entry()> lookUp;
    const char* expected;  // nullptr: no entry
    int reports;
  } cases[] = {
      {[&] { return list.Item(1); }, "one", 0},
      {[&] { return list.Item(4); }, "readme.txt", 0},
      {[&] { return list.Item(0); }, nullptr, 1},
      {[&] { return list.Item(5); }, nullptr, 1},
      {[&] { return list.Item("7"); }, "7", 0},
      {[&] { return list.Item(" 7 "); }, nullptr, 1},  // numeric text, but no such key
      {[&] { return list.Item("2"); }, nullptr, 1},    // a key, never a position
      {[&] { return list.Item("readme.txt"); }, nullptr, 0},
      {[&] { return list.Item(""); }, nullptr, 0},
  };
  for (const auto& c : cases) {
    Lib_Tools_Data_Upload::ListeLog.Clear();
    const auto item = c.lookUp();
    if (c.expected == nullptr) {
      EXPECT_FALSE(item);
    } else {
      ASSERT_TRUE(item);
      EXPECT_EQ(item->Filename, c.expected);
    }
    EXPECT_EQ(Reports("Item"), c.reports);
  }
}

TEST_F(DirListTest, ClearAndIterate) {
  for (const auto* name : {"x", "y", "z"}) AddNamed(name);
  std::vector<std::string> seen;
  for (const auto& item : list) seen.push_back(item->Filename);
  EXPECT_EQ(seen, (std::vector<std::string>{"x", "y", "z"}));
  const auto kept = list.Item(2);
  list.Clear();
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(kept->Filename, "y");  // an entry held by a caller outlives the list's hold
  list.Clear();
  EXPECT_EQ(list.begin(), list.end());
  // "X" would be a twin of the earlier "x" if Clear had left the keys behind; the empty trace
  // below confirms that nothing was reported.
  AddNamed("X");  // keys are free again after Clear
  EXPECT_EQ(list.Count(), 1);
  EXPECT_TRUE(Lines().empty());
}

// The text as a whole must be a number, which need not be an integer: spaces around it, a sign, a
// fraction and an exponent are accepted. "1e" fails for want of exponent digits and "7a" for what
// follows the number.
TEST(IsNumericText, ReadsWholeNumbersOnly) {
  for (const char* yes : {"7", " 7 ", "-1.5", "1e3", "+.5"}) EXPECT_TRUE(IsNumericText(yes)) << yes;
  for (const char* no : {"", " ", "a", "7a", "1e", "1.2.3", "readme.txt"}) EXPECT_FALSE(IsNumericText(no)) << no;
}
