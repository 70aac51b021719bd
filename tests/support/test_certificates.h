#pragma once
// A certificate authority made for one test run (openssl's command line), and server
// certificates it signs. Nothing secret is kept anywhere but the run's scratch folder.
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace test_support {

class TestAuthority {
 public:
  struct Issued {
    std::string certificate;  // PEM files
    std::string key;
  };

  TestAuthority();
  // The authority's certificate, to trust.
  const std::string& Certificate() const { return certificate_; }
  // A server certificate for the given names ("DNS:localhost", "IP:127.0.0.1" ...).
  Issued Issue(const std::string& name, const std::vector<std::string>& subjectAltNames);

 private:
  TempDir folder_;
  std::string certificate_;
  std::string key_;
  int issued_ = 0;
};

}  // namespace test_support
