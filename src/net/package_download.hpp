#pragma once
// Streaming a package or a repaired file from the content server to disk.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "base/result.hpp"
#include "core/app_handle.hpp"
#include "core/records/launcher_config.hpp"
#include "net/download_sink.hpp"

namespace launcher {

// Streams url to destination, emitting a "download" progress event per chunk
// written. take_chunk, when given, takes each chunk's buffer, in order, once
// it is on disk: a caller digests the file while it arrives instead of
// reading it again. The timeout bounds the wait for the head and then each
// wait for more of the body, never the whole transfer; the size, when the
// server's documents give one above 0, bounds the body.
Result<void> download_file(AppHandle& app, const LauncherConfig& config, const std::string& url,
                           const std::filesystem::path& destination, const std::string& label,
                           std::optional<std::uint64_t> size, DownloadChunkTaker take_chunk = {});

}  // namespace launcher
