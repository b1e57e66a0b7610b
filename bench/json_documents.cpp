// Reading the two large documents the launcher gets from the content server,
// with its own JSON reader and with nlohmann-json on the same text: a game
// manifest of 50,000 patches and a news feed, about 10 MiB each.
//
// "Record" benchmarks go from text to the typed manifest (every member read
// and checked as the launcher checks it); "Value" benchmarks build the generic document
// (objects keyed in byte order on both sides).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json/reader.hpp"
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

// The same record read with nlohmann-json, with the checks the launcher's
// reader makes: every member of its type, optional members taking null as
// absent, integers neither fractions nor negative nor beyond their field's
// range, and no member given twice in an object.
std::optional<std::string> optional_text(const nlohmann::json& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null())
    return std::nullopt;
  return it->get<std::string>();
}

std::uint64_t unsigned_in_range(const nlohmann::json& value, std::uint64_t max) {
  // nlohmann-json keeps fractions and negatives apart from unsigned numbers,
  // and its own conversions would truncate or wrap them.
  if (!value.is_number_unsigned())
    throw std::runtime_error("invalid type: expected an unsigned integer");
  const auto number = value.get<std::uint64_t>();
  if (number > max)
    throw std::runtime_error("invalid value: out of range");
  return number;
}

PackageRef package_from(const nlohmann::json& object) {
  PackageRef package;
  package.version = object.at("version").get<std::string>();
  package.url = object.at("url").get<std::string>();
  package.sha256 = object.at("sha256").get<std::string>();
  if (auto it = object.find("size"); it != object.end() && !it->is_null())
    package.size = unsigned_in_range(*it, UINT64_MAX);
  package.extractTo = optional_text(object, "extractTo");
  package.notes = optional_text(object, "notes");
  return package;
}

GameManifest manifest_from(const nlohmann::json& document) {
  GameManifest manifest;
  manifest.schemaVersion =
      static_cast<std::uint32_t>(unsigned_in_range(document.at("schemaVersion"), UINT32_MAX));
  manifest.gameVersion = document.at("gameVersion").get<std::string>();
  manifest.minimumLauncherVersion = optional_text(document, "minimumLauncherVersion");
  manifest.baseClient = package_from(document.at("baseClient"));
  for (const auto& patch : document.at("patches"))
    manifest.patches.push_back(package_from(patch));
  if (auto it = document.find("repairIndex"); it != document.end() && !it->is_null()) {
    launcher::RepairIndexRef index;
    index.url = it->at("url").get<std::string>();
    index.sha256 = optional_text(*it, "sha256");
    manifest.repairIndex = index;
  }
  return manifest;
}

// nlohmann-json keeps the last of two members of one name; the parse
// callback sees every key and refuses one given twice in its object.
GameManifest parse_manifest_nlohmann(const std::string& text) {
  std::vector<std::vector<std::string>> keys;  // per open object
  const auto refuse_duplicates = [&keys](int, nlohmann::json::parse_event_t event,
                                         nlohmann::json& parsed) {
    using Event = nlohmann::json::parse_event_t;
    if (event == Event::object_start) {
      keys.emplace_back();
    } else if (event == Event::object_end) {
      keys.pop_back();
    } else if (event == Event::key) {
      std::vector<std::string>& seen = keys.back();
      const auto& key = parsed.get_ref<const std::string&>();
      if (std::find(seen.begin(), seen.end(), key) != seen.end())
        throw std::runtime_error("duplicate field `" + key + "`");
      seen.push_back(key);
    }
    return true;
  };
  return manifest_from(nlohmann::json::parse(text, refuse_duplicates));
}

// Both readers refuse what the other refuses, or the record figures would
// compare unequal work.
bool both_refuse_the_same() {
  const std::string good =
      "{\"schemaVersion\": 1, \"gameVersion\": \"1.0.0\", \"baseClient\": "
      "{\"version\": \"1.0.0\", \"url\": \"u\", \"sha256\": \"s\", "
      "\"size\": 5}, \"patches\": []}";
  const struct {
    const char* what;
    const char* from;
    const char* to;
  } faults[] = {
      {"a 32-bit field beyond its range", "\"schemaVersion\": 1", "\"schemaVersion\": 4294967296"},
      {"a fraction for an integer", "\"size\": 5", "\"size\": 1.5"},
      {"a negative for an unsigned integer", "\"size\": 5", "\"size\": -5"},
      {"a member given twice", "\"url\": \"u\"", "\"url\": \"u\", \"url\": \"v\""},
  };
  bool same = !launcher::parse_game_manifest(good).is_error();
  try {
    parse_manifest_nlohmann(good);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "nlohmann-json refuses the good manifest: %s\n", error.what());
    same = false;
  }
  for (const auto& fault : faults) {
    std::string text = good;
    text.replace(text.find(fault.from), std::strlen(fault.from), fault.to);
    bool refused = false;
    try {
      parse_manifest_nlohmann(text);
    } catch (const std::exception&) {
      refused = true;
    }
    if (!refused || !launcher::parse_game_manifest(text).is_error()) {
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
    GameManifest manifest = parse_manifest_nlohmann(text);
    if (manifest.patches.size() != kPatches)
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
