// Reading the two large documents the launcher gets from the content server,
// with its own JSON reader and with nlohmann-json on the same text: a game
// manifest of 50,000 patches and a news feed, about 10 MiB each.
//
// "Record" benchmarks go from text to the typed manifest (every member read
// and checked as the launcher checks it); "Value" benchmarks build the generic document
// (objects keyed in byte order on both sides).
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/reader.hpp"
#include "core/records/game_manifest.hpp"

namespace {

using launcher::GameManifest;
using launcher::PackageRef;

constexpr std::size_t kPatches = 50000;
constexpr std::size_t kTargetBytes = 10u << 20;

std::string hex_digest(std::uint64_t seed) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  std::uint64_t x = seed * 0x9E3779B97F4A7C15ull + 1;
  for (int i = 0; i < 64; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    text.push_back(kHex[x & 15]);
  }
  return text;
}

std::string package_json(const std::string& version, std::uint64_t seed, const std::string& notes) {
  return "{\"version\":\"" + version + "\",\"url\":\"https://content.skarnhold.com.br/p/" +
         version + ".zip\",\"sha256\":\"" + hex_digest(seed) +
         "\",\"size\":" + std::to_string(1000000 + seed * 7919 % 900000000) +
         ",\"notes\":" + (notes.empty() ? "null" : "\"" + notes + "\"") + "}";
}

const std::string& manifest_text() {
  static const std::string text = [] {
    const std::string notes = "Corre\\u00e7\\u00f5es de estabilidade.";
    std::string out =
        "{\n  \"schemaVersion\": 1,\n  \"gameVersion\": \"2.0.49999\",\n"
        "  \"minimumLauncherVersion\": \"0.1.0\",\n  \"baseClient\": " +
        package_json("1.0.0", 0, "") + ",\n  \"patches\": [\n";
    for (std::size_t i = 0; i < kPatches; ++i) {
      if (i != 0)
        out += ",\n";
      // Every other patch carries notes.
      out += "    " + package_json("2.0." + std::to_string(i), i + 1, i % 2 == 0 ? notes : "");
    }
    out +=
        "\n  ],\n  \"repairIndex\": {\"url\": \"https://content.skarnhold.com.br/game/"
        "repair.json\", \"sha256\": null}\n}";
    return out;
  }();
  return text;
}

const std::string& feed_text() {
  static const std::string text = [] {
    std::string out = "{\"updatedAt\":\"2026-12-01T12:00:00Z\",\"items\":[";
    for (std::size_t i = 0; out.size() < kTargetBytes; ++i) {
      if (i != 0)
        out += ',';
      const std::string n = std::to_string(i);
      out += "{\"id\":" + n + ",\"title\":\"Atualiza\\u00e7\\u00e3o " + n +
             ": o cerco de Skarnhold\",\"date\":\"2026-11-" + std::to_string(1 + i % 28) +
             "\",\"image\":\"https://content.skarnhold.com.br/img/news-" + n +
             ".webp\",\"url\":\"https://skarnhold.com.br/noticias/" + n +
             "\",\"tags\":[\"patch\",\"evento\",\"pvp\"],\"pinned\":" +
             (i % 50 == 0 ? "true" : "false") + ",\"score\":" + std::to_string(i % 97) + "." +
             std::to_string(i % 10) +
             ",\"summary\":\"Os guardi\\u00f5es do norte voltam com novas masmorras, "
             "recompensas semanais e ajustes de equil\\u00edbrio para todas as classes.\"}";
    }
    out += "]}";
    return out;
  }();
  return text;
}

// The same record read with nlohmann-json's event-based (SAX) reader, which,
// like the launcher's reader, builds the typed record straight from the text
// with the same checks: every member of its type, optional members taking
// null as absent, required ones present, integers neither fractions nor
// negative nor beyond their field's range, no known member given twice;
// unknown members are skipped.
class ManifestSax {
 public:
  GameManifest manifest;

  bool null() { return take(nullptr, nullptr, true); }
  bool boolean(bool) { return take(nullptr, nullptr, false); }
  bool number_integer(std::int64_t) { return take(nullptr, nullptr, false); }
  bool number_unsigned(std::uint64_t number) { return take(nullptr, &number, false); }
  bool number_float(double, const std::string&) { return take(nullptr, nullptr, false); }
  bool string(std::string& text) { return take(&text, nullptr, false); }
  bool binary(nlohmann::json::binary_t&) { return false; }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) {
    return false;
  }

  bool key(std::string& name) {
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip)
      return true;
    const std::array<std::string_view, 6>& names = kNames[static_cast<int>(frame.kind)];
    frame.field = kUnknown;
    for (int i = 0; i < 6; ++i) {
      if (names[i] == name) {
        if (frame.seen & (1u << i))
          return false;  // a member given twice
        frame.seen |= 1u << i;
        frame.field = i;
      }
    }
    return true;
  }

  bool start_object(std::size_t) {
    if (stack_.empty()) {
      stack_.push_back({Kind::Root});
      return true;
    }
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip) {
      ++frame.depth;
      return true;
    }
    if (frame.kind == Kind::Patches) {
      stack_.push_back({Kind::Package, kUnknown, 0, 0, &manifest.patches.emplace_back()});
      return true;
    }
    if (frame.field == kUnknown) {
      stack_.push_back({Kind::Skip, kUnknown, 0, 1});
      return true;
    }
    if (frame.kind == Kind::Root && frame.field == 3) {
      stack_.push_back({Kind::Package, kUnknown, 0, 0, &manifest.baseClient});
      return true;
    }
    if (frame.kind == Kind::Root && frame.field == 5) {
      stack_.push_back({Kind::Repair, kUnknown, 0, 0, nullptr, &manifest.repairIndex.emplace()});
      return true;
    }
    return false;
  }

  bool end_object() {
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip)
      return --frame.depth > 0 || (stack_.pop_back(), true);
    const unsigned required = kRequired[static_cast<int>(frame.kind)];
    const bool complete = (frame.seen & required) == required;
    stack_.pop_back();
    return complete;
  }

  bool start_array(std::size_t) {
    if (stack_.empty())
      return false;
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip) {
      ++frame.depth;
      return true;
    }
    if (frame.field == kUnknown) {
      stack_.push_back({Kind::Skip, kUnknown, 0, 1});
      return true;
    }
    if (frame.kind == Kind::Root && frame.field == 4) {
      stack_.push_back({Kind::Patches});
      return true;
    }
    return false;
  }

  bool end_array() {
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip && --frame.depth > 0)
      return true;
    stack_.pop_back();
    return true;
  }

 private:
  enum class Kind { Root, Package, Repair, Patches, Skip };
  static constexpr int kUnknown = -1;
  static constexpr std::array<std::array<std::string_view, 6>, 5> kNames{{
      {"schemaVersion", "gameVersion", "minimumLauncherVersion", "baseClient", "patches",
       "repairIndex"},
      {"version", "url", "sha256", "size", "extractTo", "notes"},
      {"url", "sha256"},
      {},
      {},
  }};
  static constexpr std::array<unsigned, 5> kRequired{0b1011, 0b111, 0b1, 0, 0};

  struct Frame {
    Kind kind;
    int field = kUnknown;
    unsigned seen = 0;
    int depth = 0;  // of the containers being skipped
    PackageRef* package = nullptr;
    launcher::RepairIndexRef* repair = nullptr;
  };

  static bool text(std::string& out, std::string* value) {
    if (value == nullptr)
      return false;
    out = std::move(*value);
    return true;
  }
  static bool optional_text(std::optional<std::string>& out, std::string* value, bool is_null) {
    if (is_null)
      return true;
    return value != nullptr && (out = std::move(*value), true);
  }

  // One scalar value for the member being read.
  bool take(std::string* value, const std::uint64_t* number, bool is_null) {
    if (stack_.empty())
      return false;
    Frame& frame = stack_.back();
    if (frame.kind == Kind::Skip || (frame.kind != Kind::Patches && frame.field == kUnknown))
      return true;
    switch (frame.kind) {
      case Kind::Root:
        switch (frame.field) {
          case 0:
            if (number == nullptr || *number > UINT32_MAX)
              return false;
            manifest.schemaVersion = static_cast<std::uint32_t>(*number);
            return true;
          case 1:
            return text(manifest.gameVersion, value);
          case 2:
            return optional_text(manifest.minimumLauncherVersion, value, is_null);
          case 4:
          case 5:
            return is_null;
          default:
            return false;
        }
      case Kind::Package:
        switch (frame.field) {
          case 0:
            return text(frame.package->version, value);
          case 1:
            return text(frame.package->url, value);
          case 2:
            return text(frame.package->sha256, value);
          case 3:
            if (is_null)
              return true;
            return number != nullptr && (frame.package->size = *number, true);
          case 4:
            return optional_text(frame.package->extractTo, value, is_null);
          default:
            return optional_text(frame.package->notes, value, is_null);
        }
      case Kind::Repair:
        if (frame.field == 0)
          return text(frame.repair->url, value);
        return optional_text(frame.repair->sha256, value, is_null);
      default:
        return false;  // a patch that is no object
    }
  }

  std::vector<Frame> stack_;
};

std::optional<GameManifest> parse_manifest_nlohmann(const std::string& text) {
  ManifestSax reader;
  if (!nlohmann::json::sax_parse(text, &reader))
    return std::nullopt;
  return std::move(reader.manifest);
}

// Both readers refuse what the other refuses, or the record figures would
// compare unequal work.
bool both_refuse_the_same() {
  const std::string good =
      "{\"schemaVersion\": 1, \"gameVersion\": \"1.0.0\", \"baseClient\": "
      "{\"version\": \"1.0.0\", \"url\": \"u\", \"sha256\": \"s\", "
      "\"size\": 5, \"notes\": null, \"later\": {\"a\": [1, {\"b\": -2.5}]}}, "
      "\"patches\": [], \"repairIndex\": null}";
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } faults[] = {
      {"a 32-bit field beyond its range", "\"schemaVersion\": 1", "\"schemaVersion\": 4294967296"},
      {"a fraction for an integer", "\"size\": 5", "\"size\": 1.5"},
      {"a negative for an unsigned integer", "\"size\": 5", "\"size\": -5"},
      {"a member given twice", "\"url\": \"u\"", "\"url\": \"u\", \"url\": \"v\""},
      {"a required member missing", "\"sha256\": \"s\", ", ""},
      {"a text of the wrong type", "\"url\": \"u\"", "\"url\": 7"},
  };
  bool same = !launcher::parse_game_manifest(good).is_error();
  if (!parse_manifest_nlohmann(good)) {
    std::fputs("nlohmann-json refuses the good manifest\n", stderr);
    same = false;
  }
  for (const auto& fault : faults) {
    std::string text = good;
    text.replace(text.find(fault.from), std::strlen(fault.from), fault.to);
    if (parse_manifest_nlohmann(text) || !launcher::parse_game_manifest(text).is_error()) {
      std::fprintf(stderr, "the readers do not both refuse %s\n", fault.what);
      same = false;
    }
  }
  return same;
}

void ManifestRecord_Launcher(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto manifest = launcher::parse_game_manifest(text);
    if (manifest.is_error() || manifest.value().patches.size() != kPatches)
      state.SkipWithError("manifest not read");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ManifestRecord_Nlohmann(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto manifest = parse_manifest_nlohmann(text);
    if (!manifest || manifest->patches.size() != kPatches)
      state.SkipWithError("manifest not read");
    benchmark::DoNotOptimize(manifest);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ManifestValue_Launcher(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto value = launcher::parse_json(text);
    if (value.is_error())
      state.SkipWithError("manifest not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void ManifestValue_Nlohmann(benchmark::State& state) {
  const std::string& text = manifest_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void FeedValue_Launcher(benchmark::State& state) {
  const std::string& text = feed_text();
  for (auto _ : state) {
    auto value = launcher::parse_json(text);
    if (value.is_error())
      state.SkipWithError("feed not read");
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void FeedValue_Nlohmann(benchmark::State& state) {
  const std::string& text = feed_text();
  for (auto _ : state) {
    auto value = nlohmann::json::parse(text);
    benchmark::DoNotOptimize(value);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

BENCHMARK(ManifestRecord_Launcher)->Unit(benchmark::kMillisecond);
BENCHMARK(ManifestRecord_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(ManifestValue_Launcher)->Unit(benchmark::kMillisecond);
BENCHMARK(ManifestValue_Nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(FeedValue_Launcher)->Unit(benchmark::kMillisecond);
BENCHMARK(FeedValue_Nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  std::fprintf(stderr, "manifest %zu bytes, feed %zu bytes\n", manifest_text().size(),
               feed_text().size());
  if (!both_refuse_the_same())
    return 1;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv))
    return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
