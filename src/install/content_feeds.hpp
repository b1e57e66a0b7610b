#pragma once
// The content feeds of the page's panels: news, events and bosses, each kept in
// a cache file so that a failed fetch can serve the last good copy.
#include <cstddef>
#include <filesystem>
#include <string>

#include "base/json/value.hpp"
#include "base/result.hpp"
#include "core/launcher_state.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

// The most a feed's cache file may hold. The cache is pretty-printed with a
// two-space indent, so its size grows with the depth of every value: a feed
// within its download bound, nested a hundred levels around tiny values,
// would take a hundred times that size. Real feeds are a few KiB and nest
// three or four levels; twice the download bound keeps every feed of that
// shape. A feed past it is handled like a failed fetch, and a cache file past
// it (left by an older launcher, or made by hand) like a missing one.
inline constexpr std::size_t kMaxFeedCacheBytes = std::size_t{2} * 1024 * 1024;

// The reply of get_content: one JSON value per feed.
struct ContentFeeds {
  JsonValue news;
  JsonValue events;
  JsonValue bosses;
};
std::string content_feeds_json(const ContentFeeds& feeds);

Result<ContentFeeds> get_content(const LauncherState& state);

// Fetches one feed and rewrites its cache "Launcher/{kind}.cache.json"; when the
// fetch fails, logs it and gives the cached value, or {"items": []} when there
// is no readable cache.
Result<JsonValue> fetch_content_feed(const std::string& kind, const std::string& url,
                                     const std::filesystem::path& base,
                                     const LauncherConfig& config);

}  // namespace launcher
