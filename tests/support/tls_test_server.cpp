#include "support/tls_test_server.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "support/http_test_server.hpp"
#include "support/loopback_socket.hpp"

namespace launcher::test {
namespace {

using namespace std::chrono_literals;

constexpr long kHour = 3600;
constexpr long kDay = 24 * kHour;

void add_extension(X509* certificate, X509* issuer, int nid, const char* value) {
  X509V3_CTX context;
  X509V3_set_ctx_nodb(&context);
  X509V3_set_ctx(&context, issuer, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value);
  if (extension == nullptr || X509_add_ext(certificate, extension, -1) != 1)
    throw std::runtime_error(std::string("certificate extension failed: ") + value);
  X509_EXTENSION_free(extension);
}

struct Identity {
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
};

// A certificate for key, valid from not_before to not_after seconds from now,
// signed by issuer (by itself when issuer has no certificate yet).
X509* make_certificate(EVP_PKEY* key, const char* common_name, const char* alt_name,
                       long not_before, long not_after, bool authority, const Identity& issuer) {
  static std::atomic<long> serial{1};
  X509* certificate = X509_new();
  if (certificate == nullptr)
    throw std::runtime_error("X509_new failed");
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), serial++);
  X509_gmtime_adj(X509_getm_notBefore(certificate), not_before);
  X509_gmtime_adj(X509_getm_notAfter(certificate), not_after);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>(common_name), -1, -1, 0);
  X509* issuer_certificate = issuer.certificate != nullptr ? issuer.certificate : certificate;
  EVP_PKEY* issuer_key = issuer.key != nullptr ? issuer.key : key;
  X509_set_issuer_name(certificate, X509_get_subject_name(issuer_certificate));
  add_extension(certificate, issuer_certificate, NID_subject_key_identifier, "hash");
  if (authority) {
    add_extension(certificate, issuer_certificate, NID_basic_constraints, "critical,CA:TRUE");
    add_extension(certificate, issuer_certificate, NID_key_usage, "critical,keyCertSign,cRLSign");
  } else {
    add_extension(certificate, issuer_certificate, NID_basic_constraints, "critical,CA:FALSE");
    add_extension(certificate, issuer_certificate, NID_key_usage, "critical,digitalSignature");
    add_extension(certificate, issuer_certificate, NID_subject_alt_name, alt_name);
  }
  if (issuer.certificate != nullptr)
    add_extension(certificate, issuer_certificate, NID_authority_key_identifier, "keyid");
  // Windows reads a root into a TLS client's trust only when it is meant
  // for servers.
  add_extension(certificate, issuer_certificate, NID_ext_key_usage, "serverAuth");
  if (X509_sign(certificate, issuer_key, EVP_sha256()) <= 0)
    throw std::runtime_error("X509_sign failed");
  return certificate;
}

EVP_PKEY* fresh_key() {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  if (key == nullptr)
    throw std::runtime_error("key generation failed");
  return key;
}

// The test root, made once per process; its key never leaves it.
const Identity& test_root() {
  static const Identity root = [] {
    Identity made;
    made.key = fresh_key();
    made.certificate =
        make_certificate(made.key, "Skarnhold Test Root", nullptr, -7 * kDay, 7 * kDay, true, {});
    return made;
  }();
  return root;
}

Identity server_identity(TestCertificate kind) {
  Identity server;
  server.key = fresh_key();
  switch (kind) {
    case TestCertificate::Trusted:
      server.certificate = make_certificate(server.key, "127.0.0.1", "IP:127.0.0.1", -kHour, kDay,
                                            false, test_root());
      break;
    case TestCertificate::SelfSigned:
      server.certificate =
          make_certificate(server.key, "127.0.0.1", "IP:127.0.0.1", -kHour, kDay, false, {});
      break;
    case TestCertificate::OtherHost:
      server.certificate = make_certificate(server.key, "content.example", "DNS:content.example",
                                            -kHour, kDay, false, test_root());
      break;
    case TestCertificate::Expired:
      server.certificate = make_certificate(server.key, "127.0.0.1", "IP:127.0.0.1", -2 * kDay,
                                            -kDay, false, test_root());
      break;
  }
  return server;
}

bool send_all(loopback::Socket socket, std::string_view bytes) {
  while (!bytes.empty()) {
    const long sent = loopback::send_some(socket, bytes);
    if (sent < 0)
      return false;
    if (sent == 0 && loopback::wait_writable(socket, 5000ms) != loopback::Wait::Ready)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

bool ssl_write_all(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    const int written = SSL_write(ssl, bytes.data(), static_cast<int>(bytes.size()));
    if (written <= 0)
      return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

}  // namespace

struct TlsTestServer::State {
  loopback::Socket listener = loopback::kNoSocket;
  std::uint16_t port = 0;
  std::uint16_t backend_port = 0;
  SSL_CTX* context = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> attempted{0};
  std::atomic<std::size_t> completed{0};
  std::thread acceptor;
  std::mutex mutex;
  std::vector<std::thread> connections;

  void accept_loop() {
    while (!stopping) {
      if (loopback::wait_readable(listener, 20ms) != loopback::Wait::Ready)
        continue;
      const loopback::Socket socket = loopback::accept_connection(listener);
      if (socket == loopback::kNoSocket)
        continue;
      std::lock_guard lock(mutex);
      connections.emplace_back([this, socket] { serve(socket); });
    }
  }

  void serve(loopback::Socket socket) {
    loopback::block_with_timeouts(socket, std::chrono::seconds(5));
    SSL* ssl = SSL_new(context);
    // OpenSSL takes a Winsock SOCKET as its int descriptor too.
    SSL_set_fd(ssl, static_cast<int>(socket));
    ++attempted;
    if (SSL_accept(ssl) == 1) {
      ++completed;
      relay(ssl);
      SSL_shutdown(ssl);
    }
    SSL_free(ssl);
    ERR_clear_error();
    loopback::close_socket(socket);
  }

  // One request (a GET: its head is all of it) to the backend, and its answer,
  // which ends when the backend closes, back to the client.
  void relay(SSL* ssl) {
    std::string request;
    char buffer[16384];
    while (request.find("\r\n\r\n") == std::string::npos && request.size() < 65536) {
      const int read = SSL_read(ssl, buffer, sizeof buffer);
      if (read <= 0)
        return;
      request.append(buffer, static_cast<std::size_t>(read));
    }
    const loopback::Socket backend = loopback::connect_to_loopback(backend_port);
    if (backend == loopback::kNoSocket)
      return;
    loopback::block_with_timeouts(backend, std::chrono::seconds(5));
    if (send_all(backend, request)) {
      for (;;) {
        const long received = loopback::receive_some(backend, buffer, sizeof buffer);
        if (received <= 0 || !ssl_write_all(ssl, std::string_view(buffer, received)))
          break;
      }
    }
    loopback::close_socket(backend);
  }
};

TlsTestServer::TlsTestServer(TestCertificate certificate, const HttpTestServer& backend)
    : state_(std::make_unique<State>()) {
  state_->backend_port = backend.port();
  state_->context = SSL_CTX_new(TLS_server_method());
  if (state_->context == nullptr)
    throw std::runtime_error("SSL_CTX_new failed");
  const Identity identity = server_identity(certificate);
  const bool ok = SSL_CTX_use_certificate(state_->context, identity.certificate) == 1 &&
                  SSL_CTX_use_PrivateKey(state_->context, identity.key) == 1 &&
                  (certificate == TestCertificate::SelfSigned ||
                   SSL_CTX_add1_chain_cert(state_->context, test_root().certificate) == 1);
  X509_free(identity.certificate);
  EVP_PKEY_free(identity.key);
  if (!ok)
    throw std::runtime_error("server certificate failed");

  state_->listener = loopback::listen_on_loopback(16);
  state_->port = loopback::port_of(state_->listener);
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

TlsTestServer::~TlsTestServer() {
  state_->stopping = true;
  state_->acceptor.join();
  for (std::thread& connection : state_->connections)
    connection.join();
  loopback::close_socket(state_->listener);
  SSL_CTX_free(state_->context);
}

std::string TlsTestServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

std::size_t TlsTestServer::handshakes_attempted() const {
  return state_->attempted;
}

std::size_t TlsTestServer::handshakes_completed() const {
  return state_->completed;
}

std::string test_root_der() {
  unsigned char* der = nullptr;
  const int length = i2d_X509(test_root().certificate, &der);
  if (length <= 0)
    throw std::runtime_error("i2d_X509 failed");
  std::string bytes(reinterpret_cast<const char*>(der), static_cast<std::size_t>(length));
  OPENSSL_free(der);
  return bytes;
}

}  // namespace launcher::test
