#pragma once
// Small documents from the content server: the manifest, the repair index, the feeds.
#include <string>
#include <string_view>

#include "core/json/reader.hpp"
#include "core/json/value.hpp"
#include "core/records/launcher_config.hpp"
#include "core/result.hpp"

namespace launcher {

template <typename T>
using JsonDocumentReader = Result<T, JsonError> (*)(std::string_view);

// GETs url within config.requestTimeoutMs for the whole exchange and reads the
// body with read. Failures carry the address and the start of the answer.
template <typename T>
Result<T> fetch_json(const LauncherConfig& config, const std::string& url,
                     JsonDocumentReader<T> read);

Result<JsonValue> fetch_json_value(const LauncherConfig& config, const std::string& url);

// First 180 characters with CR, LF and TAB each replaced by a blank.
std::string response_snippet(std::string_view text);

}  // namespace launcher
