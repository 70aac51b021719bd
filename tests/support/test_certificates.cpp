#include "support/test_certificates.h"

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace test_support {

namespace {

void Run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TestAuthority::TestAuthority() {
  certificate_ = (folder_.path() / "authority.pem").string();
  key_ = (folder_.path() / "authority.key").string();
  Run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Zanth-test-authority -keyout " + key_ +
      " -out " + certificate_ + " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign");
}

TestAuthority::Issued TestAuthority::Issue(const std::string& name, const std::vector<std::string>& subjectAltNames) {
  const std::string base = (folder_.path() / ("server-" + std::to_string(++issued_))).string();
  Issued issued{base + ".pem", base + ".key"};
  std::string names;
  for (const auto& san : subjectAltNames) names += (names.empty() ? "" : ",") + san;
  std::ofstream(base + ".ext") << "subjectAltName=" << names << "\nextendedKeyUsage=serverAuth\n";
  Run("openssl req -newkey rsa:2048 -nodes -subj /CN=" + name + " -keyout " + issued.key + " -out " + base + ".csr");
  Run("openssl x509 -req -in " + base + ".csr -CA " + certificate_ + " -CAkey " + key_ +
      " -CAcreateserial -days 2 -out " + issued.certificate + " -extfile " + base + ".ext");
  return issued;
}

}  // namespace test_support
