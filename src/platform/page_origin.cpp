#include "platform/page_origin.hpp"

namespace launcher::platform {

bool is_local_uri(std::string_view uri, std::span<const std::string> origins) {
  for (const std::string& origin : origins) {
    if (origin.empty() || !uri.starts_with(origin))
      continue;
    const std::string_view rest = uri.substr(origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#')
      return true;
  }
  return false;
}

}  // namespace launcher::platform
