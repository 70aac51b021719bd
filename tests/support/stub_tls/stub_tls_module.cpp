// A TLS module that is not ours to trust, built twice: one of another interface number
// (ZANTH_STUB_OTHER_INTERFACE) and one that makes no client. A job that finds either must
// never fall back to clear text.
#include "ftp_client/tls/tls_client.h"

#ifdef ZANTH_STUB_OTHER_INTERFACE
constexpr int kStubInterface = ftp_client::tls::kTlsInterfaceVersion + 1;
#else
constexpr int kStubInterface = ftp_client::tls::kTlsInterfaceVersion;
#endif

extern "C" __attribute__((visibility("default"))) int ZanthTlsInterfaceVersion() noexcept { return kStubInterface; }

extern "C" __attribute__((visibility("default"))) ftp_client::tls::TlsClient* ZanthMakeTlsClient(
    const char*, std::size_t, std::uint32_t* error) noexcept {
  if (error != nullptr) *error = 0;
  return nullptr;
}
