#include "diagnostics/trace_log.h"

#include <algorithm>
#include <atomic>
#include <memory>

#include "diagnostics/bounded_call.h"
#include "diagnostics/clock.h"
#include "diagnostics/failure_kinds.h"
#include "diagnostics/log_file.h"
#include "diagnostics/number_format.h"
#include "diagnostics/platform_text.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"

namespace diagnostics {

void TraceList::AddItem(std::string line) {
  if (observer_) {
    const std::string added = line;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(std::move(line));
    }
    observer_(added);
    return;
  }
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.push_back(std::move(line));
}

std::vector<std::string> TraceList::Snapshot() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_;
}

std::size_t TraceList::ListCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lines_.size();
}

void TraceList::Clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  lines_.clear();
}

namespace {

// Longest first, so that a secret that holds another is hidden whole.
std::vector<std::string> hiddenSecrets;

LostLogHandler& LostLogHandlerInForce() {
  static LostLogHandler handler;
  return handler;
}

constexpr std::string_view kBannerRule = " : :=:=:======================";
constexpr std::string_view kBannerTitle = " : :=:=:===== Upload FTP =====";
constexpr std::string_view kLineEnd = "\r\n";

}  // namespace

void HideInTrace(std::string secret) {
  if (CharacterCount(secret) < kShortestHiddenSecret ||
      std::find(hiddenSecrets.begin(), hiddenSecrets.end(), secret) != hiddenSecrets.end()) {
    return;
  }
  const auto shorter = std::find_if(hiddenSecrets.begin(), hiddenSecrets.end(),
                                    [&](const std::string& hidden) { return hidden.size() < secret.size(); });
  hiddenSecrets.insert(shorter, std::move(secret));
}

void ForgetHiddenSecrets() { hiddenSecrets.clear(); }

void SetLostLogHandler(LostLogHandler handler) { LostLogHandlerInForce() = std::move(handler); }

namespace {

// What a traced text shows: never the secret, never a control character that would start a
// line of its own or steer a terminal.
std::string AsTraced(const std::string& text) {
  std::string shown = text;
  for (const std::string& secret : hiddenSecrets) {
    if (shown.find(secret) != std::string::npos) shown = ReplaceAll(shown, secret, "****");
  }
  return ShowControlCharacters(shown);
}

// A log block of `lines`, its banners timed as it is built; it touches nothing the job's
// thread may touch at the same time.
std::string LogBlock(const std::vector<std::string>& lines) {
  std::string text;
  const auto banner = [&](std::string_view rest) {
    text.append(TimeOfDayText(Clocks().localTime())).append(rest).append(kLineEnd);
  };
  banner(kBannerRule);
  banner(kBannerTitle);
  banner(kBannerRule);
  for (const auto& line : lines) text.append(line).append(kLineEnd);
  banner(kBannerRule);
  return text;
}

}  // namespace

void TellOfTraceWithoutLog(const std::string& heading) {
  if (LostLogHandlerInForce()) LostLogHandlerInForce()(heading, LogBlock(Lib_Tools_Data_Upload::ListeLog.Snapshot()));
}

}  // namespace diagnostics

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

namespace {

// The character whose code is `code`, as UTF-8 (codes above 127 are Latin-1 letters).
std::string CharacterOfCode(int code) {
  if (code < 0 || code > 255) RaiseFailure(FailureKind::InvalidArgument, "character code");
  std::string c;
  if (code < 0x80) {
    c.push_back(static_cast<char>(code));
  } else {
    c.push_back(static_cast<char>(0xC0 | (code >> 6)));
    c.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
  return c;
}

// The first character of a text, whole even when it takes several bytes.
std::string FirstCharacter(const std::string& text) {
  if (text.empty()) RaiseFailure(FailureKind::InvalidArgument, "empty frame character");
  std::size_t length = 1;
  while (length < text.size() && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80 &&
         length < 4) {
    ++length;
  }
  return text.substr(0, length);
}

std::string Rule(const std::string& sCadre, const std::string& sTexte) {
  const std::string c = FirstCharacter(sCadre);
  std::string rule;
  for (std::size_t i = CharacterCount(AsTraced(sTexte)); i > 0; --i) rule += c;
  return rule;
}

}  // namespace

void TraceLog(std::int16_t NoZone, std::int16_t NoCode1, std::int16_t NoCode2,
              const std::string& sTexte, bool /*bReserve*/) {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:TraceLog", NoZone);
  std::string prefix;
  steps.Run(63350, [&] { prefix = TimingMilliSec() + " :"; });
  if (steps.Test(63360, [&] { return NoCode1 == -2 && NoCode2 == -2; })) {
    steps.Run(63370, [&] { prefix += "Debug:"; });
  } else {
    steps.Run(63390, [&] { prefix += NoZone < 0 ? std::string(" :") : std::to_string(NoZone) + ":"; });
    steps.Run(63440, [&] { prefix += NoCode1 < 0 ? std::string("=:") : std::to_string(NoCode1) + ":"; });
    steps.Run(63490, [&] {
      if (NoCode2 < 0) {
        prefix += "=:";
      } else if (NoCode2 < 10) {
        prefix += std::to_string(NoCode2) + ":";
      } else {
        prefix += CharacterOfCode(NoCode2 + 55) + ":";
      }
    });
  }
  steps.Run(63590, [&] { ListeLog.AddItem(prefix + AsTraced(sTexte)); });
}

void TraceLogEncadre(std::int16_t NoZone, std::int16_t NoCode1, std::int16_t NoCode2,
                     const std::string& sTexte, const std::string& sCadre, bool bReserve) {
  auto steps = ProcedureSteps::RecordAndReport("Lib_Tools_Data_Upload:TraceLogEncadre", NoZone);
  steps.Run(62800, [&] { TraceLog(NoZone, NoCode1, NoCode2, Rule(sCadre, sTexte), false); });
  steps.Run(62810, [&] { TraceLog(NoZone, NoCode1, NoCode2, sTexte, bReserve); });
  steps.Run(62820, [&] { TraceLog(NoZone, NoCode1, NoCode2, Rule(sCadre, sTexte), false); });
}

void SauveTraceLog(const std::string& sPrefixeLog) {
  auto steps = ProcedureSteps::SkipSilently();
  if (ListeLog.ListCount() == 0) return;
  std::string stamp;
  steps.Run(0, [&] {
    const SystemTime today = Clocks().localTime();
    stamp = N2S(today.wYear, 4, 0, "0") + N2S(today.wMonth, 2, 0, "0") + N2S(today.wDay, 2, 0, "0");
  });
  steps.Run(0, [&] {
    const std::string path = sPrefixeLog + stamp + ".log";
    auto lines = std::make_shared<const std::vector<std::string>>(ListeLog.Snapshot());
    auto written = std::make_shared<std::atomic<bool>>(false);
    // Built where it is written (on a thread of its own, so that a hung share holds nobody
    // past kLogWriteLimit), its banners timed once the file is locked.
    const bool ended = FinishesWithin(kLogWriteLimit, [path, lines, written] {
      // The log is single-byte text in the system's code page.
      *written = AppendBlockLocked(path, [&] { return ToSystemCodePage(LogBlock(*lines)); });
    });
    if (!(ended && *written) && LostLogHandlerInForce()) {
      LostLogHandlerInForce()("the log file " + path + " could not be written; its block:", LogBlock(*lines));
    }
  });
  ListeLog.Clear();
}

}  // namespace Lib_Tools_Data_Upload
