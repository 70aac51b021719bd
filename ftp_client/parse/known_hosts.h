#pragma once
// An OpenSSH known_hosts file, decided as ssh decides: a server is looked up by one name
// ("host" on SSH's own port, "[host]:port" on any other); a line names it by a pattern list
// ("*" and "?" wildcards, "!" to exclude, letter case ignored) or by a hashed name
// ("|1|salt|hash"); "@revoked" marks a key never to accept, "@cert-authority" lines are
// passed over (no certificates are accepted); "#" starts a comment.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ftp_client::parse {

// HMAC-SHA1 of `message` under `key`, the 20 bytes of it: how hashed names are made.
using HmacSha1 = std::function<std::string(std::string_view key, std::string_view message)>;

// The name ssh looks a server up by.
std::string KnownHostsName(std::string_view host, int port);

// Whether a line's host field names `name`: one of its patterns matches and none of its
// "!" patterns does, or it is the hashed form of `name`.
bool HostFieldNames(std::string_view field, std::string_view name, const HmacSha1& hmac);

// The key type a key in SSH's wire format declares ("ssh-ed25519", ...), empty if none.
std::string KeyTypeOfBlob(std::string_view blob);

class KnownHostsFile {
 public:
  enum class Verdict {
    Match,    // a line for the name holds this very key
    Unknown,  // no line for the name holds a key of this type
    Changed,  // lines for the name hold keys of this type, none this one
    Revoked,  // a "@revoked" line holds this key (whatever its names)
  };

  explicit KnownHostsFile(std::string_view text);

  // `keyBlob`: the key as the server sent it.
  Verdict Check(std::string_view name, std::string_view keyBlob, const HmacSha1& hmac) const;
  // The key types the file lists for the name, in the file's order, each once.
  std::vector<std::string> KeyTypesFor(std::string_view name, const HmacSha1& hmac) const;

 private:
  struct Entry {
    bool revoked = false;
    std::string hosts;
    std::string keyType;
    std::string keyBlob;
  };
  void Read(std::string_view line);

  std::vector<Entry> entries_;
};

}  // namespace ftp_client::parse
