#pragma once
// The delivery record kept on local disk as well, for a job killed outright (no handler
// runs): written and flushed before each server-side step, removed once the delivery ends
// clean. It names the server, the user and the folder it belongs to, never the password.
#include <optional>
#include <string>

#include "upload_job/delivery_record.h"

namespace upload_job {

// The folder beside the executable (and its parameter files) that holds the journals, and
// the ending of a journal's name (<job token>.journal).
inline constexpr const char* kJournalFolderName = "Zanth_Upload_Journal";
inline constexpr const char* kJournalSuffix = ".journal";
// The most of a journal that is read: its text is a few hundred bytes.
inline constexpr std::size_t kMaxJournalBytes = 64 * 1024;

struct JournalEntry {
  std::string server;
  std::string user;
  int protection = 0;  // the [T=..] value: plain FTP, explicit FTPS, SFTP or implicit FTPS
  DeliveryRecord record;

  bool SameAccount(const JournalEntry& other) const {
    return server == other.server && user == other.user && protection == other.protection;
  }
};

// One "key=value" line per field, a closing line last; nothing when a value holds a line end.
std::optional<std::string> JournalText(const JournalEntry& entry);
// Nothing when the text is not a whole journal (torn by a power cut, or not one of ours).
std::optional<JournalEntry> ParseJournal(const std::string& text);

}  // namespace upload_job
