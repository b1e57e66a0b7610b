#include "core/records/local_version.hpp"

namespace launcher {

Result<LocalVersion, JsonError> parse_local_version(std::string_view) {
  return JsonError{"not implemented", 1, 0, true};
}

std::string local_version_file_text(const LocalVersion&) {
  return "{}";
}
std::string local_version_reply_json(const LocalVersion&) {
  return "{}";
}

}  // namespace launcher
