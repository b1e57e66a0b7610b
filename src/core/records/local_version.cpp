#include "core/records/local_version.hpp"

#include "base/json/record_reader.hpp"
#include "base/json/record_writer.hpp"

namespace launcher::json {

template <>
struct RecordShape<LocalVersion> {
  static constexpr std::string_view name = "LocalVersion";
  static constexpr auto members =
      std::make_tuple(required("installedVersion", &LocalVersion::installedVersion),
                      optional("baseVersion", &LocalVersion::baseVersion),
                      required("lastUpdateAt", &LocalVersion::lastUpdateAt),
                      required("installedByLauncher", &LocalVersion::installedByLauncher));
};

}  // namespace launcher::json

namespace launcher {

Result<LocalVersion, JsonError> parse_local_version(std::string_view text) {
  return json::parse_record_document<LocalVersion>(text);
}

std::string local_version_file_text(const LocalVersion& record) {
  return json::record_pretty_text(record);
}

std::string local_version_reply_json(const LocalVersion& record) {
  return json::record_compact_text(record);
}

}  // namespace launcher
