#include "core/records/game_manifest.hpp"

#include "base/json/record_reader.hpp"

namespace launcher::json {

template <>
struct RecordShape<PackageRef> {
  static constexpr std::string_view name = "PackageRef";
  static constexpr auto members = std::make_tuple(
      required("version", &PackageRef::version), required("url", &PackageRef::url),
      required("sha256", &PackageRef::sha256), optional("size", &PackageRef::size),
      optional("extractTo", &PackageRef::extractTo), optional("notes", &PackageRef::notes));
};

template <>
struct RecordShape<RepairIndexRef> {
  static constexpr std::string_view name = "RepairIndexRef";
  static constexpr auto members = std::make_tuple(required("url", &RepairIndexRef::url),
                                                  optional("sha256", &RepairIndexRef::sha256));
};

template <>
struct RecordShape<GameManifest> {
  static constexpr std::string_view name = "GameManifest";
  static constexpr auto members =
      std::make_tuple(required("schemaVersion", &GameManifest::schemaVersion),
                      required("gameVersion", &GameManifest::gameVersion),
                      optional("minimumLauncherVersion", &GameManifest::minimumLauncherVersion),
                      required("baseClient", &GameManifest::baseClient),
                      empty_list("patches", &GameManifest::patches),
                      optional("repairIndex", &GameManifest::repairIndex));
};

}  // namespace launcher::json

namespace launcher {

Result<GameManifest, JsonError> parse_game_manifest(std::string_view text) {
  return json::parse_record_document<GameManifest>(text);
}

}  // namespace launcher
