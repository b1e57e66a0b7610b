#include "support/tls_test_server.hpp"

#ifdef _WIN32
#include <windows.h>

#include <wincrypt.h>

#include <mutex>
#include <stdexcept>
#endif

namespace launcher::test {

#ifdef _WIN32
namespace {

// The test root's entry in the user's root store, there while a
// TestRootTrust lives (counted, so that nested ones share it). The store is
// the registry's, written when its handle closes.
std::mutex trust_mutex;
std::size_t trust_holders = 0;

HCERTSTORE open_user_roots() {
  return CertOpenStore(CERT_STORE_PROV_SYSTEM_REGISTRY_W, 0, 0, CERT_SYSTEM_STORE_CURRENT_USER,
                       L"Root");
}

}  // namespace

TestRootTrust::TestRootTrust() {
  std::lock_guard lock(trust_mutex);
  if (trust_holders == 0) {
    const std::string der = test_root_der();
    HCERTSTORE store = open_user_roots();
    const bool added = store != nullptr &&
                       CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING,
                                                        reinterpret_cast<const BYTE*>(der.data()),
                                                        static_cast<DWORD>(der.size()),
                                                        CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
    if (store != nullptr)
      CertCloseStore(store, 0);
    if (!added)
      throw std::runtime_error("the test root could not be added to the root store");
  }
  ++trust_holders;
  arranged_ = true;
}

TestRootTrust::~TestRootTrust() {
  std::lock_guard lock(trust_mutex);
  if (--trust_holders != 0)
    return;
  const std::string der = test_root_der();
  PCCERT_CONTEXT root = CertCreateCertificateContext(
      X509_ASN_ENCODING, reinterpret_cast<const BYTE*>(der.data()), static_cast<DWORD>(der.size()));
  HCERTSTORE store = open_user_roots();
  if (root != nullptr && store != nullptr) {
    // Deleting frees the context it is given.
    if (PCCERT_CONTEXT entry = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0,
                                                          CERT_FIND_EXISTING, root, nullptr))
      CertDeleteCertificateFromStore(entry);
  }
  if (store != nullptr)
    CertCloseStore(store, 0);
  if (root != nullptr)
    CertFreeCertificateContext(root);
}
#else
TestRootTrust::TestRootTrust() = default;
TestRootTrust::~TestRootTrust() = default;
#endif

}  // namespace launcher::test
