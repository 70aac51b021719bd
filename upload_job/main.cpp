// Zanth_Production_Upload: one unattended upload, from a parameter file to a log file.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "diagnostics/bounded_call.h"
#include "diagnostics/clock.h"
#include "diagnostics/text_utils.h"
#include "diagnostics/trace_log.h"
#include "ftp_client/layer/proxy_settings.h"
#include "log_report/report_command.h"
#include "log_report/terminal_width.h"
#include "upload_job/crypto_start.h"
#include "upload_job/frm_main.h"
#include "upload_job/job_backend.h"
#include "upload_job/process.h"
#include "upload_job/parameter_line.h"
#include "upload_job/progress_line.h"
#include "upload_job/termination.h"
#include "upload_job/test_timeouts.h"

namespace {

// Printed only when --help is the sole argument. The exit numbers listed here must change together
// with ExitStatus, whose values main returns as they are.
constexpr const char* kUsage =
    "Usage: Zanth_Production_Upload \"|K\"\n"
    "       Zanth_Production_Upload [X=value]...\n"
    "       Zanth_Production_Upload --report [--csv] LOGFILE...\n"
    "       Zanth_Production_Upload --report-html OUT.html LOGFILE...\n"
    "\n"
    "Uploads one file to an FTP, FTPS or SFTP server. With \"|\" and a one-character key K, the\n"
    "parameters are the first line of Zanth_Tools_Data_Upload_K.txt beside the program, which\n"
    "is deleted once read; otherwise the command line itself holds the tags (arguments are\n"
    "joined with one space). The tags (a letter may be lower case; the first of two counts):\n"
    "\n"
    "  [Z=..]  zone number shown in every trace line (-32768 to 32767)\n"
    "  [S=..]  server name or address, with :port when not 21 (22 for [T=2], 990 for [T=3])\n"
    "  [U=..]  user name\n"
    "  [P=..]  password, or with [I=..] the key's passphrase (never traced)\n"
    "  [C=..]  connection mode: 0 active, 1 passive\n"
    "  [D=..]  remote folder, written with backslashes\n"
    "  [F=..]  local file to send, its full path; its name is the remote name\n"
    "  [L=..]  log folder and file-name prefix: <prefix>YYYYMMDD.log, appended to, CR LF\n"
    "  [T=..]  1: explicit TLS (FTPS) required, certificate checked; 2: SFTP, the server's\n"
    "          host key checked; 3: implicit FTPS, TLS from the first byte (port 990), as 1\n"
    "          otherwise; 0 or none: plain FTP\n"
    "  [K=..]  for [T=1] and [T=3]: PEM file of certificates to trust instead of the\n"
    "          system's roots; for [T=2]: an OpenSSH known_hosts file that lists the\n"
    "          server's key\n"
    "  [H=..]  for [T=2]: the server's host key fingerprint, as ssh-keygen -l prints it\n"
    "  [I=..]  for [T=2]: a private key file to log in with (OpenSSH or PEM format, ED25519\n"
    "          or ECDSA) instead of the password\n"
    "  [A=..]  1: send under a temporary name of the job's own, rename once the server\n"
    "          confirmed it\n"
    "  [V=..]  1: ask the server for the file's size afterwards and compare it with the\n"
    "          bytes sent\n"
    "  [R=..]  0 to 9: resume the upload that many times after a lost connection\n"
    "  [X=..]  the proxy every connection goes through: socks5://host:port (the job resolves\n"
    "          the server's name), socks5h://host:port (the proxy does) or http://host:port\n"
    "          (CONNECT), with user:password@ before the host for its login; FTP only in\n"
    "          passive mode ([C=1])\n"
    "\n"
    "[T=..], [A=..], [V=..] and [R=..] take exactly one of their digits, [X=..] one of its\n"
    "forms: any other value stops the job before it connects. The job ends itself after\n"
    "twenty minutes.\n"
    "\n"
    "Exit status: 0 uploaded; 1 connection failed; 2 remote folder not entered;\n"
    "             3 upload failed; 4 nothing to upload (no file name); 5 ended by the watchdog;\n"
    "             6 ended by a signal (SIGTERM, SIGINT, SIGHUP).\n"
    "\n"
    "Reports of the log files the job wrote (any number of days), one row per job: start,\n"
    "zone, remote folder, local file, octets, duration, rate and the outcome in a word\n"
    "(delivered, refused, no connection, folder, upload, watchdog, signal, recovered ...)\n"
    "with its message, then the totals per outcome. --report prints a table cut to the\n"
    "terminal's width, --report --csv the same rows as CSV, --report-html a page of its own\n"
    "(the jobs grouped by outcome, failures first, and a timeline of each day). Exit status\n"
    "0, or 1 when a log file could not be read (the others are reported), 2 for arguments\n"
    "that ask for no report.\n"
    "\n"
    "  --help     this text\n"
    "  --version  the version\n";

// A log block that could not be appended is told where somebody may still read it: on
// standard error (never waited on) and in the system's own log, one entry a line.
void TellOfLostLog(const std::string& sentence, const std::string& block) {
  // The heading and the block are captured by copy, so the work owns its text. It is given
  // kLastLogWait, two seconds, so that a system log that hangs cannot hold up the end of the job.
  const std::string heading = "Zanth_Production_Upload: " + sentence;
  diagnostics::FinishesWithin(upload_job::kLastLogWait, [heading, block] {
    upload_job::WriteStandardError(heading + "\n" + diagnostics::ReplaceAll(block, "\r\n", "\n"));
    upload_job::WriteSystemLog(heading);
    // Splits at CR LF, and the + 2 steps over both characters. With "a\r\nb" the first pass sends
    // "a" and moves start to 3; the second finds no CR LF, takes end as 4, sends "b" and leaves
    // start at 6, which ends the loop. A closing CR LF therefore adds no empty entry, and an empty
    // block leaves just the heading.
    for (std::size_t start = 0, end; start < block.size(); start = end + 2) {
      end = block.find("\r\n", start);
      if (end == std::string::npos) end = block.size();
      upload_job::WriteSystemLog(block.substr(start, end - start));
    }
  });
}

// A person who runs the job by hand sees it work; a starting program sees nothing.
void ShowProgressOnTerminal(upload_job::FrmMainEnvironment& environment,
                            std::unique_ptr<upload_job::ProgressLine>& progress) {
  // The width is handed over as a function, not a number, so that a terminal resized during the
  // upload can be asked again.
  progress = std::make_unique<upload_job::ProgressLine>(
      [](const std::string& text) { upload_job::WriteStandardError(text); },
      [] { return diagnostics::Clocks().milliseconds(); }, [] { return upload_job::TerminalColumns(); });
  // Log lines go through the progress line, which prints them above itself; written straight to
  // the terminal they would run into it. This callback and the two below refer to main's pointer,
  // so that pointer has to outlive the job.
  Lib_Tools_Data_Upload::ListeLog.SetObserver([&progress](const std::string& line) { progress->PrintAbove(line); });
  environment.uploadProgress = [&progress](std::int64_t sent, std::int64_t total, std::int64_t leftMs) {
    progress->Update(sent, total, leftMs);
  };
  environment.uploadEnded = [&progress] { progress->Finish(); };
}

// The job's world: its arguments, its folder, its layer and bounds, its end (the progress
// line finished first).
upload_job::FrmMainEnvironment JobEnvironment(int argc, char** argv, std::unique_ptr<upload_job::ProgressLine>& progress) {
  upload_job::FrmMainEnvironment environment;
  // Must come before the blanking below, which overwrites argv: from here on the job reads its
  // tags from this copy.
  environment.commandLine = upload_job::ArgumentsText(argc, argv);
  // Read, they need not stay where any user of the system can see them; the longest first,
  // so that a password that holds the other is blanked whole.
  std::vector<std::string> secrets;
  if (const auto password = upload_job::ReadTag(environment.commandLine, "[P=")) secrets.push_back(*password);
  if (const auto proxy = upload_job::ReadTag(environment.commandLine, "[X=")) {
    // Blanking searches for literal text, so the proxy's password is needed exactly as it stands
    // on the line. The rest of the proxy address stays readable.
    secrets.push_back(ftp_client::layer::ProxyPasswordAsWritten(*proxy));
  }
  // With the secrets "abc" and "abcdef", blanking "abc" first would turn the longer one into
  // "***def"; it would then no longer be found, and "def" would stay visible.
  std::sort(secrets.begin(), secrets.end(), [](const auto& a, const auto& b) { return a.size() > b.size(); });
  for (const std::string& secret : secrets) upload_job::HideInCommandLine(argc, argv, secret);
  // When standard error is a file or a pipe, progress stays null and the upload callbacks stay
  // unset, which is why endProcess below tests the pointer.
  if (upload_job::StandardErrorIsTerminal()) ShowProgressOnTerminal(environment, progress);
  diagnostics::SetLostLogHandler(TellOfLostLog);
  upload_job::JobTimeouts timeouts;
  if (const char* text = std::getenv(upload_job::kTestTimeoutsVariable)) {
    // A text that is not understood is reported but does not stop the job.
    if (!upload_job::ApplyTestTimeouts(text, timeouts)) {
      std::fprintf(stderr, "%s: not understood, defaults kept\n", upload_job::kTestTimeoutsVariable);
    }
  }
  environment.programFolder = upload_job::ProgramFolder(argv[0]);
  // The timeouts are copied into the function because the local they come from is gone by the time
  // the job calls it, once its tags have told it the transport.
  environment.internetCallsFor = [internet = timeouts.internet](upload_job::Transport transport) {
    return upload_job::MakeJobInternetCalls(internet, transport);
  };
  environment.ftpTakesProxies = upload_job::FtpBackendTakesProxies();
  environment.watchdogLimit = timeouts.watchdog;
  environment.lastResort = timeouts.lastResort;
  // For ends that cannot wait for main to return. _Exit runs no destructors and no exit handlers,
  // so the progress line has to be finished by hand first.
  environment.endProcess = [&progress](upload_job::ExitStatus status) {
    if (progress) progress->Finish();
    std::_Exit(static_cast<int>(status));
  };
  return environment;
}

}  // namespace

int main(int argc, char** argv) {
  upload_job::StartCryptoLibrary();
  // With argc 0 both ends of the range are argv, which gives an empty list instead of a range that
  // starts past its end.
  const std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  // Asked before the job is set up, so a report neither blanks arguments nor watches for signals.
  // Its table is cut to the width of standard output, while the progress line follows standard
  // error.
  if (log_report::AsksForReport(arguments)) {
    return log_report::RunReport(arguments, std::cout, std::cerr, log_report::StandardOutputColumns());
  }
  // Counts only when it stands alone: "--help [Z=1]" falls through and is taken as the job's
  // command line.
  if (argc == 2 && std::string(argv[1]) == "--help") {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc == 2 && std::string(argv[1]) == "--version") {
    std::printf("Zanth_Production_Upload %s\n", ZANTH_VERSION);
    return 0;
  }
  // Declared before window so that it is destroyed after it: the callbacks inside window's
  // environment refer to this pointer.
  std::unique_ptr<upload_job::ProgressLine> progress;
  upload_job::Frm_Main window(JobEnvironment(argc, argv, progress));
  // Before any other thread starts: the signals are kept for the one that waits for them.
  upload_job::WatchForTermination({[&window](const upload_job::TerminationRequest& r) { window.RequestStop(r); },
                                   [&window](const upload_job::TerminationRequest& r) { window.StopWithoutAnswer(r); },
                                   upload_job::kStopGrace, static_cast<int>(upload_job::ExitStatus::Stopped)});
  // Runs the job on this thread, after the signal watch is in place. A request to end reaches
  // window through RequestStop and leaves the job kStopGrace, 15 s + 15 s = 30 s, to finish by
  // itself.
  window.Form_Load();
  // Reached only when Form_Load returns; an end forced through endProcess leaves with its own
  // status and never gets here.
  return static_cast<int>(window.Outcome());
}
