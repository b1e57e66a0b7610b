#include "core/records/launcher_status.hpp"

#include "core/json/writer.hpp"

namespace launcher {

std::string launcher_status_json(const LauncherStatus&) {
  return "{}";
}

}  // namespace launcher
