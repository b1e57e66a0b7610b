#pragma once
// A TLS server on 127.0.0.1 in front of an HttpTestServer: after a handshake
// that succeeds it relays the request to that server and its answer back, so
// a client that accepts the certificate gets the real answer (a document, a
// package) and a test sees the difference. The certificate is of one of a few
// kinds, all but one of which a careful client refuses.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace launcher::test {

class HttpTestServer;

enum class TestCertificate {
  Trusted,     // for 127.0.0.1, current, issued by the test root
  SelfSigned,  // for 127.0.0.1, current, issued by itself
  OtherHost,   // for another host, current, issued by the test root
  Expired,     // for 127.0.0.1, issued by the test root, expired yesterday
};

class TlsTestServer {
 public:
  TlsTestServer(TestCertificate certificate, const HttpTestServer& backend);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // "https://127.0.0.1:{port}" followed by path.
  std::string url(std::string_view path) const;
  std::size_t handshakes_attempted() const;
  // Handshakes the client went through with: it accepted the certificate.
  std::size_t handshakes_completed() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The test root's certificate, DER-encoded: made once per process, its key
// never leaves it.
std::string test_root_der();

// The system trusts the test root while this lives, where a test can arrange
// it: the user's root certificate store on Windows (Wine's prefix under the
// test command), which the Windows build reads. The Linux build's libcurl
// reads only the distribution's bundle, which no test may change for the
// machine: there the test root is trusted only in a test run again by
// rerun_current_test_trusting_test_root, which lays a bundle holding it over
// the system's in a mount namespace of the run's own; elsewhere nothing is
// trusted and arranged() is false.
class TestRootTrust {
 public:
  TestRootTrust();
  ~TestRootTrust();
  TestRootTrust(const TestRootTrust&) = delete;
  TestRootTrust& operator=(const TestRootTrust&) = delete;

  bool arranged() const { return arranged_; }

 private:
  bool arranged_ = false;
  std::string laid_over_;  // the system bundle a copy was mounted over (Linux)
  std::string copy_;       // that copy
};

#ifndef _WIN32
struct TrustingRun {
  bool passed = false;  // the test ran, alone, and passed
  std::string output;   // what the run wrote, for the failure message
};

// Runs the current test of this test program again in a user and mount
// namespace of its own (unshare), where its TestRootTrust lays a bundle that
// holds the test root over the system's. Where namespaces cannot be made the
// run fails, with unshare's reason in the output.
TrustingRun rerun_current_test_trusting_test_root();
#endif

}  // namespace launcher::test
