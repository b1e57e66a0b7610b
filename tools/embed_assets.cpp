// Build step of the windowed launcher: turns the front end's dist folder into a
// C++ source holding every file as one Brotli stream keyed by its URL path, the
// content-security-policy hash of each script, and the window icon decoded
// from the first image of icons/icon.ico.
//
//   skarnhold-embed-assets DIST_DIR ICON_ICO OUTPUT_CPP
#include <brotli/encode.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    throw std::runtime_error("cannot read " + path.string());
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

std::string brotli_encode(const std::string& data, bool text) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0)
    size = data.size() + 1024;
  std::string out(size, '\0');
  if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                             text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const std::uint8_t*>(data.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli compression failed");
  }
  out.resize(size);
  return out;
}

std::string script_hash(const std::string& data) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  SHA256(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
  unsigned char encoded[64] = {};
  const int length = EVP_EncodeBlock(encoded, digest, SHA256_DIGEST_LENGTH);
  return "'sha256-" +
         std::string(reinterpret_cast<char*>(encoded), static_cast<std::size_t>(length)) + "'";
}

std::uint32_t le(const std::string& data, std::size_t at, int bytes) {
  if (at + static_cast<std::size_t>(bytes) > data.size())
    throw std::runtime_error("icon file truncated");
  std::uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<std::uint8_t>(data[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

struct Icon {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba;
};

// The first image of an ICO file, which must be a 32-bit bitmap.
Icon first_icon_image(const std::string& ico) {
  if (le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1 || le(ico, 4, 2) == 0) {
    throw std::runtime_error("not an icon file");
  }
  const std::uint32_t size = le(ico, 6 + 8, 4);
  const std::uint32_t offset = le(ico, 6 + 12, 4);
  if (static_cast<std::size_t>(offset) + size > ico.size())
    throw std::runtime_error("icon file truncated");
  const std::string image = ico.substr(offset, size);
  if (image.rfind("\x89PNG", 0) == 0)
    throw std::runtime_error("first icon image must be a bitmap");
  const std::uint32_t header = le(image, 0, 4);
  const std::uint32_t width = le(image, 4, 4);
  const std::uint32_t height = le(image, 8, 4) / 2;  // the bitmap holds the AND mask too
  const std::uint32_t bits = le(image, 14, 2);
  const std::uint32_t compression = le(image, 16, 4);
  if (bits != 32 || (compression != 0 && compression != 3) || width == 0 || height == 0) {
    throw std::runtime_error("first icon image must be a 32-bit bitmap");
  }
  std::size_t pixels = header + (compression == 3 ? 12u : 0u);
  if (pixels + std::size_t{width} * height * 4 > image.size()) {
    throw std::runtime_error("icon bitmap truncated");
  }
  Icon icon{width, height, std::string(std::size_t{width} * height * 4, '\0')};
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::size_t from = pixels + std::size_t{height - 1 - row} * width * 4;  // bottom-up
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t s = from + std::size_t{x} * 4;
      const std::size_t d = (std::size_t{row} * width + x) * 4;
      icon.rgba[d + 0] = image[s + 2];
      icon.rgba[d + 1] = image[s + 1];
      icon.rgba[d + 2] = image[s + 0];
      icon.rgba[d + 3] = image[s + 3];
    }
  }
  return icon;
}

void write_literal(std::ostream& out, const std::string& bytes) {
  static const char* kHex = "0123456789abcdef";
  out << "\n    \"";
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0 && i % 48 == 0)
      out << "\"\n    \"";
    const auto byte = static_cast<std::uint8_t>(bytes[i]);
    out << "\\x" << kHex[byte >> 4] << kHex[byte & 15];
  }
  out << "\"";
}

bool is_text(const std::string& path) {
  for (const char* suffix : {".html", ".js", ".mjs", ".css", ".json", ".svg", ".txt"}) {
    const std::string s(suffix);
    if (path.size() >= s.size() && path.compare(path.size() - s.size(), s.size(), s) == 0) {
      return true;
    }
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: skarnhold-embed-assets DIST_DIR ICON_ICO OUTPUT_CPP\n";
    return 2;
  }
  try {
    const fs::path dist = argv[1];
    if (!fs::is_regular_file(dist / "index.html")) {
      throw std::runtime_error(dist.string() + " holds no index.html: build the front end first");
    }
    std::vector<std::pair<std::string, fs::path>> files;
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file())
        continue;
      files.emplace_back("/" + fs::relative(entry.path(), dist).generic_string(), entry.path());
    }
    std::sort(files.begin(), files.end());

    std::ostringstream out;
    out << "// Generated by skarnhold-embed-assets from the front end's dist folder. Do not edit.\n"
        << "#include \"shell/embedded_assets.hpp\"\n\n#include <array>\n\n"
        << "namespace launcher::shell {\nnamespace {\n\n";
    std::vector<std::string> hashes;
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < files.size(); ++i) {
      const std::string data = read_all(files[i].second);
      const std::string stored = brotli_encode(data, is_text(files[i].first));
      sizes.push_back(stored.size());
      out << "// " << files[i].first << ": " << data.size() << " bytes, " << stored.size()
          << " stored\nconstexpr char kStored" << i << "[] =";
      write_literal(out, stored);
      out << ";\n\n";
      if (files[i].first.ends_with(".js"))
        hashes.push_back(script_hash(data));
      sizes.push_back(data.size());
    }
    out << "constexpr std::array<EmbeddedAsset, " << files.size() << "> kEntries{{\n";
    for (std::size_t i = 0; i < files.size(); ++i) {
      out << "    {\"" << files[i].first << "\", {kStored" << i << ", " << sizes[2 * i] << "}, "
          << sizes[2 * i + 1] << "},\n";
    }
    out << "}};\n\nconstexpr std::array<std::string_view, " << hashes.size()
        << "> kScriptHashes{{\n";
    for (const auto& hash : hashes)
      out << "    \"" << hash << "\",\n";
    out << "}};\n\n";

    const Icon icon = first_icon_image(read_all(argv[2]));
    out << "alignas(4) constexpr unsigned char kIconRgba[] =";
    write_literal(out, icon.rgba);
    out << ";\n\n}  // namespace\n\n"
        << "const EmbeddedAssets& built_in_assets() {\n"
        << "  static constexpr EmbeddedAssets kAssets{kEntries, kScriptHashes};\n"
        << "  return kAssets;\n}\n\n"
        << "WindowIconImage built_in_window_icon() {\n"
        << "  return {{kIconRgba, " << icon.rgba.size() << "}, " << icon.width << ", "
        << icon.height << "};\n}\n\n}  // namespace launcher::shell\n";

    const fs::path output = argv[3];
    const fs::path temporary = output.string() + ".tmp";
    {
      std::ofstream file(temporary, std::ios::binary);
      file << out.str();
      if (!file)
        throw std::runtime_error("cannot write " + temporary.string());
    }
    fs::rename(temporary, output);
  } catch (const std::exception& error) {
    std::cerr << "skarnhold-embed-assets: " << error.what() << "\n";
    return 1;
  }
  return 0;
}
