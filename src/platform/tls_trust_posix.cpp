#include "platform/tls_trust.hpp"

namespace launcher::platform {

// The system's libcurl already reads the distribution's bundle of trusted
// roots (where update-ca-certificates keeps it).
void use_system_roots(CURL*) {}

}  // namespace launcher::platform
