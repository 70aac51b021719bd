#pragma once
// The conversions between an Endpoint and the system's socket addresses, written once for
// both seams: the structures, their fields and the calls are the same on both platforms; only
// their headers and the type of an address's length differ. A seam includes this after its
// system's socket headers and gives its length type (socklen_t, or int on Windows) as Length.
#include <cstring>

#include "ftp_client/net/sockets.h"

namespace ftp_client::net {

inline Endpoint FromSocketAddress(const sockaddr* address) {
  Endpoint endpoint;
  if (address->sa_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
    std::memcpy(endpoint.address.data(), &v6->sin6_addr, 16);
    endpoint.length = 16;
    endpoint.scope = v6->sin6_scope_id;
    endpoint.port = ntohs(v6->sin6_port);
  } else if (address->sa_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
    std::memcpy(endpoint.address.data(), &v4->sin_addr, 4);
    endpoint.length = 4;
    endpoint.port = ntohs(v4->sin_port);
  }
  return endpoint;
}

template <class Length>
Length ToSocketAddress(const Endpoint& endpoint, sockaddr_storage& storage) {
  storage = {};
  if (endpoint.IsV6()) {
    auto* v6 = reinterpret_cast<sockaddr_in6*>(&storage);
    v6->sin6_family = AF_INET6;
    std::memcpy(&v6->sin6_addr, endpoint.address.data(), 16);
    v6->sin6_scope_id = endpoint.scope;
    v6->sin6_port = htons(endpoint.port);
    return sizeof *v6;
  }
  auto* v4 = reinterpret_cast<sockaddr_in*>(&storage);
  v4->sin_family = AF_INET;
  std::memcpy(&v4->sin_addr, endpoint.address.data(), 4);
  v4->sin_port = htons(endpoint.port);
  return sizeof *v4;
}

// A socket's own address (getsockname) or its peer's (getpeername); an empty Endpoint when
// the system will not say.
template <class Length, class Native>
Endpoint NamedEndpoint(Native socket, bool peer) {
  sockaddr_storage storage{};
  Length length = sizeof storage;
  auto* address = reinterpret_cast<sockaddr*>(&storage);
  if ((peer ? getpeername(socket, address, &length) : getsockname(socket, address, &length)) != 0) return {};
  return FromSocketAddress(address);
}

}  // namespace ftp_client::net
