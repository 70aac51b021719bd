// The local journal of the delivery record: kept while a delivery runs, and a dead job's
// finished by the next job that uses the same server and user.
#include "diagnostics/trace_log.h"
#include "upload_job/frm_main.h"
#include "upload_job/process.h"

using namespace Lib_Tools_Data_Upload;

namespace upload_job {

std::string Frm_Main::JournalFolder() const {
  return environment_.programFolder + kFolderSeparator + kJournalFolderName;
}

void Frm_Main::WriteJournal() {
  // Without an open journal, as when a left journal is being recovered before this job has one,
  // the record lives in memory only.
  if (!journal_.IsOpen()) return;
  // When a value holds a line end JournalText gives nothing, and the journal keeps its previous
  // text.
  if (const auto text = JournalText({TxtServer, TxtUser, static_cast<int>(OptionProtection), record_})) {
    journal_.Write(*text);
  }
}

void Frm_Main::CloseJournal(bool cut) {
  if (!journal_.IsOpen()) return;
  // A record that is not clean is written out once more, so that a later job on the same account
  // starts from the last known state.
  if (record_.Clean(cut)) {
    journal_.Remove();
  } else {
    WriteJournal();
  }
}

void Frm_Main::RecoverLeftJournals(std::int16_t NoZone) {
  for (const std::string& path : JournalFile::ListFolder(JournalFolder(), kJournalSuffix)) {
    RecoverLeftJournal(NoZone, path);
  }
  // Each recovery loads a dead job's record into record_. Emptying it keeps this job's own
  // delivery from starting with another's names and states.
  record_ = DeliveryRecord{};
}

void Frm_Main::RecoverLeftJournal(std::int16_t NoZone, const std::string& path) {
  JournalFile left;
  // A journal whose job still runs is its job's own.
  if (!left.TakeOver(path)) return;
  const std::optional<std::string> text = left.Read(kMaxJournalBytes);
  const std::optional<JournalEntry> entry = text ? ParseJournal(*text) : std::nullopt;
  if (!entry) {
    TraceLogEncadre(NoZone, -1, -1, "Upload: Err: the journal '" + path + "' could not be read; it stays", "=", true);
    return;
  }
  // The recovery logs in with this job's own settings, as the journal holds no password, so a
  // journal for another server, user or protection is left for a job that matches it.
  if (!entry->SameAccount({TxtServer, TxtUser, static_cast<int>(OptionProtection), {}})) return;
  record_ = entry->record;
  const RecoveryReport report = Recover(NoZone, true, false);
  PvTFTP->CloseConnection();
  if (!report.unmended.empty()) {
    TraceLogEncadre(NoZone, -1, -1,
                    "Upload: Err: the journal '" + path + "' of an earlier job could not be recovered: " + report.Joined() +
                        "; it stays",
                    "=", true);
    // Recover worked on record_, which may now know more than entry->record does. Writing it back
    // spares the next job the steps already done.
    if (const auto now = JournalText({entry->server, entry->user, entry->protection, record_})) left.Write(*now);
    return;
  }
  const std::string mended = report.Joined();
  TraceLog(NoZone, -1, -1,
           "Upload: Recovered: '" + path + "': " + (mended.empty() ? "nothing of an earlier job stood on the server" : mended),
           false);
  left.Remove();
}

}  // namespace upload_job
