#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ftp_client/layer/internet_failure.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/poco/tls_client.h"

namespace ftp_client::poco {

using namespace layer;

namespace {

using Entry = decltype(&ZanthMakeTlsClient);
constexpr const char* kModuleName = "libzanth_tls.so";

// The module is searched for in the folders the loader searches for the executable's own
// libraries (its run path: the build tree's lib/, or the job's folder and ../lib once
// installed). Asked of the loader rather than left to dlopen, because a sanitizer's dlopen
// stands in between and the run path of the caller would be the sanitizer's.
void* OpenModule() {
  void* program = dlopen(nullptr, RTLD_NOW);
  Dl_serinfo size;
  if (program == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, &size) != 0) return nullptr;
  const std::unique_ptr<void, decltype(&std::free)> storage(std::malloc(size.dls_size), &std::free);
  auto* folders = static_cast<Dl_serinfo*>(storage.get());
  if (folders == nullptr || dlinfo(program, RTLD_DI_SERINFOSIZE, folders) != 0 ||
      dlinfo(program, RTLD_DI_SERINFO, folders) != 0) {
    return nullptr;
  }
  for (unsigned int i = 0; i < folders->dls_cnt; ++i) {
    const std::string path = std::string(folders->dls_serpath[i].dls_name) + "/" + kModuleName;
    if (void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

// Loaded once and never unloaded: sockets it made may outlive any client.
Entry LoadEntry() {
  static const Entry entry = []() -> Entry {
    void* module = OpenModule();
    return module != nullptr ? reinterpret_cast<Entry>(dlsym(module, "ZanthMakeTlsClient")) : nullptr;
  }();
  return entry;
}

}  // namespace

std::unique_ptr<TlsClient> MakeTlsClient(const std::string& trustedCertificates) {
  const Entry entry = LoadEntry();
  if (entry == nullptr) throw InternetFailure(kErrorTlsUnavailable, "libzanth_tls.so could not be loaded");
  return std::unique_ptr<TlsClient>(entry(trustedCertificates.c_str()));
}

}  // namespace ftp_client::poco
