#include "upload_job/frm_main.h"

#include <cstdio>
#include <cstdlib>

#include "diagnostics/clock.h"
#include "diagnostics/module_state.h"
#include "diagnostics/procedure_steps.h"
#include "diagnostics/text_utils.h"
#include "upload_job/parameter_line.h"

using namespace Lib_Tools_Data_Upload;

namespace upload_job {

Frm_Main::Frm_Main(FrmMainEnvironment environment) : environment_(std::move(environment)) {
  // The timer starts counting when the window is created.
  timerLastRun_ = Clocks().tickCount();
}

void Frm_Main::EndProcess(ExitStatus status) {
  if (environment_.endProcess) {
    environment_.endProcess(status);
  } else {
    std::_Exit(static_cast<int>(status));
  }
}

void Frm_Main::ProcessPendingEvents() {
  const std::uint32_t now = Clocks().tickCount();
  if (now - timerLastRun_ >= kTimerInterval) {
    timerLastRun_ = now;
    Timer_Timer();
  }
}

void Frm_Main::Timer_Timer() {
  auto steps = ProcedureSteps::SkipSilently();
  if (PvStartTick <= 0) return;
  std::int64_t elapsed = 0;
  steps.Run(0, [&] {
    const auto difference = static_cast<std::int32_t>(static_cast<std::uint32_t>(ZanthGetTickCount()) -
                                                      static_cast<std::uint32_t>(PvStartTick));
    elapsed = std::llabs(static_cast<std::int64_t>(difference));
  });
  if (elapsed > kWatchdogLimit) {
    PvStartTick = 0;
    EndProcess(ExitStatus::Watchdog);
  }
}

void Frm_Main::Form_Load() {
  auto steps = ProcedureSteps::SkipSilently();
  steps.Run(0, [&] { PvStartTick = ZanthGetTickCount(); });
  std::string parameterLine = TrimSpaces(environment_.commandLine);
  if (const auto key = KeyOfCommandLine(parameterLine)) {
    const std::string path = ParameterFilePath(environment_.programFolder, *key);
    // A key that is a folder separator would name a file elsewhere: there is no such file.
    if (key->find('/') == std::string::npos && key->find('\0') == std::string::npos) {
      steps.Run(0, [&] { parameterLine = ReadFirstLine(path); });
      steps.Run(0, [&] { std::remove(path.c_str()); });
    }
  }
  NoZoneMax = 8;

  std::int16_t zone = 0;
  std::string logPrefix;
  const auto tag = [&](std::string_view tagText, const auto& store) {
    steps.Run(0, [&] {
      if (const auto value = ReadTag(parameterLine, tagText)) store(*value);
    });
  };
  tag("[Z=", [&](const std::string& v) {
    if (const auto n = ReadTagNumber(v)) zone = *n;
  });
  tag("[S=", [&](const std::string& v) { TxtServer = v; });
  tag("[U=", [&](const std::string& v) { TxtUser = v; });
  tag("[P=", [&](const std::string& v) { TxtPassword = v; });
  tag("[C=", [&](const std::string& v) {
    if (const auto n = ReadTagNumber(v)) OptionCnx.Select(*n);
  });
  tag("[D=", [&](const std::string& v) {
    TextDossierFTP = v;
    TextDossierCible = v;
  });
  tag("[F=", [&](const std::string& v) {
    TextFichierFTP = v;
    TxtFichier = v;
  });
  tag("[L=", [&](const std::string& v) { logPrefix = v; });

  steps.Run(0, [&] {
    PvTFTP = std::make_unique<cFTP>(environment_.internetCalls);
    PvTFTP->SetPendingEventsProcessor([this] { ProcessPendingEvents(); });
  });
  if (PvTFTP) {
    PvTFTP->SetModeActive();
    PvTFTP->SetTransferBinary();
  }
  steps.Run(0, [&] { ConnectUpload(zone); });
  if (!TrimSpaces(logPrefix).empty()) SauveTraceLog(logPrefix);
  EndProcess(outcome_);
}

}  // namespace upload_job
