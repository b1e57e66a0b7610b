#include "platform/tls_trust.hpp"

namespace launcher::platform {

// The Windows certificate store's roots (those group policy deploys
// included), read into OpenSSL for each connection. The library has no bundle
// path of its own: a path compiled in would name a folder on whatever drive
// is current, which any user may be able to create.
void use_system_roots(CURL* easy) {
  curl_easy_setopt(easy, CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
}

}  // namespace launcher::platform
