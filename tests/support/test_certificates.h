#pragma once
// A certificate authority made for one test run, and certificates it signs, right and
// wrong in every way a server's may be. Nothing secret is kept anywhere but the run's
// scratch folder. Keys are P-256, quick to make, unless RSA is asked for.
#include <chrono>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

class TestAuthority {
 public:
  struct Issued {
    std::string certificate;  // PEM file: the certificate, then the chain that leads to the authority
    std::string key;          // PEM file
  };
  struct Request {
    std::string commonName;                     // empty: no common name
    std::vector<std::string> subjectAltNames;   // "DNS:localhost", "IP:127.0.0.1" ...
    std::chrono::hours validFrom{-1};           // from now
    std::chrono::hours validUntil{48};          // from now
    bool clientOnly = false;                    // extended key use: client authentication alone
    bool signedByNonAuthority = false;          // signed by a certificate that is no authority
    int intermediates = 0;                      // authorities between ours and the certificate
    bool rsaKey = false;                        // an RSA key (slow to make), for RSA key exchange
    unsigned rsaBits = 2048;                    // its size
  };

  TestAuthority();
  ~TestAuthority();
  TestAuthority(const TestAuthority&) = delete;
  TestAuthority& operator=(const TestAuthority&) = delete;

  // The authority's certificate, to trust.
  const std::string& Certificate() const { return certificate_; }
  // A server certificate for the common name `name` and the given alternative names.
  Issued Issue(const std::string& name, const std::vector<std::string>& subjectAltNames);
  Issued Issue(const Request& request);

 private:
  struct Key;
  TempDir folder_;
  std::string certificate_;
  Key* key_;
  int issued_ = 0;
};

}  // namespace test_support
