// The client's INI files are written by the game, by players and by other
// tools. Reading must take any bytes, and setting a key must leave a file in
// which setting it again changes nothing.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>

#include "client/ini_files.hpp"

namespace {

namespace fs = std::filesystem;
using namespace launcher;

void check(bool condition) {
  if (!condition)
    std::abort();
}

struct KeySetting {
  std::string_view section, key, value;
};

// The settings the launcher writes, and a few spellings that stress the
// matching (case, a value holding "=").
constexpr std::array<KeySetting, 6> kSettings{{
    {"Performance", "FPSCap", "60"},
    {"Performance", "FPSCap", "120"},
    {"3DAnalyze", "ForceWindowed", "1"},
    {"3DAnalyze", "ForceSmallTexture", "0"},
    {"performance", "fpscap", "a=b"},
    {"", "k", ""},
}};

// One folder per fuzzing process under TMPDIR (tools/fuzz.sh points it at
// memory and removes it: every write is synced, and libFuzzer may end the
// process without running destructors).
struct WorkFolder {
  fs::path folder = fs::temp_directory_path() / ("ini-fuzz-" + std::to_string(::getpid()));
  ~WorkFolder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

const fs::path& work_file() {
  static const WorkFolder work;
  static const fs::path path = work.folder / "sub" / "postprocess.ini";
  return path;
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0)
    return 0;
  const KeySetting setting = kSettings[data[0] % kSettings.size()];
  const std::string_view content(reinterpret_cast<const char*>(data) + 1, size - 1);
  const fs::path& path = work_file();
  // The writer claims its temporary names in a folder the run keeps.
  const fs::path claims = path.parent_path().parent_path();

  // The first byte's top bit: start from a missing file (and folder) instead.
  std::error_code ignored;
  fs::remove_all(path.parent_path(), ignored);
  if ((data[0] & 0x80) == 0) {
    fs::create_directories(path.parent_path());
    write_all(path, content);
  }

  const auto cap = read_ini_fps_cap(path);
  check(!cap || *cap == 60 || *cap == 120);

  const Result<void> first =
      set_ini_value(path, setting.section, setting.key, setting.value, claims);
  if (first.is_error())
    return 0;  // text that is not UTF-8: refused and left alone
  const std::string once = read_all(path);
  check(!once.empty() && once.back() == '\n');
  check(once.find(std::string(setting.key) + "=" + std::string(setting.value) + "\n") !=
        std::string::npos);

  // Setting it again rewrites the key's line in place. Only carriage returns
  // may still change: a CR is dropped where it stands right before a line
  // feed, so a line of several CRs loses one per write.
  const auto without_cr = [](std::string text) {
    std::erase(text, '\r');
    return text;
  };
  check(set_ini_value(path, setting.section, setting.key, setting.value, claims).has_value());
  check(without_cr(read_all(path)) == without_cr(once));
  check(set_ini_value(path, setting.section, setting.key, setting.value, claims).has_value());
  check(without_cr(read_all(path)) == without_cr(once));

  if (setting.key == "FPSCap") {
    const auto after = read_ini_fps_cap(path);
    check(after && (*after == 60 || *after == 120));
  }
  return 0;
}
