#pragma once
// Which certificate authorities an HTTPS request trusts: the system's own, as
// its other programs do.
#include <curl/curl.h>

namespace launcher::platform {

// Points the request at the system's trusted roots; peer and name checks are
// the HTTP client's.
void use_system_roots(CURL* easy);

}  // namespace launcher::platform
