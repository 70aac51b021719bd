#include "diagnostics/module_state.h"

#include "diagnostics/clock.h"
#include "diagnostics/error_reporter.h"
#include "diagnostics/trace_log.h"

namespace Lib_Tools_Data_Upload {

using namespace diagnostics;

void ResetModuleState() {
  lErrNumber = 0;
  sErrSource.clear();
  sErrDescription.clear();
  lErrLine = 0;
  NoZoneMax = 0;
  FTPErrorFlag = false;
  RepFicExt = {};
  LocalTimeBuffer = {};
  ResetErrorReporter();
  ListeLog.Clear();
  ListeLog.SetObserver({});
  ForgetHiddenSecrets();
  SetLostLogHandler({});
  ResetClockSources();
}

}  // namespace Lib_Tools_Data_Upload
