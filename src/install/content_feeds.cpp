#include "install/content_feeds.hpp"

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "core/config.hpp"
#include "core/file_io.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "net/http_fetch.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"

namespace launcher {
namespace {

JsonValue empty_feed() {
  return JsonValue::Object{{"items", JsonValue::Array{}}};
}

std::filesystem::path cache_path(const std::filesystem::path& base, const std::string& kind) {
  return launcher_dir(base) / (kind + ".cache.json");
}

// The pretty text goes to the file as it is formatted.
Result<void> write_cache(const std::filesystem::path& base, const std::filesystem::path& cache,
                         const JsonValue& feed) {
  const auto content = [&feed](const platform::ContentPiece& write) {
    Result<void> written;
    json::write_pretty(feed, [&](std::string_view piece) {
      written = write(piece);
      return written.has_value();
    });
    return written;
  };
  return platform::replace_file_streamed(cache, content, claims_dir(base));
}

}  // namespace

Result<JsonValue> fetch_content_feed(const std::string& kind, const std::string& url,
                                     const std::filesystem::path& base,
                                     const LauncherConfig& config) {
  const std::filesystem::path cache = cache_path(base, kind);
  auto fetched = fetch_json_value(config, url, kMaxFeedBytes);
  if (fetched) {
    TRY(platform::make_folders(cache.parent_path()));
    TRY(write_cache(base, cache, *fetched));
    return fetched.release_value();
  }

  TRY(append_log(base, "Conteudo " + kind + " indisponivel: " + fetched.error().text()));
  auto cached = read_json_file_within(cache, kMaxFeedCacheBytes);
  if (cached.is_error() && cached.error().kind() != LauncherError::Kind::Json)
    return empty_feed();
  return cached;
}

Result<ContentFeeds> get_content(const LauncherState& state) {
  const std::filesystem::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));
  ContentFeeds feeds;
  feeds.news = TRY(fetch_content_feed("news", config.contentUrls.news, base, config));
  feeds.events = TRY(fetch_content_feed("events", config.contentUrls.events, base, config));
  feeds.bosses = TRY(fetch_content_feed("bosses", config.contentUrls.bosses, base, config));
  return feeds;
}

// The members in the order news, events, bosses (not key order), no blanks.
std::string content_feeds_json(const ContentFeeds& feeds) {
  return "{\"news\":" + json::to_compact(feeds.news) +
         ",\"events\":" + json::to_compact(feeds.events) +
         ",\"bosses\":" + json::to_compact(feeds.bosses) + "}";
}

}  // namespace launcher
