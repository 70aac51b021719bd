/*
 * Checks how a server's byte stream is cut into FTP replies. Bytes go in through Feed until the
 * state leaves NeedMore, and Take then hands over the reply and readies the assembler for the next
 * one. Feed returns how many bytes it used, so the caller must offer the unused rest again. Each
 * stream is fed in three piece sizes, and all must end in the same state with the same count.
 */
#include "ftp_client/parse/reply_assembler.h"

#include <gtest/gtest.h>

using namespace ftp_client::parse;

namespace {

using State = ReplyAssembler::State;

// Feeds `bytes` in pieces of `piece` bytes; the state at the end, the reply when whole, and
// how many bytes were used.
struct Fed {
  State state;
  FtpReply reply;
  std::size_t used = 0;
};

Fed FeedInPieces(const std::string& bytes, std::size_t piece, std::size_t cap = 64) {
  ReplyAssembler assembler(cap);
  Fed fed{State::NeedMore, {}, 0};
  // Stops at the first state other than NeedMore, which leaves later bytes unused: of the 18 bytes
  // in "150 go\r\n226 done\r\n" only 8 are taken.
  while (fed.used < bytes.size() && assembler.Status() == State::NeedMore) {
    const std::size_t size = std::min(piece, bytes.size() - fed.used);
    fed.used += assembler.Feed(bytes.data() + fed.used, size);
  }
  fed.state = assembler.Status();
  // For the other states the reply keeps its empty default, and the test does not look at it.
  if (fed.state == State::Complete) fed.reply = assembler.Take();
  return fed;
}

}  // namespace

TEST(ReplyAssembler, WholeRepliesWhateverTheirPieces) {
  struct Case {
    std::string bytes;
    State state;
    int status;
    std::string text;
    std::size_t used;  // a reply ends where it ends: what follows is the next one's
  } cases[] = {
      {"220 ready\r\n", State::Complete, 220, "220 ready", 11},
      {"220\r\n", State::Complete, 220, "220", 5},
      {"226 done\n", State::Complete, 226, "226 done", 9},
      {"150 go\r\n226 done\r\n", State::Complete, 150, "150 go", 8},
      {"220-Welcome\r\n more\r\n220 ready\r\n", State::Complete, 220, "220-Welcome\n more\n220 ready", 31},
      {"220-a\r\n221 not the end\r\n220-still not\r\n220\r\n", State::Complete, 220,
       "220-a\n221 not the end\n220-still not\n220", 44},
      {"220-Welcome\r\n", State::NeedMore, 0, "", 13},
      {"220 half a line", State::NeedMore, 0, "", 15},
      {"Hello\r\n", State::Malformed, 0, "", 7},
      {"22 short\r\n", State::Malformed, 0, "", 10},
      {"220x\r\n", State::Malformed, 0, "", 6},
      {"099 too low\r\n", State::Malformed, 0, "", 13},
      {"220 " + std::string(100, 'x') + "\r\n", State::TooLong, 0, "", 64},
      {"220-a\r\n" + std::string(100, '\n'), State::TooLong, 0, "", 64},
  };
  for (const auto& c : cases) {
    for (const std::size_t piece : {std::size_t{1}, std::size_t{3}, c.bytes.size()}) {
      const Fed fed = FeedInPieces(c.bytes, piece);
      EXPECT_EQ(fed.state, c.state) << c.bytes << " in pieces of " << piece;
      EXPECT_EQ(fed.used, c.used) << c.bytes << " in pieces of " << piece;
      if (c.state == State::Complete) {
        EXPECT_EQ(fed.reply.status, c.status) << c.bytes;
        EXPECT_EQ(fed.reply.text, c.text) << c.bytes;
      }
    }
  }
}

TEST(ReplyAssembler, IsReadyForTheNextReplyAfterTake) {
  ReplyAssembler assembler(64);
  const std::string bytes = "150 go\r\n226 done\r\n";
  std::size_t used = assembler.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(assembler.Take().status, 150);
  EXPECT_FALSE(assembler.Started());
  // Starts at the 226, since the first Feed stopped at the end of the 150 reply.
  used += assembler.Feed(bytes.data() + used, bytes.size() - used);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(assembler.Take().text, "226 done");
}
