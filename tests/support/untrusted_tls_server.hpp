#pragma once
// A TLS server on 127.0.0.1 whose certificate, self-signed and made at start,
// no system trusts: it accepts connections, attempts the handshake and closes.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace launcher::test {

class UntrustedTlsServer {
 public:
  UntrustedTlsServer();
  ~UntrustedTlsServer();
  UntrustedTlsServer(const UntrustedTlsServer&) = delete;
  UntrustedTlsServer& operator=(const UntrustedTlsServer&) = delete;

  // "https://127.0.0.1:{port}" followed by path.
  std::string url(std::string_view path) const;
  std::size_t handshakes_attempted() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace launcher::test
