// The pieces that read what a server sends, with no network: replies, listing lines, the
// passive-mode port and sizes.
#include <gtest/gtest.h>

#include "ftp_client/parse/line_splitter.h"
#include "ftp_client/parse/passive_reply.h"
#include "ftp_client/parse/reply_assembler.h"
#include "ftp_client/parse/size_reply.h"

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

// Each call has an assembler of its own, so nothing carries over between rows or piece sizes. Both
// TooLong rows are over 100 bytes long, well past the default cap of 64.
Fed FeedInPieces(const std::string& bytes, std::size_t piece, std::size_t cap = 64) {
  ReplyAssembler assembler(cap);
  Fed fed{State::NeedMore, {}, 0};
  // The state is checked before each Feed, so nothing more is offered once a reply is whole or
  // refused. The loop relies on Feed using at least one byte while it still needs more.
  while (fed.used < bytes.size() && assembler.Status() == State::NeedMore) {
    const std::size_t size = std::min(piece, bytes.size() - fed.used);
    // Feed may use fewer bytes than it was offered, so the position moves by what it returns and
    // not by the piece size.
    fed.used += assembler.Feed(bytes.data() + fed.used, size);
  }
  fed.state = assembler.Status();
  if (fed.state == State::Complete) fed.reply = assembler.Take();
  return fed;
}

}  // namespace

TEST(ReplyAssembler, WholeRepliesWhateverTheirPieces) {
  struct Case {
    std::string bytes;
    State state;
    // Zero and an empty text are fillers in the rows that do not complete, as neither is compared
    // there.
    int status;
    // Lines are joined by a bare newline, the last one has no ending, and the codes stay in. A
    // reply opened by "220-" ends only at a line with 220 followed by a space or by nothing, so
    // "221 not the end" and "220-still not" are part of the text.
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
    // With one-byte pieces the carriage return and the newline arrive in separate calls, and the
    // code and its separator do too.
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
  // Both replies are offered at once, but only the 8 bytes of the first may be used.
  std::size_t used = assembler.Feed(bytes.data(), bytes.size());
  EXPECT_EQ(assembler.Take().status, 150);
  // The bytes of the 226 reply were offered but not used, so after Take the assembler holds
  // nothing of it.
  EXPECT_FALSE(assembler.Started());
  used += assembler.Feed(bytes.data() + used, bytes.size() - used);
  EXPECT_EQ(used, bytes.size());
  EXPECT_EQ(assembler.Take().text, "226 done");
}

// Feed adds bytes, Next hands out one whole line at a time without its ending, be it CRLF or a
// bare newline, and Rest gives up the unfinished tail.
TEST(LineSplitter, LinesAsTheyArriveWithinTheirCap) {
  LineSplitter lines(10);
  std::string_view line;
  lines.Feed("ab\r\ncd", 6);
  ASSERT_EQ(lines.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "ab");
  // "cd" has no line end yet, so it is held back; the next Feed brings "e\n" and completes it to
  // "cde".
  EXPECT_EQ(lines.Next(line), LineSplitter::Result::NeedMore);
  lines.Feed("e\nf", 3);
  ASSERT_EQ(lines.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "cde");
  EXPECT_EQ(lines.Next(line), LineSplitter::Result::NeedMore);
  // A last line may come without a line end. Rest gives it once, and the second call finds
  // nothing.
  ASSERT_TRUE(lines.Rest(line));
  EXPECT_EQ(line, "f");
  EXPECT_FALSE(lines.Rest(line));

  LineSplitter capped(10);
  capped.Feed("0123456789AB", 12);  // no line end yet, and already past the cap
  EXPECT_EQ(capped.Next(line), LineSplitter::Result::TooLong);
  LineSplitter exact(10);
  // The cap counts the line without its ending: ten digits with CRLF are 12 bytes and still pass a
  // cap of 10.
  exact.Feed("0123456789\r\n", 12);
  ASSERT_EQ(exact.Next(line), LineSplitter::Result::Line);
  EXPECT_EQ(line, "0123456789");
}

TEST(PassiveReplies, OnlyAWellFormedPortIsTaken) {
  struct Case {
    const char* text;
    // Picks the parser. In the 229 rows the delimiter need not be a bar, as "!!!6446!" shows.
    bool epsv;
    bool ok;
    // The 227 rows give the high byte first: 4,1 is 4 * 256 + 1 = 1025. A high byte of 256 is
    // refused, not carried over.
    std::uint16_t port;
  } cases[] = {
      {"229 Entering Extended Passive Mode (|||6446|)", true, true, 6446},
      {"229 Entering Extended Passive Mode (!!!6446!)", true, true, 6446},
      {"229 Entering Extended Passive Mode (|||0|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||65536|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||12a|)", true, false, 0},
      {"229 Entering Extended Passive Mode (|||)", true, false, 0},
      {"229 (", true, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,25,46)", false, true, 25 * 256 + 46},
      {"227 Entering Passive Mode (10,0,0,9,4,1).", false, true, 4 * 256 + 1},
      {"227 =127,0,0,1,0,21", false, true, 21},
      {"227 Entering Passive Mode (127,0,0,1,256,46)", false, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,25)", false, false, 0},
      {"227 Entering Passive Mode (127,0,0,1,0,0)", false, false, 0},
      {"227 nothing here", false, false, 0},
      {"227 Entering Passive Mode (99999999999999999999,0,0,1,1,1)", false, false, 0},
  };
  for (const auto& c : cases) {
    // Set anew for each row, so that a port left by the row before cannot pass for this one's.
    std::uint16_t port = 0;
    EXPECT_EQ(c.epsv ? ParseEpsvPort(c.text, port) : ParsePasvPort(c.text, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(SizeReplies, OnlyANumberTheServerGaveIsASize) {
  using Size = std::optional<std::uint64_t>;
  struct Case {
    const char* text;
    // Picks the parser. The MLST one takes the fact name in either case and at different places in
    // the line, but wants it on a line inside the reply, so "250 x size=300;" gives nothing.
    bool mlst;
    Size size;
  } cases[] = {
      {"213 12345", false, 12345},
      {"213 0", false, 0},
      {"213 9999999999999999999", false, 9999999999999999999u},
      {"213 12345 octets", false, 12345},
      {"213 99999999999999999999", false, std::nullopt},  // would not fit
      {"213 ", false, std::nullopt},
      {"213 -5", false, std::nullopt},
      {"550 No such file.", false, std::nullopt},
      {"2131", false, std::nullopt},
      {"250-Listing x\n size=300;type=file; x\n250 End", true, 300},
      {"250-Listing x\n Type=file;Size=300; x\n250 End", true, 300},
      {"250-Listing x\r\n type=file;size=7;modify=20260101000000; a b\r\n250 End", true, 7},
      {"250-Listing x\n type=file; x\n250 End", true, std::nullopt},  // no size: not zero
      {"250-Listing x\n size=;type=file; x\n250 End", true, std::nullopt},
      {"250-Listing x\n size=1x; x\n250 End", true, std::nullopt},
      {"250 x size=300;", true, std::nullopt},
      {"250-Listing x\n x\n250 End", true, std::nullopt},
  };
  for (const auto& c : cases) {
    // An empty optional never equals one that holds 0, so a parser that answered zero for a
    // missing size would fail here.
    EXPECT_EQ(c.mlst ? SizeFromMlstReply(c.text) : SizeFromSizeReply(c.text), c.size) << c.text;
  }
}
