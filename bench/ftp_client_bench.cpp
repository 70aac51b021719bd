// Times cFTP's transfers and listing against curl doing the same work on the same server,
// each case in a child process of its own so that its peak memory can be read.
//
//   ftp_client_bench SERVER SCRATCH
//     SERVER   host:port of an FTP server that lets "anonymous" read and write pub/,
//              which holds small.bin (10 MiB), big.bin (1 GiB) and many/ (100,000 files)
//     SCRATCH  a local folder with the same small.bin and big.bin
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "diagnostics/trace_log.h"
#include "ftp_client/cftp.h"

namespace {

struct Measure {
  double seconds = 0;
  long peakKiB = 0;
  bool ok = false;
};

// Runs `work` in a child process; its exit status 0 means success.
Measure InChild(const std::function<bool()>& work) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t pid = fork();
  if (pid == 0) _exit(work() ? 0 : 1);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  Measure m;
  m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  m.peakKiB = usage.ru_maxrss;
  m.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return m;
}

// The fastest of `runs` runs of each side (the least disturbed by the rest of the machine),
// the two sides taking turns so that both see the same machine.
std::pair<Measure, Measure> Best(int runs, const std::function<Measure()>& ours,
                                 const std::function<Measure()>& theirs) {
  std::pair<Measure, Measure> best{ours(), theirs()};
  for (int i = 1; i < runs; ++i) {
    const Measure a = ours();
    if (a.seconds < best.first.seconds) best.first = a;
    const Measure b = theirs();
    if (b.seconds < best.second.seconds) best.second = b;
  }
  return best;
}

Measure Curl(std::vector<std::string> args) {
  return InChild([&] {
    args.insert(args.begin(), {"curl", "-s", "-S", "--user", "anonymous:"});
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execvp("curl", argv.data());
    return false;
  });
}

// A connected client in passive binary mode inside pub/.
bool WithClient(const std::string& server, const std::function<bool(cFTP&)>& work) {
  cFTP ftp;
  ftp.SetModePassive();
  ftp.SetTransferBinary();
  if (!ftp.OpenConnection(-1, server, "anonymous", "")) return false;
  if (ftp.SetFTPDirectory(-1, "pub") != std::optional<bool>(true)) return false;
  const bool ok = work(ftp);
  ftp.CloseConnection();
  return ok;
}

void Row(const char* what, const Measure& ours, const Measure& curl, double target) {
  const double ratio = ours.seconds / curl.seconds;
  std::printf("%-44s %8.3f s %8.3f s  ratio %5.2f  (target <= %.1f)%s%s\n", what, ours.seconds,
              curl.seconds, ratio, target, ratio <= target ? "" : "  MISSED",
              ours.ok && curl.ok ? "" : "  FAILED RUN");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: ftp_client_bench SERVER SCRATCH\n");
    return 2;
  }
  const std::string server = argv[1];
  const std::string scratch = argv[2];
  const std::string url = "ftp://" + server + "/pub/";
  // The trace is not under test here: keep it from growing in the listing case.
  Lib_Tools_Data_Upload::ListeLog.SetObserver({});

  const auto put = [&](const std::string& name) {
    return InChild([&] {
      return WithClient(server, [&](cFTP& ftp) { return ftp.SimpleFTPPutFile(-1, scratch + "/" + name, "up-" + name); });
    });
  };
  const auto get = [&](const std::string& name) {
    return InChild([&] {
      return WithClient(server, [&](cFTP& ftp) { return ftp.SimpleFTPGetFile(-1, scratch + "/got-" + name, name); });
    });
  };
  const auto chunked = [&](const std::string& name) {
    return InChild([&] {
      return WithClient(server, [&](cFTP& ftp) {
        std::string local = scratch + "/chunked-" + name;
        std::string remote = name;
        return ftp.FTPDownloadFile(-1, local, remote);
      });
    });
  };

  const int runs = 5;
  std::printf("best of %d runs each (listing: %d)\n", runs, runs + 2);
  std::printf("%-44s %10s %10s\n", "case", "cFTP", "curl");
  const Measure putSmall = put("small.bin");
  const auto [putBig, curlPutBig] = Best(runs, [&] { return put("big.bin"); }, [&] {
    return Curl({"-T", scratch + "/big.bin", url + "curl-big.bin"});
  });
  Row("SimpleFTPPutFile 1 GiB", putBig, curlPutBig, 1.0);
  const auto curlGet = [&] { return Curl({"-o", scratch + "/curl-big.bin", url + "big.bin"}); };
  const Measure getSmall = get("small.bin");
  const auto [getBig, curlGetBig] = Best(runs, [&] { return get("big.bin"); }, curlGet);
  Row("SimpleFTPGetFile 1 GiB", getBig, curlGetBig, 1.0);
  const auto [chunkedBig, curlGetBig2] = Best(runs, [&] { return chunked("big.bin"); }, curlGet);
  Row("FTPDownloadFile 1 GiB in 256-byte chunks", chunkedBig, curlGetBig2, 2.0);
  const auto [listing, curlListing] = Best(
      runs + 2,
      [&] {
        return InChild([&] {
          return WithClient(server, [&](cFTP& ftp) {
            const auto list = ftp.GetDirectoryListing("many/*");
            // Like the job, and like curl, end without taking the 100,000 entries apart.
            _exit(list && list->Count() == 100000 ? 0 : 1);
            return false;
          });
        });
      },
      [&] { return Curl({"-o", "/dev/null", url + "many/"}); });
  Row("GetDirectoryListing of 100,000 files", listing, curlListing, 1.5);

  const auto memoryRow = [](const char* what, const Measure& small, const Measure& big) {
    const long growth = big.peakKiB - small.peakKiB;
    std::printf("%-44s 10 MiB %6ld KiB, 1 GiB %6ld KiB: growth %ld KiB (target <= 1024)%s\n", what,
                small.peakKiB, big.peakKiB, growth, growth <= 1024 ? "" : "  MISSED");
  };
  memoryRow("peak memory, SimpleFTPPutFile", putSmall, putBig);
  memoryRow("peak memory, SimpleFTPGetFile", getSmall, getBig);
  memoryRow("peak memory, FTPDownloadFile", InChild([&] { return WithClient(server, [&](cFTP& ftp) {
    std::string local = scratch + "/chunked-small.bin";
    std::string remote = "small.bin";
    return ftp.FTPDownloadFile(-1, local, remote);
  }); }), chunkedBig);
  return 0;
}
