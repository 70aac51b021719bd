// The parameter line: the key of a command line, every tag, and the tag numbers.
#include <cstdint>
#include <string>

#include "upload_job/parameter_line.h"
#include "upload_job/test_timeouts.h"


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  upload_job::KeyOfCommandLine(line);
  for (const char* tag : {"[Z=", "[S=", "[U=", "[P=", "[C=", "[D=", "[F=", "[L=", "[T=", "[K=", "[A=", "[V="}) {
    if (const auto value = upload_job::ReadTag(line, tag)) {
      if (value->size() > line.size()) __builtin_trap();
      upload_job::ReadTagNumber(*value);
    }
  }
  upload_job::JobTimeouts timeouts;
  upload_job::ApplyTestTimeouts(line, timeouts);
  return 0;
}
