// SftpInternetCalls: listings, read from the server's folder entries and their attributes
// (the long text of each entry is never parsed).
#include "ftp_client/parse/list_parser.h"
#include "ftp_client/sftp/remote_path.h"
#include "ftp_client/sftp/sftp_internet_calls.h"

namespace ftp_client::sftp {

using namespace layer;
using namespace parse;

namespace {

// Lists a folder one entry at a time, matching names on this side because SFTP hands out whole
// folders. StartListing splits the pattern and prepares the Find, either with one entry from a
// stat or with an open folder and a matcher. NextListed then serves FindFirstEntry and
// FindNextEntry alike from that Find, and reports the end by throwing kErrorNoMoreFiles.
constexpr std::uint32_t kAttributeFolder = 0x10;
constexpr std::uint32_t kAttributeNormal = 0x80;

// Fields the server sent no flag for keep the defaults of FindData.
FindData EntryOf(const std::string& name, const LIBSSH2_SFTP_ATTRIBUTES& attributes) {
  FindData entry;
  entry.cFileName = name;
  const bool folder = (attributes.flags & LIBSSH2_SFTP_ATTR_PERMISSIONS) != 0 &&
                      LIBSSH2_SFTP_S_ISDIR(attributes.permissions);
  entry.dwFileAttributes = folder ? kAttributeFolder : kAttributeNormal;
  if ((attributes.flags & LIBSSH2_SFTP_ATTR_SIZE) != 0) {
    // The size is split into two 32-bit halves: 5,368,709,120 bytes (0x140000000) gives 0x40000000
    // low and 1 high.
    entry.nFileSizeLow = static_cast<std::uint32_t>(attributes.filesize & 0xFFFFFFFFu);
    entry.nFileSizeHigh = static_cast<std::uint32_t>(attributes.filesize >> 32);
  }
  if ((attributes.flags & LIBSSH2_SFTP_ATTR_ACMODTIME) != 0) {
    // These attributes carry no creation time, so the modification time stands in for it.
    entry.ftCreationTime = entry.ftLastWriteTime = FileTimeFromUnix(static_cast<std::int64_t>(attributes.mtime));
    entry.ftLastAccessTime = FileTimeFromUnix(static_cast<std::int64_t>(attributes.atime));
  }
  return entry;
}

}  // namespace

void SftpInternetCalls::StartListing(Connection& connection, const std::string& pattern, Find& find) {
  const auto slash = pattern.rfind('/');
  const std::string folder = slash == std::string::npos ? "" : (slash == 0 ? "/" : pattern.substr(0, slash));
  std::string name = slash == std::string::npos ? pattern : pattern.substr(slash + 1);
  // "logs/" leaves an empty name and lists the whole folder. "*.*" stands for everything too,
  // including names without a dot such as "README".
  if (name.empty() || name == "*.*") name.assign(1, '*');
  if (name.find_first_of("*?") == std::string::npos) {
    // One request whatever the size of the folder; nothing when there is no such entry.
    LIBSSH2_SFTP_ATTRIBUTES attributes{};
    const std::string path = PathOf(connection, pattern);
    // Await and not Expect, because a missing entry is no failure here: it leaves the Find empty,
    // and NextListed reports the end.
    const int result = connection.ssh->Await(
        [&] {
          return libssh2_sftp_stat_ex(connection.ssh->Sftp(), path.data(), static_cast<unsigned int>(path.size()),
                                      LIBSSH2_SFTP_STAT, &attributes);
        },
        ReplyEnd());
    if (result == 0) {
      find.single = EntryOf(name, attributes);
    } else if (result != LIBSSH2_ERROR_SFTP_PROTOCOL ||
               libssh2_sftp_last_error(connection.ssh->Sftp()) != LIBSSH2_FX_NO_SUCH_FILE) {
      connection.ssh->Fail(result, "stat");
    }
    return;
  }
  find.pattern = std::make_unique<NamePattern>(name);
  find.folder = Open(connection, PathOf(connection, folder.empty() ? "." : folder), 0, 0, LIBSSH2_SFTP_OPENDIR);
}

void SftpInternetCalls::NextListed(Find& find, FindData& entry) {
  if (find.single) {
    entry = std::move(*find.single);
    find.single.reset();
    return;
  }
  if (find.folder != nullptr) {
    Connection& connection = handles_.Get<Connection>(find.connection);
    std::string name(kMaxListingLineBytes, '\0');
    for (;;) {
      LIBSSH2_SFTP_ATTRIBUTES attributes{};
      // The end time is taken anew for each entry, so a long listing may outlast one data timeout.
      // A negative result is an error, 0 the end of the folder, and a positive one the length of
      // the name.
      const int length = connection.ssh->Await(
          [&] { return libssh2_sftp_readdir_ex(find.folder, name.data(), name.size(), nullptr, 0, &attributes); },
          DataEnd());
      if (length < 0) connection.ssh->Fail(length, "readdir");
      if (length == 0) break;
      const std::string found = name.substr(0, static_cast<std::size_t>(length));
      if (found != "." && found != ".." && find.pattern->Matches(found)) {
        entry = EntryOf(found, attributes);
        return;
      }
    }
    CloseSftpHandle(connection, find.folder, ReplyEnd(), false);
    // Cleared so that EndObject does not close the folder again and further calls go straight to
    // the throw below.
    find.folder = nullptr;
  }
  throw InternetFailure(kErrorNoMoreFiles, "end of listing");
}

NetHandle SftpInternetCalls::FindFirstEntry(NetHandle connectionHandle, const std::string& pattern, FindData& entry,
                                            std::uint32_t /*flags*/) {
  // The first entry is fetched before a handle is returned, so a listing with no match fails with
  // kErrorNoMoreFiles.
  return record_.CallForHandle([&] {
    Connection& connection = handles_.Get<Connection>(connectionHandle);
    return handles_.FindFirst<Find>(
        connectionHandle,
        [&](NetHandle, Find& find) {
          StartListing(connection, pattern, find);
          NextListed(find, entry);
        },
        [this](NetHandle handle) { CloseObject(handle); });
  });
}

bool SftpInternetCalls::FindNextEntry(NetHandle findHandle, FindData& entry) {
  return record_.Call([&] { NextListed(handles_.Get<Find>(findHandle), entry); });
}

}  // namespace ftp_client::sftp
