#include "core/records/launcher_status.hpp"

#include "base/json/record_writer.hpp"

namespace launcher::json {

template <>
struct RecordShape<LauncherStatus> {
  static constexpr std::string_view name = "LauncherStatus";
  static constexpr auto members = std::make_tuple(
      required("baseDir", &LauncherStatus::baseDir), required("gameDir", &LauncherStatus::gameDir),
      required("gameExecutable", &LauncherStatus::gameExecutable),
      optional("installedVersion", &LauncherStatus::installedVersion),
      required("gameExists", &LauncherStatus::gameExists), required("busy", &LauncherStatus::busy),
      required("manifestUrl", &LauncherStatus::manifestUrl));
};

}  // namespace launcher::json

namespace launcher {

std::string launcher_status_json(const LauncherStatus& status) {
  return json::record_compact_text(status);
}

}  // namespace launcher
