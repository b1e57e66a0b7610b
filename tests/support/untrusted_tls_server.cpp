#include "support/untrusted_tls_server.hpp"

#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "support/loopback_socket.hpp"

namespace launcher::test {

struct UntrustedTlsServer::State {
  loopback::Socket listener = loopback::kNoSocket;
  std::uint16_t port = 0;
  SSL_CTX* context = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> handshakes{0};
  std::thread acceptor;

  void accept_loop() {
    while (!stopping) {
      if (loopback::wait_readable(listener, std::chrono::milliseconds(20)) != loopback::Wait::Ready)
        continue;
      const loopback::Socket socket = loopback::accept_connection(listener);
      if (socket == loopback::kNoSocket)
        continue;
      loopback::block_with_timeouts(socket, std::chrono::seconds(2));
      SSL* ssl = SSL_new(context);
      // OpenSSL takes a Winsock SOCKET as its int descriptor too.
      SSL_set_fd(ssl, static_cast<int>(socket));
      ++handshakes;
      if (SSL_accept(ssl) == 1)
        SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
      loopback::close_socket(socket);
    }
  }
};

namespace {

// A self-signed certificate for 127.0.0.1 with a fresh P-256 key.
void install_self_signed(SSL_CTX* context) {
  EVP_PKEY* key = EVP_EC_gen("P-256");
  X509* certificate = X509_new();
  if (key == nullptr || certificate == nullptr)
    throw std::runtime_error("key generation failed");
  X509_set_version(certificate, 2);
  ASN1_INTEGER_set(X509_get_serialNumber(certificate), 1);
  X509_gmtime_adj(X509_getm_notBefore(certificate), -3600);
  X509_gmtime_adj(X509_getm_notAfter(certificate), 3600);
  X509_set_pubkey(certificate, key);
  X509_NAME* name = X509_get_subject_name(certificate);
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1, 0);
  X509_set_issuer_name(certificate, name);
  X509V3_CTX extension_context;
  X509V3_set_ctx_nodb(&extension_context);
  X509V3_set_ctx(&extension_context, certificate, certificate, nullptr, nullptr, 0);
  X509_EXTENSION* alt_name =
      X509V3_EXT_conf_nid(nullptr, &extension_context, NID_subject_alt_name, "IP:127.0.0.1");
  if (alt_name != nullptr) {
    X509_add_ext(certificate, alt_name, -1);
    X509_EXTENSION_free(alt_name);
  }
  bool ok = X509_sign(certificate, key, EVP_sha256()) > 0 &&
            SSL_CTX_use_certificate(context, certificate) == 1 &&
            SSL_CTX_use_PrivateKey(context, key) == 1;
  X509_free(certificate);
  EVP_PKEY_free(key);
  if (!ok)
    throw std::runtime_error("self-signed certificate failed");
}

}  // namespace

UntrustedTlsServer::UntrustedTlsServer() : state_(std::make_unique<State>()) {
  state_->context = SSL_CTX_new(TLS_server_method());
  if (state_->context == nullptr)
    throw std::runtime_error("SSL_CTX_new failed");
  install_self_signed(state_->context);

  state_->listener = loopback::listen_on_loopback(16);
  state_->port = loopback::port_of(state_->listener);
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

UntrustedTlsServer::~UntrustedTlsServer() {
  state_->stopping = true;
  state_->acceptor.join();
  loopback::close_socket(state_->listener);
  SSL_CTX_free(state_->context);
}

std::string UntrustedTlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

std::size_t UntrustedTlsServer::handshakes_attempted() const {
  return state_->handshakes;
}

}  // namespace launcher::test
