#include "support/untrusted_tls_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace launcher::test {

struct UntrustedTlsServer::State {
  int listener = -1;
  std::uint16_t port = 0;
  SSL_CTX* context = nullptr;
  std::atomic<bool> stopping{false};
  std::atomic<std::size_t> handshakes{0};
  std::thread acceptor;

  void accept_loop() {
    while (!stopping) {
      pollfd entry{listener, POLLIN, 0};
      if (::poll(&entry, 1, 20) <= 0)
        continue;
      int socket = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
      if (socket < 0)
        continue;
      timeval limit{2, 0};
      ::setsockopt(socket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
      ::setsockopt(socket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
      SSL* ssl = SSL_new(context);
      SSL_set_fd(ssl, socket);
      ++handshakes;
      if (SSL_accept(ssl) == 1)
        SSL_shutdown(ssl);
      SSL_free(ssl);
      ERR_clear_error();
      ::close(socket);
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

  state_->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (state_->listener < 0 ||
      ::bind(state_->listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(state_->listener, 16) != 0) {
    throw std::runtime_error("bind/listen failed");
  }
  socklen_t length = sizeof address;
  ::getsockname(state_->listener, reinterpret_cast<sockaddr*>(&address), &length);
  state_->port = ntohs(address.sin_port);
  state_->acceptor = std::thread([state = state_.get()] { state->accept_loop(); });
}

UntrustedTlsServer::~UntrustedTlsServer() {
  state_->stopping = true;
  state_->acceptor.join();
  ::close(state_->listener);
  SSL_CTX_free(state_->context);
}

std::string UntrustedTlsServer::url(std::string_view path) const {
  return "https://127.0.0.1:" + std::to_string(state_->port) + std::string(path);
}

std::size_t UntrustedTlsServer::handshakes_attempted() const {
  return state_->handshakes;
}

}  // namespace launcher::test
