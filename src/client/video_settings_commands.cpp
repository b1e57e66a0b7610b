#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "client/config_bin.hpp"
#include "client/ini_files.hpp"
#include "client/settings_file_write.hpp"
#include "client/video_settings_commands.hpp"
#include "core/client_lookup.hpp"
#include "core/config.hpp"
#include "core/paths.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

constexpr const char* kConfigBinName = "Config.bin";
constexpr const char* kPostprocessIniName = "postprocess.ini";
constexpr const char* kConfigDxIniName = "config_DX.ini";
constexpr const char* kVideoJsonName = "launcher-video.json";

// The first 30 bytes of "Config.bin", or nothing when the file is missing,
// unreadable or too short: the client then starts from the default record.
// Only those bytes are read, however long the file.
std::optional<ConfigBinRecord> read_config_bin(const fs::path& path) {
  auto file = platform::FileStream::open_read(path);
  if (!file)
    return std::nullopt;
  std::array<char, kConfigBinSize> raw{};
  std::size_t length = 0;
  while (length < raw.size()) {
    const auto count = file->read(raw.data() + length, raw.size() - length);
    if (!count || *count == 0)
      return std::nullopt;
    length += *count;
  }
  std::array<std::uint8_t, kConfigBinSize> bytes{};
  for (std::size_t i = 0; i < raw.size(); ++i)
    bytes[i] = static_cast<std::uint8_t>(raw[i]);
  return config_bin_from_bytes(bytes);
}

}  // namespace

Result<VideoSettings> get_settings(const LauncherState& state) {
  const fs::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));
  const fs::path folder = client_dir(base, config);

  const ConfigBinRecord record = read_config_bin(folder / kConfigBinName)
                                     .value_or(encode_config_bin(default_video_settings()));
  VideoSettings settings = decode_config_bin(record);

  // Both files are read every time; the first one with an FPSCap line decides.
  const std::optional<std::uint32_t> postprocess_cap =
      read_ini_fps_cap(folder / kPostprocessIniName);
  const std::optional<std::uint32_t> config_dx_cap = read_ini_fps_cap(folder / kConfigDxIniName);
  settings.fpsCap = postprocess_cap.value_or(config_dx_cap.value_or(60));

  return normalize_video_settings(std::move(settings));
}

Result<VideoSettings> save_settings(const LauncherState& state, const VideoSettings& requested) {
  const fs::path& base = state.base_dir;
  const LauncherConfig config = TRY(load_config(base));
  TRY(ensure_dirs(base, config));
  const VideoSettings settings = normalize_video_settings(requested);
  const fs::path folder = client_dir(base, config);
  const ConfigBinRecord record = encode_config_bin(settings);
  const fs::path claims = claims_dir(base);

  TRY(replace_settings_file(folder / kVideoJsonName, video_settings_pretty_text(settings), claims));
  const auto bytes = config_bin_bytes(record);
  TRY(replace_settings_file(
      folder / kConfigBinName,
      std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), claims));

  const std::string fps_cap = std::to_string(settings.fpsCap);
  const fs::path config_dx = folder / kConfigDxIniName;
  TRY(set_ini_value(folder / kPostprocessIniName, "Performance", "FPSCap", fps_cap, claims));
  TRY(set_ini_value(config_dx, "Performance", "FPSCap", fps_cap, claims));
  TRY(set_ini_value(config_dx, "3DAnalyze", "ForceWindowed",
                    settings.windowMode == "windowed" ? "1" : "0", claims));
  // Texture quality is kept in "Config.bin" alone; the INI switch is always cleared.
  TRY(set_ini_value(config_dx, "3DAnalyze", "ForceSmallTexture", "0", claims));

  return settings;
}

}  // namespace launcher
