#include "self_update/update_description.hpp"

#include "base/json/record_reader.hpp"

namespace launcher {
namespace {

struct DescriptionHead {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
};

}  // namespace
}  // namespace launcher

namespace launcher::json {

template <>
struct RecordShape<DescriptionHead> {
  static constexpr std::string_view name = "UpdateDescription";
  static constexpr auto members = std::make_tuple(required("version", &DescriptionHead::version),
                                                  optional("notes", &DescriptionHead::notes),
                                                  optional("pub_date", &DescriptionHead::pub_date));
};

template <>
struct RecordShape<UpdatePackage> {
  static constexpr std::string_view name = "UpdatePackage";
  static constexpr auto members = std::make_tuple(required("url", &UpdatePackage::url),
                                                  required("signature", &UpdatePackage::signature));
};

}  // namespace launcher::json

namespace launcher {

Result<UpdateDescription, JsonError> parse_update_description(std::string_view text) {
  // The record reader gives the head's faults with their positions; the
  // platform table, whose keys are not fixed, is taken from the parsed value.
  auto head = json::parse_record_document<DescriptionHead>(text);
  if (head.is_error())
    return head.release_error();
  auto document = parse_json(text);
  if (document.is_error())
    return document.release_error();
  const JsonValue* platforms = document.value().find("platforms");
  if (platforms == nullptr)
    return JsonError{"missing field `platforms`"};
  if (!platforms->is_object())
    return JsonError{json::invalid_type_text(*platforms, "a map")};
  UpdateDescription description;
  description.version = std::move(head.value().version);
  description.notes = std::move(head.value().notes);
  description.pub_date = std::move(head.value().pub_date);
  description.platforms = platforms->as_object();
  return description;
}

Result<UpdatePackage, std::string> package_for(const UpdateDescription& description,
                                               std::string_view platform) {
  auto entry = description.platforms.find(std::string(platform));
  if (entry == description.platforms.end())
    return std::string("no entry");
  UpdatePackage package;
  std::string error = json::read_json_value(entry->second, package);
  if (!error.empty())
    return error;
  return package;
}

}  // namespace launcher
