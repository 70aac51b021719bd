/*
 * Turns the exception being handled into the shared error record and reports it under the
 * procedure's zone and source.
 */
#include "diagnostics/procedure_steps.h"

#include "diagnostics/error_reporter.h"
#include "diagnostics/failure_kinds.h"
#include "diagnostics/module_state.h"

namespace diagnostics {

using namespace Lib_Tools_Data_Upload;

void ProcedureSteps::Caught(std::int32_t line) noexcept {
  if (!report_) return;
  try {
    // Needs an exception in flight, which holds because Run and Test call this from their catch
    // blocks.
    CaughtFailure failure = DescribeCurrentException();
    lErrNumber = failure.number;
    sErrSource = std::move(failure.source);
    sErrDescription = std::move(failure.description);
    lErrLine = line;
    TraceLogErreur(zone_, std::string(source_));
  } catch (...) {
    // Out of memory while recording: nothing more can be said.
  }
}

}  // namespace diagnostics
