// The server's replies as they arrive, in pieces of any size, and what is read from them:
// passive-mode ports and file sizes.
#include <cstdint>
#include <string_view>

#include "ftp_client/passive_reply.h"
#include "ftp_client/reply_assembler.h"
#include "ftp_client/size_reply.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t piece = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::size_t kCap = 512;
  ReplyAssembler assembler(kCap);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const std::size_t used = assembler.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    at += used;
    if (assembler.Status() == ReplyAssembler::State::Complete) {
      const FtpReply reply = assembler.Take();
      if (reply.status < 100 || reply.status > 999 || reply.text.size() > kCap) __builtin_trap();
      std::uint16_t port = 0;
      ParseEpsvPort(reply.text, port);
      ParsePasvPort(reply.text, port);
      SizeFromSizeReply(reply.text);
      SizeFromMlstReply(reply.text);
    } else if (assembler.Status() != ReplyAssembler::State::NeedMore) {
      break;
    } else if (used == 0) {
      __builtin_trap();  // no progress
    }
  }
  return 0;
}
