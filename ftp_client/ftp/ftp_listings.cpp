// FtpInternetCalls: listings, parsed as they stream in.
#include <algorithm>
#include <ctime>

#include "ftp_client/parse/feature_list.h"
#include "ftp_client/ftp/ftp_internet_calls.h"

namespace ftp_client::ftp {

using namespace layer;
using namespace parse;

// Serves directory entries one call at a time while the server is still sending them.
// FindFirstEntry has StartListing pick between a single MLST answer and a streamed MLSD or LIST,
// then NextListed hands out the first entry; FindNextEntry goes on from the state kept in Find. A
// streamed listing holds the connection through its transfer field until the final reply is read,
// the listing fails or EndListing gives it up. Offers chooses the form from the FEAT reply kept
// per connection, where a refused FEAT is stored as empty text and not asked again.
bool FtpInternetCalls::Offers(Connection& connection, const std::string& feature) {
  if (!connection.features) {
    const FtpReply reply = connection.session->Command("FEAT");
    connection.features = reply.Completion() ? reply.text : std::string();
  }
  return FeatureListOffers(*connection.features, feature);
}

void FtpInternetCalls::StartListing(Connection& connection, const std::string& pattern, Find& find) {
  const auto slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  if (name.empty() || name == "*.*") name.assign(1, '*');
  const bool wildcards = name.find_first_of("*?") != std::string::npos;
  find.machine = Offers(connection, "MLST");
  if (find.machine && !wildcards) {
    // One command whatever the size of the folder.
    const FtpReply reply = connection.session->Command("MLST " + pattern);
    // Neither single nor streaming is set here, so NextListed goes straight to its closing throw
    // and the caller sees "no more files", not a server error.
    if (reply.status == 550) return;
    if (!reply.Completion()) throw InternetFailure(kErrorExtendedError, "MLST");
    FindData entry;
    if (ParseMlstReply(reply.text, entry)) {
      // The entry carries the name asked for, whatever form of path the server put in its reply.
      entry.cFileName = name;
      find.single = std::move(entry);
    }
    return;
  }
  find.pattern = std::make_unique<NamePattern>(name);
  find.parser = ListParser(std::time(nullptr));
  find.receiveSize = kFirstListingBlock;
  find.data = connection.session->OpenDataConnection(
      connection.passive, std::string(find.machine ? "MLSD" : "LIST") + (folder.empty() ? "" : " " + folder));
  find.streaming = true;
}

bool FtpInternetCalls::TakeListed(Find& find, std::string_view line, FindData& entry) const {
  const bool parsed = find.machine ? ParseMlsxLine(line, entry) : find.parser.Parse(line, entry);
  return parsed && entry.cFileName != "." && entry.cFileName != ".." && find.pattern->Matches(entry.cFileName);
}

// Ends a listing and frees its connection. Unless the data had already ended, the server still
// owes a reply for the broken transfer; it is taken here so that the next command does not read it
// as its own answer.
void FtpInternetCalls::EndListing(Find& find) {
  find.streaming = false;
  find.data->Close();
  if (Object* parent = handles_.Lookup(find.connection)) {
    if (auto* connection = std::get_if<Connection>(&parent->value)) {
      connection->transfer = NetHandle::Null;
      if (!find.endOfData) connection->session->ReplyAfterBrokenTransfer();
    }
  }
}

void FtpInternetCalls::NextListed(Find& find, FindData& entry) {
  if (find.single) {
    entry = std::move(*find.single);
    find.single.reset();
    return;
  }
  while (find.streaming) {
    std::string_view line;
    const LineSplitter::Result result = find.lines.Next(line);
    if (result == LineSplitter::Result::Line) {
      // Lines already received are used up before the network is asked for more.
      if (TakeListed(find, line, entry)) return;
      continue;
    }
    if (result == LineSplitter::Result::TooLong) {
      EndListing(find);
      throw InternetFailure(kErrorListingLineTooLong, "listing line too long");
    }
    Connection& connection = handles_.Get<Connection>(find.connection);
    if (find.endOfData) {
      // A last line without a line end still counts. If it is an entry it is returned first, and
      // the final reply waits for the next call.
      const bool last = find.lines.Rest(line) && TakeListed(find, line, entry);
      if (last) return;
      find.streaming = false;
      // Freed before the reply is read, so a refusal or a timeout does not leave the connection
      // marked busy.
      connection.transfer = NetHandle::Null;
      if (!connection.session->FinalReply().Completion()) {
        throw InternetFailure(kErrorExtendedError, "listing refused");
      }
      break;
    }
    std::size_t n = 0;
    try {
      GuardTransfer(connection, *find.data, [&] {
        n = find.data->ReceiveSome(find.lines.Room(find.receiveSize), find.receiveSize,
                                   connection.session->DataWaitEnd());
      });
    } catch (...) {
      find.streaming = false;
      connection.transfer = NetHandle::Null;
      throw;
    }
    find.lines.Commit(n);
    if (n == 0) {
      find.endOfData = true;
      find.data->EndInGoodOrder(connection.session->DataWaitEnd());
      find.data->Close();
    } else if (n == find.receiveSize && find.receiveSize < kCopyBlock) {
      // With full blocks the size goes 16, 32, 64 KiB and stays there; a block that comes back
      // partly filled leaves it unchanged.
      find.receiveSize *= 2;
    }
  }
  throw InternetFailure(kErrorNoMoreFiles, "end of listing");
}

NetHandle FtpInternetCalls::FindFirstEntry(NetHandle connectionHandle, const std::string& pattern,
                                           FindData& entry, std::uint32_t /*flags*/) {
  return record_.CallForHandle([&] {
    Connection& connection = FreeConnection(connectionHandle);
    RequireSafe(pattern);
    return handles_.FindFirst<Find>(
        connectionHandle,
        [&](NetHandle handle, Find& find) {
          StartListing(connection, pattern, find);
          // Must come before NextListed, which may reach the end of a short listing and clear this
          // field; set afterwards, it would mark a finished listing as still under way.
          if (find.streaming) connection.transfer = handle;
          NextListed(find, entry);
        },
        [this](NetHandle handle) { CloseObject(handle); });
  });
}

bool FtpInternetCalls::FindNextEntry(NetHandle findHandle, FindData& entry) {
  return record_.Call([&] { NextListed(handles_.Get<Find>(findHandle), entry); });
}

}  // namespace ftp_client::ftp
