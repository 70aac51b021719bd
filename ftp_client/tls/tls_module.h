#pragma once
// Where the TLS module's entry points come from: one source per platform
// (tls_module_posix.cpp loads libzanth_tls.so the first time it is asked).
#include "ftp_client/tls/tls_client.h"

namespace ftp_client::tls {

struct TlsModuleEntries {
  decltype(&ZanthTlsInterfaceVersion) interfaceVersion = nullptr;
  decltype(&ZanthMakeTlsClient) makeClient = nullptr;
};

// The module's entry points; both null when it cannot be had. Loaded once per process, never
// unloaded: streams it made may outlive any client.
TlsModuleEntries LoadTlsModule();

}  // namespace ftp_client::tls
