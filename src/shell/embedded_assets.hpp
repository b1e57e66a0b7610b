#pragma once
// The page's files, carried inside the executable: each one a Brotli stream
// keyed by its URL path, decoded when the web view asks for it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace launcher::shell {

struct EmbeddedAsset {
  std::string_view path;    // URL path, "/index.html"
  std::string_view stored;  // one Brotli stream
  std::size_t decoded_size = 0;
};

class EmbeddedAssets {
 public:
  // entries must be sorted by path (the build writes them so).
  constexpr EmbeddedAssets(std::span<const EmbeddedAsset> entries,
                           std::span<const std::string_view> script_hashes)
      : entries_(entries), script_hashes_(script_hashes) {}

  std::span<const EmbeddedAsset> entries() const { return entries_; }
  // The content-security-policy script sources of the page ("'sha256-…'").
  std::span<const std::string_view> script_hashes() const { return script_hashes_; }

  const EmbeddedAsset* find(std::string_view path) const;
  // The file's bytes, or nothing for a path not in the table (or a stream
  // that does not decode to the size the build recorded).
  std::optional<std::string> get(std::string_view path) const;

 private:
  std::span<const EmbeddedAsset> entries_;
  std::span<const std::string_view> script_hashes_;
};

// Decodes one whole Brotli stream; nothing when it is corrupt or its length
// differs from expected_size.
std::optional<std::string> brotli_decode(std::string_view stream, std::size_t expected_size);

// The content type by the file's kind ("text/javascript" for "/assets/x.js").
std::string_view content_type_for(std::string_view path);

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
};

// What the shell answers the web view for a URL path of its own origin: "/"
// is the page, a path in the table its file, anything else 404.
AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view path);

// Made by the build from the front end's dist folder.
const EmbeddedAssets& built_in_assets();

// The window icon: the first image of icons/icon.ico, decoded by the build.
struct WindowIconImage {
  std::span<const std::uint8_t> rgba;  // rows from the top
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};
WindowIconImage built_in_window_icon();

}  // namespace launcher::shell
