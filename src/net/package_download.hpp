#pragma once
// Streaming a package or a repaired file from the content server to disk.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/records/launcher_config.hpp"

namespace launcher {

// Sees each chunk, in order, once it is on disk: lets a caller digest the file
// while it arrives instead of reading it again.
using DownloadChunkObserver = std::function<void(std::string_view chunk)>;

// Streams url to destination, emitting a "download" progress event per chunk
// written. The timeout bounds the wait for the head and then each wait for
// more of the body, never the whole transfer.
Result<void> download_file(AppHandle& app, const LauncherConfig& config, const std::string& url,
                           const std::filesystem::path& destination, const std::string& label,
                           std::uint64_t size_hint, const DownloadChunkObserver& on_chunk = {});

}  // namespace launcher
