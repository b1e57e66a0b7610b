#include "core/records/repair_index.hpp"

#include "base/json/record_reader.hpp"

namespace launcher::json {

template <>
struct RecordShape<RepairFile> {
  static constexpr std::string_view name = "RepairFile";
  static constexpr auto members =
      std::make_tuple(required("path", &RepairFile::path), required("sha256", &RepairFile::sha256),
                      optional("size", &RepairFile::size), required("url", &RepairFile::url));
};

template <>
struct RecordShape<RepairIndex> {
  static constexpr std::string_view name = "RepairIndex";
  static constexpr auto members = std::make_tuple(
      required("schemaVersion", &RepairIndex::schemaVersion),
      required("gameVersion", &RepairIndex::gameVersion), empty_list("files", &RepairIndex::files));
};

}  // namespace launcher::json

namespace launcher {

Result<RepairIndex, JsonError> parse_repair_index(std::string_view text) {
  return json::parse_record_document<RepairIndex>(text);
}

}  // namespace launcher
