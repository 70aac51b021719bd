/*
 * Turns the shared error record (number, description, source, line) into one framed trace message.
 * TraceLogErreur first drops calls that come during another report or that ReportBudget does not
 * admit, then sorts out the number and has BuildMessage compose the text for TraceLogEncadre. The
 * record is only read here, so it must still hold the failure when the call is made.
 */
#include "diagnostics/error_reporter.h"

#include <string_view>

#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/report_budget.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

namespace {

constexpr std::int64_t kComponentErrorBase = -2147221504;
constexpr std::size_t kLongDescription = 100;

// Only the busy flag serves any output: the previous report's number, time and source are
// not kept.
struct ErrReport {
  bool bBusy = false;
};

ErrReport LastErrReport;

std::string BuildMessage(std::int16_t zone, const std::string& sSource, std::int32_t n,
                         bool componentError) {
  std::string d = sErrDescription;
  if (lErrLine != 0) d += " (Line: " + std::to_string(lErrLine) + ")";
  if (CharacterCount(d) > kLongDescription) d = ReplaceAll(d, ". ", "\n ");
  std::string m = "Err:" + std::to_string(n) + " (" + d + ")";
  if (!TrimSpaces(sSource).empty()) m += "\n\nSource:" + ReplaceAll(sSource, ":", " Sub:");
  if (componentError && !TrimSpaces(sErrSource).empty()) m += "\n(Source: " + sErrSource + ")";
  if (zone >= 0) m += "\nZone: " + std::to_string(zone);
  // The line feeds added above, and those in the description, end up as spaces: the message is a
  // single line.
  return ReplaceAll(m, "\n", " ");
}

}  // namespace

void TraceLogErreur(std::int16_t NoZone, std::string sSource) {
  if (LastErrReport.bBusy) return;
  if (!ReportBudget::Admit()) return;
  // Stays set while the trace is written, so a failure reported from in there returns at once
  // instead of recursing.
  LastErrReport.bBusy = true;
  auto steps = ProcedureSteps::SkipSilently();
  if (NoZone >= NoZoneMax) NoZone = NoZoneMax;
  std::int32_t n = lErrNumber;
  bool componentError = false;
  // Component errors carry their own code as an offset from the base: -2147220499 is reported as
  // 1005. The subtraction is done in 64 bits because a large positive number would overflow 32.
  const std::int64_t t = static_cast<std::int64_t>(n) - kComponentErrorBase;
  if (t > 0 && t < 65535) {
    n = static_cast<std::int32_t>(t);
    componentError = true;
  }
  if (n != 0) {
    steps.Run(0, [&] {
      TraceLogEncadre(NoZone, -1, -1, BuildMessage(NoZone, sSource, n, componentError), "=", true);
    });
  }
  LastErrReport.bBusy = false;
}

std::string NettoieTexte(std::string sTexte) {
  for (char& c : sTexte) {
    if (c == '\0' || c == '\n' || c == '\r') c = ' ';
  }
  return sTexte;
}

void ResetErrorReporter() { LastErrReport = {}; }

bool ErrorReporterBusyForTests() { return LastErrReport.bBusy; }

}  // namespace Lib_Tools_Data_Upload
