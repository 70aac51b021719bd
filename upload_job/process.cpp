#include "upload_job/process.h"

#include <cstdio>
#include <random>

#include "diagnostics/platform_text.h"

namespace upload_job {

std::string ArgumentsText(int argc, char** argv) {
  std::string line;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) line += ' ';
    line += argv[i];
  }
  // The starter writes its parameters in the system's code page.
  return diagnostics::FromSystemCodePage(line);
}

std::string UniqueJobToken() {
  std::random_device source;
  char random[8];
  std::snprintf(random, sizeof random, "%04x", static_cast<unsigned>(source() & 0xFFFF));
  return std::to_string(CurrentProcessId()) + "-" + random;
}

}  // namespace upload_job
