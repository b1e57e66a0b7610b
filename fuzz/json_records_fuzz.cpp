// Documents from the content server, the launcher's own files and the page all
// go through one strict JSON reader. Every reader must refuse or accept any
// byte string without crashing, and whatever it accepts must survive being
// written back and read again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <string>
#include <string_view>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "core/records/game_manifest.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "core/records/repair_index.hpp"
#include "core/records/video_settings.hpp"

namespace {

using namespace launcher;

void check(bool condition) {
  if (!condition)
    std::abort();
}

// A failure always carries a message and a position inside the text.
template <typename T>
void check_error(const Result<T, JsonError>& result, std::string_view text) {
  if (result.has_value())
    return;
  const JsonError& error = result.error();
  check(!error.message.empty());
  check(error.has_position);
  check(error.line >= 1);
  check(error.line <= text.size() + 1);
  check(error.column <= text.size() + 1);
}

// Records the launcher writes itself must read back as written.
template <typename Parse, typename... Write>
void round_trip_record(std::string_view text, Parse parse, Write... writers) {
  auto first = parse(text);
  check_error(first, text);
  if (!first.has_value())
    return;
  for (const std::string& written : std::initializer_list<std::string>{writers(first.value())...}) {
    auto again = parse(written);
    check(again.has_value());
    check(again.value() == first.value());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  auto value = parse_json(text);
  check_error(value, text);
  if (value.has_value()) {
    const std::string compact = json::to_compact(value.value());
    auto again = parse_json(compact);
    check(again.has_value());
    check(again.value() == value.value());
    check(json::to_compact(again.value()) == compact);
    auto pretty = parse_json(json::to_pretty(value.value()));
    check(pretty.has_value());
    check(pretty.value() == value.value());

    // The page's settings object: any JSON value is either refused with a
    // text or gives settings that normalise without fault.
    auto settings = read_video_settings(value.value());
    if (settings.has_value()) {
      const VideoSettings normal = normalize_video_settings(settings.value());
      check(normalize_video_settings(normal) == normal);
      auto written = parse_json(video_settings_pretty_text(normal));
      check(written.has_value());
      auto reread = read_video_settings(written.value());
      check(reread.has_value() && reread.value() == normal);
    } else {
      check(!settings.error().empty());
    }
  }

  round_trip_record(text, &parse_game_manifest);
  round_trip_record(text, &parse_repair_index);
  round_trip_record(text, &parse_launcher_config, &launcher_config_file_text);
  round_trip_record(text, &parse_local_version, &local_version_file_text,
                    &local_version_reply_json);
  return 0;
}
