/*
 * Declares an FTP client whose open things are entries in one private table, reached through
 * numeric handles. Each entry names its parent, which lets closing a root or connection take
 * everything below it along. A connection owns its control session and notes the file open on it,
 * while a file refers back to its connection by handle. Nothing here locks, so one object must not
 * be used from two threads at once.
 */
#pragma once
// The Internet-calls layer over Poco: a table of handles (root, connection, remote file,
// find), each failure turned into an error code in one place.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ftp_client/ftp_control_session.h"
#include "ftp_client/internet_calls.h"

class PocoInternetCalls : public InternetCalls {
 public:
  explicit PocoInternetCalls(const InternetTimeouts& timeouts = kDefaultInternetTimeouts);
  ~PocoInternetCalls() override;

  bool CheckNetwork() override;
  NetHandle OpenRoot(const std::string& agent) override;
  NetHandle Connect(NetHandle root, const std::string& server, std::uint16_t port,
                         const std::string& user, const std::string& password,
                         std::uint32_t flags) override;
  bool CloseHandle(NetHandle handle) override;
  std::uint32_t LastErrorCode() override { return lastError_; }
  std::string LastResponseText() override { return lastResponse_; }
  std::string ErrorMessageText(std::uint32_t code) override;
  NetHandle OpenFile(NetHandle connection, const std::string& name, std::uint32_t access,
                          std::uint32_t flags) override;
  bool WriteFile(NetHandle file, const char* data, std::uint32_t size,
                 std::uint32_t& written) override;
  bool ReadFile(NetHandle file, char* buffer, std::uint32_t size, std::uint32_t& read) override;
  bool PutFile(NetHandle connection, const std::string& localFile,
               const std::string& remoteFile, std::uint32_t flags) override;
  bool GetFile(NetHandle connection, const std::string& remoteFile,
               const std::string& localFile, bool failIfExists, std::uint32_t attributes,
               std::uint32_t flags) override;
  bool RenameFile(NetHandle connection, const std::string& existing,
                  const std::string& newName) override;
  bool CreateDirectory(NetHandle connection, const std::string& directory) override;
  bool RemoveDirectory(NetHandle connection, const std::string& directory) override;
  bool DeleteFile(NetHandle connection, const std::string& file) override;
  bool GetCurrentDirectory(NetHandle connection, std::string& directory) override;
  bool SetCurrentDirectory(NetHandle connection, const std::string& directory) override;
  NetHandle FindFirstFile(NetHandle connection, const std::string& pattern,
                               FindData& entry, std::uint32_t flags) override;
  bool FindNextFile(NetHandle find, FindData& entry) override;

 private:
  struct Root {};
  struct Connection {
    // Set before a connection enters the table, so code that gets one by handle uses it without a
    // null check.
    std::unique_ptr<FtpControlSession> session;
    bool passive = false;
    // Null when the connection is free; otherwise FreeConnection refuses it. Set by OpenFile,
    // cleared by CloseHandle.
    NetHandle openFile = NetHandle::Null;
    // No value means not asked yet; an empty text means that the server refused.
    std::optional<std::string> features;  // the FEAT reply, asked once
  };
  struct RemoteFile {
    // Set only for files opened through OpenFile; transfers done within one call leave it unset
    // and do not use it.
    NetHandle connection;
    Poco::Net::StreamSocket data;
    bool writing = false;
    bool endOfData = false;
    // Received but not yet read: small reads must not cost a system call each.
    std::vector<char> buffer;
    // The unread bytes are those from begin up to end; when both are equal the buffer is used up
    // and ReadFile receives again.
    std::size_t begin = 0;
    std::size_t end = 0;
  };
  struct Find {
    std::vector<FindData> entries;
    // Index of the entry to return next; equal to the number of entries once all were given out.
    std::size_t next = 0;
  };
  struct Object {
    NetHandle parent;
    // The type held is the handle's kind, which Get checks on each use.
    std::variant<Root, Connection, RemoteFile, Find> value;
  };

  // Both templates are defined in the .cpp file, so they can be used only there.
  template <class Body>
  bool Call(Body&& body);
  template <class Body>
  NetHandle CallForHandle(Body&& body);

  NetHandle Add(NetHandle parent, decltype(Object::value) value);
  template <class T>
  T& Get(NetHandle handle);
  // A connection that is free for a command (no remote file open on it).
  Connection& FreeConnection(NetHandle handle);
  // Sends one command that must succeed with a completion reply (or intermediate, if allowed).
  FtpReply Expect(Connection& connection, const std::string& command, bool intermediateOk = false);
  // Ends the data connection and returns whether the server confirmed the transfer; to be called
  // once per transfer.
  bool FinishTransfer(Connection& connection, RemoteFile& file);
  void CloseObject(NetHandle handle);
  bool Offers(Connection& connection, const std::string& feature);
  std::vector<std::string> ReadListing(Connection& connection, const std::string& command);
  // May run FEAT first, then one listing command.
  std::vector<FindData> ListMatching(Connection& connection, const std::string& pattern);

  InternetTimeouts timeouts_;
  // Ordered map on purpose of use: references and iterators to an entry stay valid while others
  // come and go.
  std::map<std::uintptr_t, Object> objects_;
  std::uintptr_t nextHandle_ = 1;
  std::uint32_t lastError_ = 0;
  std::string lastResponse_;
};
