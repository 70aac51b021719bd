/*
 * Runs the server's side of TLS with OpenSSL working on memory buffers instead of the socket.
 * ServerTls holds the settings and certificate shared by its connections, and Accept makes a
 * ServerTlsStream for each and runs its handshake. In a stream, Fill carries received bytes into
 * OpenSSL and Flush carries what OpenSSL wrote out to the socket, so each step that may write must
 * be followed by a Flush. That split is what lets the bytes be trickled or held together in one
 * send.
 */
#include "support/tls_test_server.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>

#include <stdexcept>
#include <thread>

namespace test_support {

namespace {

// Returns a new key object that holds only the group's parameters, owned by the caller, or null
// when a step fails.
EVP_PKEY* DhGroup(const char* name) {
  EVP_PKEY_CTX* context = EVP_PKEY_CTX_new_from_name(nullptr, "DH", nullptr);
  EVP_PKEY* group = nullptr;
  OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("group", const_cast<char*>(name), 0), OSSL_PARAM_END};
  if (context == nullptr || EVP_PKEY_paramgen_init(context) != 1 || EVP_PKEY_CTX_set_params(context, params) != 1 ||
      EVP_PKEY_paramgen(context, &group) != 1) {
    group = nullptr;
  }
  EVP_PKEY_CTX_free(context);
  return group;
}

}  // namespace

// OpenSSL calls this from within SSL_do_handshake, on the thread that runs Accept. It takes the
// mutex itself, so that thread must not hold it during the handshake.
int HeardServerName(SSL* ssl, int*, void* argument) {
  auto* server = static_cast<ServerTls*>(argument);
  const char* name = SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name);
  std::lock_guard<std::mutex> lock(server->mutex_);
  server->serverName_ = name != nullptr ? name : "";
  return SSL_TLSEXT_ERR_OK;
}

ServerTls::ServerTls(const TestAuthority::Issued& certificate, const Options& options) {
  context_ = SSL_CTX_new(TLS_server_method());
  if (context_ == nullptr || SSL_CTX_use_certificate_chain_file(context_, certificate.certificate.c_str()) != 1 ||
      SSL_CTX_use_PrivateKey_file(context_, certificate.key.c_str(), SSL_FILETYPE_PEM) != 1) {
    throw std::runtime_error("test TLS server: certificate");
  }
  if (options.maxVersion != 0) SSL_CTX_set_max_proto_version(context_, options.maxVersion);
  if (!options.ciphers.empty()) SSL_CTX_set_cipher_list(context_, options.ciphers.c_str());
  if (options.dhBits == 1024) {
    // Automatic choice is turned off so that the group given next is the one used. On success the
    // context takes ownership of it.
    SSL_CTX_set_dh_auto(context_, 0);
    if (SSL_CTX_set0_tmp_dh_pkey(context_, DhGroup("dh_1024_160")) != 1) throw std::runtime_error("test TLS server: DH");
  }
  // Names the sessions of this server, which OpenSSL matches before it resumes one. The size less
  // one leaves out the closing zero: 10 bytes.
  static const unsigned char kContext[] = "zanth-test";
  SSL_CTX_set_session_id_context(context_, kContext, sizeof kContext - 1);
  if (!options.resumption) {
    // Each way to resume is shut separately: sessions kept by the server, tickets up to TLS 1.2,
    // and the tickets TLS 1.3 sends after the handshake.
    SSL_CTX_set_session_cache_mode(context_, SSL_SESS_CACHE_OFF);
    SSL_CTX_set_options(context_, SSL_OP_NO_TICKET);
    SSL_CTX_set_num_tickets(context_, 0);
  }
  SSL_CTX_set_tlsext_servername_callback(context_, HeardServerName);
  // The callback gets this very object, so it must outlive the handshakes made from its context.
  SSL_CTX_set_tlsext_servername_arg(context_, this);
}

ServerTls::~ServerTls() { SSL_CTX_free(context_); }

std::unique_ptr<ServerTlsStream> ServerTls::Accept(TestSocket& socket, std::chrono::milliseconds trickle) {
  {
    // The block ends the lock before the handshake, whose callback takes the same mutex. Clearing
    // keeps an earlier client's name from being reported for this one.
    std::lock_guard<std::mutex> lock(mutex_);
    serverName_.clear();
  }
  auto stream = std::make_unique<ServerTlsStream>(SSL_new(context_), socket);
  if (!stream->Handshake(trickle)) return nullptr;
  return stream;
}

std::string ServerTls::LastServerName() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return serverName_;
}

ServerTlsStream::ServerTlsStream(SSL* ssl, TestSocket& socket) : ssl_(ssl), socket_(socket) {
  // The SSL object takes ownership of both buffers, the first for reading and the second for
  // writing, and SSL_free releases them.
  SSL_set_bio(ssl_, BIO_new(BIO_s_mem()), BIO_new(BIO_s_mem()));
  SSL_set_accept_state(ssl_);
}

ServerTlsStream::~ServerTlsStream() { SSL_free(ssl_); }

bool ServerTlsStream::Flush(std::chrono::milliseconds trickle) {
  BIO* out = SSL_get_wbio(ssl_);
  char block[16384];
  int n = 0;
  while ((n = BIO_read(out, block, sizeof block)) > 0) {
    if (trickle.count() == 0) {
      if (!socket_.SendAll(std::string_view(block, static_cast<std::size_t>(n)))) return false;
      continue;
    }
    // One send and one pause for each byte: 100 bytes at 10 ms take about a second.
    for (int i = 0; i < n; ++i) {
      if (socket_.Send(block + i, 1) <= 0) return false;
      std::this_thread::sleep_for(trickle);
    }
  }
  return true;
}

bool ServerTlsStream::Fill() {
  char block[16384];
  // Waits as long as the socket's receive timeout allows; a timeout counts as the client having
  // gone.
  const int n = socket_.Receive(block, sizeof block);
  if (n <= 0) return false;
  BIO_write(SSL_get_rbio(ssl_), block, n);
  return true;
}

bool ServerTlsStream::Handshake(std::chrono::milliseconds trickle) {
  for (;;) {
    const int result = SSL_do_handshake(ssl_);
    // Flushed before the result is looked at, since a failed handshake may leave an alert to send
    // and a finished one its last messages.
    if (!Flush(trickle)) return false;
    if (result == 1) return true;
    if (SSL_get_error(ssl_, result) != SSL_ERROR_WANT_READ || !Fill()) {
      ERR_clear_error();
      return false;
    }
  }
}

bool ServerTlsStream::Send(const std::string& bytes, std::chrono::milliseconds trickle) {
  // Empty input skips the write and only flushes what is pending.
  if (!bytes.empty() && SSL_write(ssl_, bytes.data(), static_cast<int>(bytes.size())) <= 0) return false;
  return Flush(trickle);
}

std::string ServerTlsStream::Receive() {
  char block[16384];
  for (;;) {
    const int n = SSL_read(ssl_, block, sizeof block);
    if (n > 0) return std::string(block, static_cast<std::size_t>(n));
    // Asked before Flush, while the state is still that of the read. Reading can itself produce
    // bytes to send, such as an answer to a key update, so they go out before waiting for more.
    const int error = SSL_get_error(ssl_, n);
    if (!Flush(std::chrono::milliseconds(0)) || error != SSL_ERROR_WANT_READ || !Fill()) {
      ERR_clear_error();
      return {};
    }
  }
}

std::string ServerTlsStream::ReceiveAll() {
  std::string all;
  for (std::string more; !(more = Receive()).empty();) all += more;
  return all;
}

void ServerTlsStream::Close() {
  // This only puts close_notify into the memory buffer; it must be flushed before Cut ends the
  // sending side.
  SSL_shutdown(ssl_);
  Flush(std::chrono::milliseconds(0));
  Cut();
}

void ServerTlsStream::Cut() {
  // Only sending ends, so what the client still sends can be received.
  socket_.ShutDownSending();
}

bool ServerTlsStream::Renegotiate() {
  // Only marks the renegotiation as wanted; the SSL_do_handshake below writes the request.
  if (SSL_renegotiate(ssl_) != 1) return false;
  SSL_do_handshake(ssl_);
  if (!Flush(std::chrono::milliseconds(0))) return false;
  // The client answers (or refuses) within its next reads of ours.
  Send("");
  // Reading drives the new handshake, as OpenSSL handles the client's messages inside SSL_read.
  // Data that arrives here is dropped.
  Receive();
  return SSL_renegotiate_pending(ssl_) == 0 && SSL_num_renegotiations(ssl_) > 0 && SSL_total_renegotiations(ssl_) > 0;
}

void ServerTlsStream::Flood(PostHandshake record, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  char discarded[16384];
  // Many records per send: the client must never find the socket empty.
  constexpr int kRecordsPerSend = 64;
  while (std::chrono::steady_clock::now() < end) {
    for (int i = 0; i < kRecordsPerSend; ++i) {
      const int asked = record == PostHandshake::KeyUpdate ? SSL_key_update(ssl_, SSL_KEY_UPDATE_REQUESTED)
                                                           : SSL_renegotiate(ssl_);
      // Key updates exist only in TLS 1.3 and renegotiation only up to 1.2, so a kind that does
      // not fit the connection ends the flood at once.
      if (asked != 1) return;
      SSL_do_handshake(ssl_);
      // Errors left in the thread's queue would mislead a later SSL_get_error.
      ERR_clear_error();
    }
    if (!Flush(std::chrono::milliseconds(0))) return;
    // The answers are taken raw from the socket and never reach OpenSSL, so its reading side falls
    // out of step and the stream cannot be read after a flood.
    while (socket_.Readable(std::chrono::milliseconds(0))) {
      if (socket_.Receive(discarded, sizeof discarded) <= 0) return;
    }
  }
}

// The flag is set when a read meets the client's close_notify, so a client that merely dropped the
// connection leaves it clear.
bool ServerTlsStream::PeerEndedInGoodOrder() const { return (SSL_get_shutdown(ssl_) & SSL_RECEIVED_SHUTDOWN) != 0; }

bool ServerTlsStream::Resumed() const { return SSL_session_reused(ssl_) == 1; }

}  // namespace test_support
