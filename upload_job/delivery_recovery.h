#pragma once
// The one recovery of a delivery that ended early (a refusal, a lost or stalled connection,
// a signal, the watchdog, a retry that gave up): it reads the delivery record and brings the
// server to a clean state. It rolls forward when the new file is whole and checked and only
// a rename is missing, and back otherwise: the old copy put back, every name of the job's
// deleted. A name whose fate is unknown is asked about before anything is done to it.
#include <optional>
#include <string>
#include <vector>

#include "ftp_client/cftp.h"
#include "upload_job/delivery_record.h"

namespace upload_job {

struct RecoveryReport {
  // One name the recovery dealt with: `what` it is ("the partial file", "the old copy", or
  // empty for the new file) and what became of it ("was deleted from the server").
  struct Item {
    std::string what;
    std::string name;
    std::string outcome;
    bool deletion = false;
    std::string Text() const { return (what.empty() ? "" : what + " ") + "'" + name + "' " + outcome; }
  };
  std::vector<Item> mended;
  std::vector<Item> unmended;
  bool rolledForward = false;  // the new file took the final name
  bool onNewConnection = false;

  // The items as one text: "; " between them.
  std::string Joined() const;
  // Names every name the record does not know to be gone, as not mended for `why`.
  void NameWhatStands(const DeliveryRecord& record, bool cut, const std::string& why);
};

// One attempt on the session `ftp` holds; false when the session gave no answer (the
// attempt is then made again on a fresh one, the record telling where it stands).
bool MendOnSession(ftp_client::cFTP& ftp, std::int16_t NoZone, DeliveryRecord& record, bool cut,
                   RecoveryReport& report);

}  // namespace upload_job
