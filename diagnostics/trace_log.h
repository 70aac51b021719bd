#pragma once
// The trace list and the procedures that add to it and save it to the dated log file.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace diagnostics {

// Lines in the order added. The window shows this list as ListeLog. The job uses it from
// one thread; the lock only keeps the list whole for the last-resort watchdog's thread.
class TraceList {
 public:
  // Told of every line right after it was added; a throwing observer makes the add fail.
  using Observer = std::function<void(const std::string& line)>;

  void AddItem(std::string line);
  // A copy of the lines, for any thread.
  std::vector<std::string> Snapshot() const;
  std::size_t ListCount() const;
  void Clear();
  void SetObserver(Observer observer) { observer_ = std::move(observer); }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  Observer observer_;
};

// A secret the trace never shows (a password), besides those it was given before: every
// occurrence in a traced text becomes "****". One shorter than kShortestHiddenSecret cannot
// be told apart from ordinary text (a password "p" would hide every "p") and is not looked
// for; the job never traces its passwords themselves in any case.
void HideInTrace(std::string secret);
void ForgetHiddenSecrets();
inline constexpr std::size_t kShortestHiddenSecret = 4;

// How long SauveTraceLog may take to append its block (a hung network share blocks where no
// other deadline reaches); past it the block is given up.
inline constexpr std::chrono::milliseconds kLogWriteLimit{10000};
// Told of a block SauveTraceLog could not append (within kLogWriteLimit), with a heading that
// says so ("the log file ... could not be written; its block:") and the block's text; none:
// it is lost without a word.
using LostLogHandler = std::function<void(const std::string& heading, const std::string& block)>;
void SetLostLogHandler(LostLogHandler handler);
// Hands the trace as it stands to that handler when there is no log file to write it to at
// all, under `heading`, a sentence that says why.
void TellOfTraceWithoutLog(const std::string& heading);

}  // namespace diagnostics

namespace Lib_Tools_Data_Upload {

inline diagnostics::TraceList ListeLog;

// Adds one line: the time stamp, zone and code fields, then sTexte as it stands, but for a
// hidden secret and control characters, which are shown (one entry is always one line).
// Codes -2 and -2 give the debug form. bReserve has no effect on what is traced.
void TraceLog(std::int16_t NoZone, std::int16_t NoCode1, std::int16_t NoCode2,
              const std::string& sTexte, bool bReserve);

// Adds sTexte between two rules made of the first character of sCadre.
void TraceLogEncadre(std::int16_t NoZone, std::int16_t NoCode1, std::int16_t NoCode2,
                     const std::string& sTexte, const std::string& sCadre, bool bReserve);

// Appends the list between banner lines to sPrefixeLog + YYYYMMDD + ".log", then empties it.
void SauveTraceLog(const std::string& sPrefixeLog);

}  // namespace Lib_Tools_Data_Upload
