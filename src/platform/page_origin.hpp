#pragma once
// Which pages are our own: the window backend serves and trusts them, the
// bridge lets them call the launcher's commands.
#include <span>
#include <string>
#include <string_view>

namespace launcher::platform {

// True when uri lies under one of origins: the origin followed by nothing, a
// path, a query or a fragment. "skarnhold://localhost.example/" and
// "skarnhold://localhost:99/" are other origins than "skarnhold://localhost".
bool is_local_uri(std::string_view uri, std::span<const std::string> origins);

}  // namespace launcher::platform
