/*
 * Blanks out a secret in the process's arguments and makes up a token for this run. The search
 * runs over a joined copy, and the stars go through saved pointers into argv itself.
 */
#include "upload_job/process.h"

#include <cstdio>
#include <random>
#include <vector>

#include "diagnostics/platform_text.h"

namespace upload_job {

void HideInCommandLine(int argc, char** argv, const std::string& secret) {
  // The arguments joined as ArgumentsText joins them, each byte knowing where it lives.
  const std::string wanted = diagnostics::ToSystemCodePage(secret);
  if (wanted.empty()) return;
  std::string joined;
  std::vector<char*> places;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) {
      joined += ' ';
      // The joining space has no byte in argv; the null keeps places in step with joined, so a
      // secret that spans two arguments is found too.
      places.push_back(nullptr);
    }
    for (char* c = argv[i]; *c != '\0'; ++c) {
      joined += *c;
      places.push_back(c);
    }
  }
  for (std::size_t at = joined.find(wanted); at != std::string::npos; at = joined.find(wanted, at + wanted.size())) {
    for (std::size_t i = at; i < at + wanted.size(); ++i) {
      if (places[i] != nullptr) *places[i] = '*';
    }
  }
  HideInNativeCommandLine(secret);
}

std::string UniqueJobToken() {
  std::random_device source;
  char random[8];
  std::snprintf(random, sizeof random, "%04x", static_cast<unsigned>(source() & 0xFFFF));
  return std::to_string(CurrentProcessId()) + "-" + random;
}

}  // namespace upload_job
