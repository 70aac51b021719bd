/*
 * Turns the module's entry points into an owned client or an exception, comparing the interface
 * version before makeClient is called.
 */
#include "ftp_client/tls/tls_client.h"

#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/tls/tls_module.h"

namespace ftp_client::tls {

using layer::InternetFailure;

std::unique_ptr<TlsClient> MakeTlsClient(const std::string& trustedPem) {
  // Both entries are set or both null, so testing makeClient covers interfaceVersion too.
  const TlsModuleEntries module = LoadTlsModule();
  // A module of another interface could read our calls as anything: none is better.
  if (module.makeClient == nullptr || module.interfaceVersion() != kTlsInterfaceVersion) {
    throw InternetFailure(layer::kErrorTlsUnavailable, "no TLS module of this program's interface");
  }
  // Preset, so that a null client without a code still throws 12906.
  std::uint32_t error = layer::kErrorTlsUnavailable;
  std::unique_ptr<TlsClient> client(module.makeClient(trustedPem.data(), trustedPem.size(), &error));
  if (!client) throw InternetFailure(error != 0 ? error : layer::kErrorTlsUnavailable, "no TLS client");
  return client;
}

}  // namespace ftp_client::tls
