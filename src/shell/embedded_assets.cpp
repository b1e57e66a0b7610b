#include "shell/embedded_assets.hpp"
#include "base/text.hpp"

#include <brotli/decode.h>

#include <algorithm>
#include <array>
#include <utility>

namespace launcher::shell {

const EmbeddedAsset* EmbeddedAssets::find(std::string_view path) const {
  const auto it = std::lower_bound(
      entries_.begin(), entries_.end(), path,
      [](const EmbeddedAsset& entry, std::string_view key) { return entry.path < key; });
  if (it == entries_.end() || it->path != path)
    return nullptr;
  return &*it;
}

std::optional<std::string> EmbeddedAssets::get(std::string_view path) const {
  const EmbeddedAsset* entry = find(path);
  if (entry == nullptr)
    return std::nullopt;
  return brotli_decode(entry->stored, entry->decoded_size);
}

std::optional<std::string> brotli_decode(std::string_view stream, std::size_t expected_size) {
  // One byte more than expected tells "exactly this long" from "longer": a
  // longer stream runs out of room and fails.
  std::string out(expected_size + 1, '\0');
  std::size_t room = out.size();
  const auto result =
      BrotliDecoderDecompress(stream.size(), reinterpret_cast<const std::uint8_t*>(stream.data()),
                              &room, reinterpret_cast<std::uint8_t*>(out.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || room != expected_size)
    return std::nullopt;
  out.resize(room);
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 14> kTypes{{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".svg", "image/svg+xml"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  const auto slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  const auto dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string extension(name.substr(dot));
    std::transform(extension.begin(), extension.end(), extension.begin(), ascii_lower);
    for (const auto& [suffix, type] : kTypes) {
      if (extension == suffix)
        return type;
    }
  }
  return "application/octet-stream";
}

AssetResponse serve_asset(const EmbeddedAssets& assets, std::string_view path) {
  if (path.empty() || path == "/")
    path = "/index.html";
  if (auto body = assets.get(path)) {
    return {200, std::string(content_type_for(path)), std::move(*body)};
  }
  return {404, "text/plain; charset=utf-8", "Not Found"};
}

}  // namespace launcher::shell
