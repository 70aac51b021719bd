#pragma once
// The open handles of a backend that makes its own: each an object of one of the backend's
// kinds, with the handle it was opened under. A handful are open at a time, the most recent
// the most used. With them, what every such backend does with them alike: closing a handle
// with what hangs under it, and opening a listing.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <utility>
#include <variant>
#include <vector>

#include "ftp_client/layer/internet_calls.h"
#include "ftp_client/layer/internet_error_codes.h"
#include "ftp_client/layer/internet_failure.h"

namespace ftp_client::layer {

template <class... Kinds>
class HandleTable {
 public:
  using Value = std::variant<Kinds...>;
  struct Object {
    std::uintptr_t id = 0;
    NetHandle parent = NetHandle::Null;
    Value value;
  };

  NetHandle Add(NetHandle parent, Value value) {
    auto object = std::make_unique<Object>();
    object->id = next_++;
    object->parent = parent;
    object->value = std::move(value);
    live_.push_back(std::move(object));
    return static_cast<NetHandle>(live_.back()->id);
  }

  // Null when the handle is not open.
  Object* Lookup(NetHandle handle) {
    const auto id = static_cast<std::uintptr_t>(handle);
    for (auto i = live_.rbegin(); i != live_.rend(); ++i) {
      if ((*i)->id == id) return i->get();
    }
    return nullptr;
  }

  // The object of an open handle of kind T; code 6 otherwise.
  template <class T>
  T& Get(NetHandle handle) {
    Object* object = Lookup(handle);
    if (object == nullptr) throw InternetFailure(kErrorInvalidHandle, "invalid handle");
    T* value = std::get_if<T>(&object->value);
    if (value == nullptr) throw InternetFailure(kErrorInvalidHandle, "wrong kind of handle");
    return *value;
  }

  // Drops the object of a handle (its children are the caller's business).
  void Forget(NetHandle handle) {
    const auto id = static_cast<std::uintptr_t>(handle);
    live_.erase(std::remove_if(live_.begin(), live_.end(), [id](const auto& o) { return o->id == id; }), live_.end());
  }

  std::vector<NetHandle> Children(NetHandle parent) const {
    std::vector<NetHandle> children;
    for (const auto& object : live_) {
      if (object->parent == parent) children.push_back(static_cast<NetHandle>(object->id));
    }
    return children;
  }

  // Closes a handle after its children (the connections of a root, the files and listings of
  // a connection): `end(object)` ends each one's work before it is dropped. A handle that is
  // not open is nothing to close.
  template <class End>
  void CloseTree(NetHandle handle, End&& end) {
    if (Lookup(handle) == nullptr) return;
    for (const NetHandle child : Children(handle)) CloseTree(child, end);
    end(*Lookup(handle));
    Forget(handle);
  }

  // CloseHandle's rule: code 6 for a handle that is not open; a remote file (kind File) leaves
  // the table before `finish(file)` takes it, since its close may fail (the server's word on
  // whether the file is whole); any other handle goes with its children (CloseTree).
  template <class File, class Finish, class End>
  void Close(NetHandle handle, Finish&& finish, End&& end) {
    Object* object = Lookup(handle);
    if (object == nullptr) throw InternetFailure(kErrorInvalidHandle, "invalid handle");
    if (File* file = std::get_if<File>(&object->value)) {
      File closing = std::move(*file);
      Forget(handle);
      finish(closing);
      return;
    }
    CloseTree(handle, end);
  }

  // FindFirstEntry's rule: a listing of kind Find under `connection` (its `connection` set),
  // begun by `start(handle, find)`, which also takes its first entry; a listing that fails
  // there is closed at once (`closeTree(handle)`) and the failure goes on.
  template <class Find, class Start, class Closer>
  NetHandle FindFirst(NetHandle connection, Start&& start, Closer&& closeTree) {
    const NetHandle handle = Add(connection, Find{});
    Find& find = Get<Find>(handle);
    find.connection = connection;
    try {
      start(handle, find);
    } catch (...) {
      closeTree(handle);
      throw;
    }
    return handle;
  }

 private:
  std::vector<std::unique_ptr<Object>> live_;
  std::uintptr_t next_ = 1;
};

}  // namespace ftp_client::layer
