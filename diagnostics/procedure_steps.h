#pragma once
// The failure convention every procedure follows: its steps carry numbers; a step that
// fails at run time is recorded in the error record and reported through TraceLogErreur
// (or, in the skip-silently mode, passed over without a word), and the procedure goes on
// with its next step. Failures never reach the caller.
#include <cstdint>
#include <string_view>
#include <utility>

namespace diagnostics {

class ProcedureSteps {
 public:
  // Record-and-report mode: `source` is "Unit:Procedure" (a literal: it is kept, not copied,
  // since most procedures never fail), `zone` the reporter's zone.
  static ProcedureSteps RecordAndReport(std::string_view source, std::int16_t zone) {
    return ProcedureSteps(source, zone, true);
  }
  static ProcedureSteps SkipSilently() { return ProcedureSteps({}, -1, false); }

  // Runs one numbered step; false when it failed (and was handled).
  template <class Step>
  bool Run(std::int32_t line, Step&& step) noexcept {
    try {
      std::forward<Step>(step)();
      return true;
    } catch (...) {
      Caught(line);
      return false;
    }
  }

  // Evaluates a numbered test. A test that fails counts as passed, so the procedure goes
  // on with the first step inside the test's block.
  template <class Condition>
  bool Test(std::int32_t line, Condition&& condition) noexcept {
    try {
      return static_cast<bool>(std::forward<Condition>(condition)());
    } catch (...) {
      Caught(line);
      return true;
    }
  }

 private:
  ProcedureSteps(std::string_view source, std::int16_t zone, bool report)
      : source_(source), zone_(zone), report_(report) {}

  void Caught(std::int32_t line) noexcept;

  std::string_view source_;
  std::int16_t zone_;
  bool report_;
};

}  // namespace diagnostics
