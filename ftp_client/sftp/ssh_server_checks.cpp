// What the server shows before any login: the lines it may send before its version, and its
// host key, judged against what the job was told to trust.
#include <chrono>
#include <cstring>
#include <optional>
#include <string_view>
#include <thread>

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/parse/host_key_fingerprint.h"
#include "ftp_client/sftp/host_keys.h"
#include "ftp_client/sftp/ssh_session.h"

namespace ftp_client::sftp {

using layer::InternetFailure;

namespace {

// "220 Ready", "220-Welcome": how FTP and mail servers begin.
bool LooksLikeNumberedGreeting(std::string_view text) {
  const auto digit = [&](std::size_t at) { return text[at] >= '0' && text[at] <= '9'; };
  return text.size() >= 4 && digit(0) && digit(1) && digit(2) && (text[3] == ' ' || text[3] == '-');
}

// A line begun but not yet whole is looked at again after this pause.
constexpr std::chrono::milliseconds kPartialLinePause{10};

}  // namespace

bool SshSession::HostKeyShown() const {
  std::size_t length = 0;
  int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  return libssh2_session_hostkey(session_, &length, &type) != nullptr &&
         libssh2_hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA256) != nullptr;
}

void SshSession::SkipLinesBeforeVersion(SteadyTime end) {
  constexpr std::string_view kVersion = "SSH-";
  std::size_t skipped = 0;
  bool lineStart = true;
  for (;;) {
    char seen[512];
    std::optional<std::size_t> arrived;
    try {
      arrived = net::ReceiveArrived(socket_, seen, sizeof seen, true);
    } catch (const InternetFailure&) {
      return;  // the library finds the connection failed, and says so as it always has
    }
    if (arrived && *arrived == 0) return;  // closed: the same
    const std::string_view text(seen, arrived.value_or(0));
    const bool judged =
        !text.empty() && (!lineStart || text.size() >= kVersion.size() || text.find('\n') != std::string_view::npos);
    if (judged && lineStart && text.substr(0, kVersion.size()) == kVersion) return;
    if (judged && lineStart && skipped == 0 && LooksLikeNumberedGreeting(text)) {
      throw InternetFailure(layer::kErrorSshHandshake, "a numbered greeting: no SSH server");
    }
    if (!judged) {
      // Nothing, or too little to tell: wait for more (a slice at most, once something is there).
      waits_.Check(end);
      if (text.empty()) {
        net::SocketReady(socket_, true, false, std::min(layer::TimeLeft(end), layer::kWaitSlice));
      } else {
        std::this_thread::sleep_for(kPartialLinePause);
      }
      continue;
    }
    const std::size_t lineEnd = text.find('\n');
    const std::size_t take = lineEnd == std::string_view::npos ? text.size() : lineEnd + 1;
    net::ReceiveArrived(socket_, seen, take, false);
    skipped += take;
    lineStart = lineEnd != std::string_view::npos;
    if (skipped > layer::kMaxTextBeforeSshVersion) {
      throw InternetFailure(layer::kErrorSshHandshake, "too much before the SSH version");
    }
    waits_.Check(end);
  }
}

void SshSession::CheckHostKey(const parse::ServerAddress& server, const layer::SshSettings& settings,
                              const SshCredentials& credentials, std::string& failureDetail) {
  std::size_t length = 0;
  int type = LIBSSH2_HOSTKEY_TYPE_UNKNOWN;
  const char* key = libssh2_session_hostkey(session_, &length, &type);
  const char* hash = libssh2_hostkey_hash(session_, LIBSSH2_HOSTKEY_HASH_SHA256);
  const HostKeyKind* kind = HostKeyKindOf(type);
  if (key == nullptr || hash == nullptr || kind == nullptr) throw InternetFailure(layer::kErrorSshHandshake, "host key");
  parse::Sha256Digest digest;
  std::memcpy(digest.data(), hash, digest.size());
  fingerprint_ = parse::FingerprintOfDigest(digest);
  hostKeyLabel_ = kind->label;
  failureDetail = std::string("the server's key is ") + kind->label + " " + fingerprint_;
  // Every check that was asked for must pass.
  if (!settings.hostKeyFingerprint.empty() && !parse::FingerprintNamesDigest(settings.hostKeyFingerprint, digest)) {
    throw InternetFailure(layer::kErrorHostKeyFingerprintMismatch, "host key fingerprint");
  }
  if (!settings.knownHostsFile.empty()) {
    switch (KnownHosts(credentials.knownHosts).Check(server.host, server.port, std::string_view(key, length))) {
      case KnownHosts::Verdict::Match: break;
      case KnownHosts::Verdict::Unknown: throw InternetFailure(layer::kErrorHostKeyUnknown, "host key unknown");
      case KnownHosts::Verdict::Revoked:
        failureDetail += ", marked revoked";
        throw InternetFailure(layer::kErrorHostKeyChanged, "host key revoked");
      case KnownHosts::Verdict::Changed: throw InternetFailure(layer::kErrorHostKeyChanged, "host key changed");
    }
  }
  failureDetail.clear();
}

}  // namespace ftp_client::sftp
