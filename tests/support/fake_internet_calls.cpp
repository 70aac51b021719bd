#include "support/fake_internet_calls.h"

#include <algorithm>
#include <cstring>
#include <thread>

#include "support/test_files.h"

namespace test_support {

// Looks the bare method name up in failing, whose value becomes the error code. The entry stays,
// so the call keeps failing until the test removes it.
bool FakeInternetCalls::Fails(const std::string& call) {
  const auto found = failing.find(call);
  if (found == failing.end()) return false;
  lastError_ = found->second;
  return true;
}

// Compares by prefix: "OpenFile" also counts the "OpenFileAt" calls, while "OpenFile " with its
// space does not.
int FakeInternetCalls::Count(const std::string& prefix) const {
  return static_cast<int>(std::count_if(calls.begin(), calls.end(), [&](const std::string& c) {
    return c.rfind(prefix, 0) == 0;
  }));
}

bool FakeInternetCalls::CheckNetwork() {
  // Recorded before the outcome is known, so calls lists failed attempts too.
  calls.push_back("CheckNetwork");
  if (!network) lastError_ = kErrorDisconnected;
  return network;
}

NetHandle FakeInternetCalls::OpenRoot(const std::string& agent) {
  calls.push_back("OpenRoot " + agent);
  return Fails("OpenRoot") ? NetHandle::Null : NewHandle();
}

NetHandle FakeInternetCalls::Connect(NetHandle root, const std::string& server, std::uint16_t port,
                                     const std::string& user, const std::string& /*password*/,
                                     std::uint32_t flags) {
  calls.push_back("Connect " + server + " " + std::to_string(port) + " " + user + " " +
                  std::to_string(flags));
  connectDeadlines.push_back(deadline);
  if (root == NetHandle::Null) {
    lastError_ = kErrorInvalidHandle;
    return NetHandle::Null;
  }
  std::this_thread::sleep_for(connectDelay);
  if (failConnectAfter >= 0 && ++connects_ > failConnectAfter) {
    lastError_ = kErrorCannotConnect;
    return NetHandle::Null;
  }
  return Fails("Connect") ? NetHandle::Null : NewHandle();
}

bool FakeInternetCalls::CloseHandle(NetHandle handle) {
  calls.push_back("CloseHandle " + std::to_string(static_cast<std::uintptr_t>(handle)));
  return !Fails("CloseHandle");
}

NetHandle FakeInternetCalls::OpenFile(NetHandle, const std::string& name, std::uint32_t access,
                                      std::uint32_t flags) {
  calls.push_back("OpenFile " + name + " " + (access == kGenericWrite ? "write" : "read"));
  // The flags are kept apart from the text in calls, in the order of the opens and transfers that
  // carry them.
  flagsSeen.push_back(flags);
  // Leaves before the file is emptied, so a failed open keeps the old remote content.
  if (Fails("OpenFile")) return NetHandle::Null;
  openName_ = name;
  readAt_ = 0;
  // Opening for writing creates the file or empties it, so the writes that follow build it from
  // the start.
  if (access == kGenericWrite) remoteFiles[name].clear();
  return NewHandle();
}

NetHandle FakeInternetCalls::OpenFileAt(NetHandle, const std::string& name, std::uint64_t offset, std::uint32_t flags) {
  calls.push_back("OpenFileAt " + name + " " + std::to_string(offset));
  flagsSeen.push_back(flags);
  if (Fails("OpenFileAt")) return NetHandle::Null;
  openName_ = name;
  // Cuts the file to the offset, and WriteFile then appends there. A 1000-byte file opened at 600
  // keeps 600 bytes; opened at 1500 it stays at 1000, as it is never padded. An unknown name
  // starts as an empty file.
  remoteFiles[name].resize(std::min<std::size_t>(remoteFiles[name].size(), offset));
  return NewHandle();
}

// The bytes written so far stay in remoteFiles, like the partial file a cut upload leaves behind.
bool FakeInternetCalls::AbortTransfer(NetHandle handle) {
  calls.push_back("AbortTransfer " + std::to_string(static_cast<std::uintptr_t>(handle)));
  return !Fails("AbortTransfer");
}

bool FakeInternetCalls::WriteFile(NetHandle, const char* data, std::uint32_t size, std::uint32_t& written) {
  calls.push_back("WriteFile " + std::to_string(size));
  // Equality makes just that one write fail; a later one passes. The failed block is not stored
  // and written is not set.
  if (++writes_ == failWriteNumber) {
    lastError_ = kErrorConnectionAborted;
    return false;
  }
  remoteFiles[openName_].append(data, size);
  written = size;
  return true;
}

bool FakeInternetCalls::ReadFile(NetHandle, char* buffer, std::uint32_t size, std::uint32_t& read) {
  calls.push_back("ReadFile " + std::to_string(size));
  // As with writes, only the read with this number fails, counted over all files.
  if (++reads_ == failReadNumber) {
    lastError_ = kErrorConnectionAborted;
    return false;
  }
  const std::string& content = remoteFiles[openName_];
  // The inner min keeps the subtraction from wrapping if the file became shorter than readAt_.
  // With 1000 bytes, readAt_ at 900 and size 400, the result is 100; the next read gives 0 and
  // still returns true, which marks the end of the file.
  read = static_cast<std::uint32_t>(std::min<std::size_t>(size, content.size() - std::min(readAt_, content.size())));
  std::memcpy(buffer, content.data() + readAt_, read);
  readAt_ += read;
  return true;
}

bool FakeInternetCalls::PutFile(NetHandle, const std::string& localFile, const std::string& remoteFile,
                                std::uint32_t flags) {
  calls.push_back("PutFile " + localFile + " " + remoteFile);
  flagsSeen.push_back(flags);
  if (Fails("PutFile")) return false;
  // The local file is really read from disk, and its content replaces any remote file of that
  // name.
  remoteFiles[remoteFile] = ReadWholeFile(localFile);
  return true;
}

bool FakeInternetCalls::GetFile(NetHandle, const std::string& remoteFile, const std::string& localFile,
                                bool, std::uint32_t, std::uint32_t flags) {
  calls.push_back("GetFile " + remoteFile + " " + localFile);
  flagsSeen.push_back(flags);
  if (Fails("GetFile")) return false;
  // A remote name that doesn't exist is not an error here: it yields an empty local file.
  WriteWholeFile(localFile, remoteFiles[remoteFile]);
  return true;
}

bool FakeInternetCalls::RemoteFileSize(NetHandle, const std::string& name, std::uint64_t& size) {
  calls.push_back("RemoteFileSize " + name);
  if (Fails("RemoteFileSize")) return false;
  // An exact name in reportedSizes wins. Only without one does the loop try the entries that start
  // with '*', taking the first whose remainder ends the name: "*.csv" matches "a.csv".
  auto reported = reportedSizes.find(name);
  for (auto i = reportedSizes.begin(); i != reportedSizes.end() && reported == reportedSizes.end(); ++i) {
    if (i->first.front() == '*' && name.ends_with(i->first.substr(1))) reported = i;
  }
  const auto file = remoteFiles.find(name);
  if (reported == reportedSizes.end() && file == remoteFiles.end()) {
    lastError_ = kErrorExtendedError;
    return false;
  }
  // A reported size goes before the real one, so a test can have the server state a size that
  // differs from what was stored, or one for a file that isn't there.
  size = reported != reportedSizes.end() ? reported->second : file->second.size();
  return true;
}

bool FakeInternetCalls::RenameFile(NetHandle, const std::string& existing, const std::string& newName) {
  calls.push_back("RenameFile " + existing + " " + newName);
  if (Fails("RenameFile")) return false;
  // Refused either because the target exists and renameNeverReplaces is set, or because the test's
  // own refuseRename says so; an empty refuseRename is skipped.
  if ((renameNeverReplaces && remoteFiles.count(newName) > 0) || (refuseRename && refuseRename(existing, newName))) {
    lastError_ = kErrorExtendedError;
    return false;
  }
  const auto file = remoteFiles.find(existing);
  if (file != remoteFiles.end()) {
    // The bytes are copied before the erase, which makes the iterator invalid. Erasing before
    // storing also lets a file renamed to its own name survive. A missing source changes nothing
    // and still reports success.
    const std::string bytes = file->second;
    remoteFiles.erase(file);
    remoteFiles[newName] = bytes;
  }
  return true;
}

// Folders are only recorded, not stored, so creating the same one twice succeeds both times.
bool FakeInternetCalls::CreateFolder(NetHandle, const std::string& directory) {
  calls.push_back("CreateFolder " + directory);
  return !Fails("CreateFolder");
}

bool FakeInternetCalls::RemoveFolder(NetHandle, const std::string& directory) {
  calls.push_back("RemoveFolder " + directory);
  return !Fails("RemoveFolder");
}

bool FakeInternetCalls::DeleteRemoteFile(NetHandle, const std::string& file) {
  calls.push_back("DeleteRemoteFile " + file);
  if (Fails("DeleteRemoteFile")) return false;
  // Erasing a name that isn't there does nothing, so deleting a missing file succeeds.
  remoteFiles.erase(file);
  return true;
}

bool FakeInternetCalls::GetCurrentFolder(NetHandle, std::string& directory) {
  calls.push_back("GetCurrentFolder");
  if (Fails("GetCurrentFolder")) return false;
  // Gives what the test put in currentDirectory; SetCurrentFolder below does not change it.
  directory = currentDirectory;
  return true;
}

bool FakeInternetCalls::SetCurrentFolder(NetHandle, const std::string& directory) {
  calls.push_back("SetCurrentFolder " + directory);
  return !Fails("SetCurrentFolder");
}

NetHandle FakeInternetCalls::FindFirstEntry(NetHandle, const std::string& pattern, FindData& entry,
                                           std::uint32_t) {
  // The pattern is recorded but not applied: the caller gets the whole of listing, whatever it
  // asked for.
  calls.push_back("FindFirstEntry " + pattern);
  if (Fails("FindFirstEntry")) return NetHandle::Null;
  // An empty folder gives Null with the no-more-files code, so callers must look at the code to
  // tell it from a real failure.
  if (listing.empty()) {
    lastError_ = kErrorNoMoreFiles;
    return NetHandle::Null;
  }
  entry = listing[0];
  // Entry 0 has just been handed out, so FindNextEntry goes on from 1.
  findAt_ = 1;
  return NewHandle();
}

bool FakeInternetCalls::FindNextEntry(NetHandle, FindData& entry) {
  calls.push_back("FindNextEntry");
  // The end is checked before the failure the test asked for, so that failure shows only while
  // entries remain. With a single entry, the first call here already reports the end.
  if (findAt_ >= listing.size()) {
    lastError_ = kErrorNoMoreFiles;
    return false;
  }
  if (Fails("FindNextEntry")) return false;
  entry = listing[findAt_++];
  return true;
}

}  // namespace test_support
