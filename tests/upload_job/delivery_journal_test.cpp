// The delivery record on local disk: its text read back, a torn one refused, and the lock
// that tells a live job's journal from a dead one's.
#include "upload_job/delivery_journal.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/temp_dir.h"
#include "upload_job/journal_file.h"

using namespace upload_job;

namespace {

JournalEntry SafeReplaceUnderWay() {
  JournalEntry entry{"ftp.example.com:2121", "export", 1, {}};
  entry.record.Start("out/daily", "export.csv", "export.csv.12-9f3a.part", "export.csv.12-9f3a.old.part", 60000);
  entry.record.temporary = Presence::Present;
  entry.record.newFile = DeliveryRecord::NewFile::Checked;
  entry.record.backup = Presence::Unknown;
  entry.record.resumable = true;
  return entry;
}

}  // namespace

TEST(DeliveryJournal, ItsTextGivesBackTheRecordAndATornOneIsRefused) {
  const JournalEntry entry = SafeReplaceUnderWay();
  const std::optional<std::string> text = JournalText(entry);
  ASSERT_TRUE(text);
  const std::optional<JournalEntry> read = ParseJournal(*text);
  ASSERT_TRUE(read);
  EXPECT_TRUE(read->SameAccount(entry));
  EXPECT_EQ(read->record.folder, "out/daily");
  EXPECT_EQ(read->record.backupName, "export.csv.12-9f3a.old.part");
  EXPECT_EQ(read->record.length, 60000);
  EXPECT_EQ(read->record.temporary, Presence::Present);
  EXPECT_EQ(read->record.newFile, DeliveryRecord::NewFile::Checked);
  EXPECT_EQ(read->record.backup, Presence::Unknown);
  EXPECT_TRUE(read->record.resumable);
  // Cut anywhere before its last line (a power cut while it was written), it is no journal.
  for (std::size_t cut = 0; cut + 1 < text->size(); cut += 7) EXPECT_FALSE(ParseJournal(text->substr(0, cut))) << cut;
  JournalEntry broken = entry;
  broken.record.finalName = "export\r\n.csv";
  EXPECT_FALSE(JournalText(broken));
}

TEST(JournalFile, AJournalIsTakenOverOnlyOnceItsJobIsGone) {
  test_support::TempDir dir;
  const std::string path = (dir.path() / "journals" / "12-9f3a.journal").string();
  auto live = std::make_unique<JournalFile>();
  ASSERT_TRUE(live->Create(path, "first"));
  EXPECT_TRUE(live->Write("second"));
  JournalFile other;
  EXPECT_FALSE(other.TakeOver(path));
  EXPECT_EQ(JournalFile::ListFolder((dir.path() / "journals").string(), ".journal"), std::vector<std::string>{path});
  live.reset();  // as when its process ends
  ASSERT_TRUE(other.TakeOver(path));
  EXPECT_EQ(other.Read(kMaxJournalBytes), "second");
  other.Remove();
  EXPECT_FALSE(std::filesystem::exists(path));
}
