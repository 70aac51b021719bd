#include "upload_job/process.h"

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

}  // namespace upload_job
