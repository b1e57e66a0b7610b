#include "install/content_feeds.hpp"

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "core/config.hpp"
#include "core/file_io.hpp"
#include "core/log.hpp"
#include "core/paths.hpp"
#include "install/http_fetch.hpp"
#include "platform/file_ops.hpp"

namespace launcher {
namespace {

JsonValue empty_feed() {
  return JsonValue::Object{{"items", JsonValue::Array{}}};
}

std::filesystem::path cache_path(const std::filesystem::path& base, const std::string& kind) {
  return launcher_dir(base) / (kind + ".cache.json");
}

}  // namespace

Result<JsonValue> fetch_content_feed(const std::string& kind, const std::string& url,
                                     const std::filesystem::path& base,
                                     const LauncherConfig& config) {
  const std::filesystem::path cache = cache_path(base, kind);
  auto fetched = fetch_json_value(config, url);
  if (fetched) {
    TRY(create_dir_all(cache.parent_path()));
    TRY(native::replace_file(cache, json::to_pretty(*fetched)));
    return fetched.release_value();
  }

  TRY(append_log(base, "Conteudo " + kind + " indisponivel: " + fetched.error().text()));
  auto cached = read_text_file(cache);
  if (!cached)
    return empty_feed();
  auto value = parse_json(*cached);
  if (!value)
    return to_launcher_error(value.error());
  return value.release_value();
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
