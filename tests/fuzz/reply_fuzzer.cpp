// The server's replies as they arrive, in pieces of any size, and what is read from them:
// passive-mode ports, file sizes, features, folders and MLST entries; and server texts.
#include <cstdint>
#include <string>
#include <string_view>

#include "ftp_client/parse/feature_list.h"
#include "ftp_client/parse/folder_reply.h"
#include "ftp_client/parse/list_parser.h"
#include "ftp_client/parse/passive_reply.h"
#include "ftp_client/parse/reply_assembler.h"
#include "ftp_client/parse/server_address.h"
#include "ftp_client/parse/size_reply.h"

using namespace ftp_client::parse;

// The first byte sets the piece size; the others serve twice, as a server address and as a stream
// of replies.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // Gives 1 to 7 bytes: a first byte of 9 makes 9 % 7 + 1 = 3, so a status code or a line end can
  // fall across two calls of Feed.
  const std::size_t piece = data[0] % 7 + 1;
  const std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
  constexpr std::size_t kCap = 512;
  const ParsedServerAddress server = ParseServerAddress(std::string(bytes), 0);
  if (server.problem == ParsedServerAddress::Problem::None && server.address.host.empty()) __builtin_trap();
  ReplyAssembler assembler(kCap);
  std::size_t at = 0;
  while (at < bytes.size()) {
    // Feed may take fewer bytes than it is offered, so `at` moves on by what was used and the
    // remainder is offered again, after Take when a reply was completed.
    const std::size_t used = assembler.Feed(bytes.data() + at, std::min(piece, bytes.size() - at));
    at += used;
    if (assembler.Status() == ReplyAssembler::State::Complete) {
      const FtpReply reply = assembler.Take();
      if (reply.status < 100 || reply.status > 999 || reply.text.size() > kCap) __builtin_trap();
      std::uint16_t port = 0;
      // The readers get the text of every complete reply, whatever its status, so each must cope
      // with text meant for another.
      ParseEpsvPort(reply.text, port);
      ParsePasvPort(reply.text, port);
      SizeFromSizeReply(reply.text);
      SizeFromMlstReply(reply.text);
      FeatureListOffers(reply.text, "MLST");
      if (const auto folder = FolderOfPwdReply(reply.text); folder && folder->size() > reply.text.size()) {
        __builtin_trap();
      }
      FindData entry;
      ParseMlstReply(reply.text, entry);
    } else if (assembler.Status() != ReplyAssembler::State::NeedMore) {
      break;
    } else if (used == 0) {
      // NeedMore with nothing used would offer the same bytes again without end.
      __builtin_trap();  // no progress
    }
  }
  return 0;
}
