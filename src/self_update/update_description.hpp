#pragma once
// The launcher's update description, "/launcher/latest.json" on the content
// server:
//
//   {
//     "version": "0.1.6",
//     "notes": "Correcoes na tela de noticias",
//     "pub_date": "2026-01-20T12:00:00Z",
//     "platforms": {
//       "linux-x86_64": {"url": "https://…/skarnhold-0.1.6", "signature": "dW50cnVzdGVk…"},
//       "windows-x86_64": {"url": "https://…/skarnhold-0.1.6-setup.exe", "signature": "…"}
//     }
//   }
//
// "version" is a semantic version; "notes" and "pub_date" may be left out or
// null. Each platform's "signature" is the Base64 of the whole minisign
// signature file of its package. Members not named here are ignored.
#include <optional>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "base/json/value.hpp"
#include "base/result.hpp"

namespace launcher {

struct UpdatePackage {
  std::string url;
  std::string signature;
  bool operator==(const UpdatePackage&) const = default;
};

struct UpdateDescription {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> pub_date;
  // Platform name to its package entry, read only for the platform asked for,
  // so that one platform's entry cannot break another's update.
  JsonValue::Object platforms;
};

Result<UpdateDescription, JsonError> parse_update_description(std::string_view text);

// The package entry for platform ("linux-x86_64"), or the reader's message
// ("missing field `signature`", or "no entry" when the platform is not listed).
Result<UpdatePackage, std::string> package_for(const UpdateDescription& description,
                                               std::string_view platform);

}  // namespace launcher
