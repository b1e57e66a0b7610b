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
#include "net/http_fetch.hpp"

namespace launcher {

// The most a feed's cache file may hold, counted without the blanks between
// its tokens: the indentation grows with depth (a feed within its download
// bound, nested a hundred levels around tiny values, takes a hundred times
// its size), so it is neither bounded nor held. Written anew from the parsed
// value, a feed's significant text grows by at most 3.8 times: a number such
// as 1e15, with its comma, is written 1000000000000000.0 and a comma; a byte
// that is not UTF-8 becomes the three of U+FFFD. So every feed the fetch
// takes is cached and read back; a larger cache file (made by hand) is
// handled like a missing one.
inline constexpr std::size_t kMaxFeedCacheBytes = 4 * kMaxFeedBytes;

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
