#pragma once
// The content feeds of the page's panels: news, events and bosses, each kept in
// a cache file so that a failed fetch can serve the last good copy.
#include <filesystem>
#include <string>

#include "base/json/value.hpp"
#include "core/records/launcher_config.hpp"
#include "base/result.hpp"

namespace launcher {

// Fetches one feed and rewrites its cache "Launcher/{kind}.cache.json"; when the
// fetch fails, logs it and gives the cached value, or {"items": []} when there
// is no readable cache.
Result<JsonValue> fetch_content_feed(const std::string& kind, const std::string& url,
                                     const std::filesystem::path& base,
                                     const LauncherConfig& config);

}  // namespace launcher
