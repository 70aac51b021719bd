#include <dlfcn.h>
#include <link.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "ftp_client/tls/tls_module.h"

namespace ftp_client::tls {

namespace {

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
    const std::string folder = folders->dls_serpath[i].dls_name;
    // Only folders named in full: never one relative to wherever the job was started.
    if (folder.empty() || folder.front() != '/') continue;
    if (void* module = dlopen((folder + "/" + kModuleName).c_str(), RTLD_NOW | RTLD_LOCAL)) return module;
  }
  return nullptr;
}

}  // namespace

TlsModuleEntries LoadTlsModule() {
  static const TlsModuleEntries entries = [] {
    TlsModuleEntries found;
    if (void* module = OpenModule()) {
      found.interfaceVersion = reinterpret_cast<decltype(found.interfaceVersion)>(dlsym(module, "ZanthTlsInterfaceVersion"));
      found.makeClient = reinterpret_cast<decltype(found.makeClient)>(dlsym(module, "ZanthMakeTlsClient"));
    }
    if (found.interfaceVersion == nullptr || found.makeClient == nullptr) found = {};
    return found;
  }();
  return entries;
}

}  // namespace ftp_client::tls
