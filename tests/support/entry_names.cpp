#include "support/entry_names.hpp"

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "base/json/writer.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {

namespace fs = std::filesystem;

const std::vector<EntryNameCase>& entry_name_cases() {
  static const std::vector<EntryNameCase> cases = {
      // A drive inside a later part, in either case: Windows would leave the
      // folder for that drive's own.
      {"data/C:./users/Public/names-escaped.txt", true},
      {"data/c:./users/Public/names-escaped.txt", true},
      {"data/Z:names-escaped.txt", true},
      {"data/1:evil", true},
      // Streams of a file.
      {"vorn.exe:evil", true},
      {"data/x::$DATA", true},
      // Devices: with extensions, in sub-folders, in mixed case, with
      // superscript digits, with trailing dots or blanks.
      {"NUL", true},
      {"nul.txt", true},
      {"AUX", true},
      {"data/aux.txt", true},
      {"COM1", true},
      {"com1.txt", true},
      {"CON", true},
      {"CONIN$", true},
      {"data/Conout$.log", true},
      {"data/LpT9.dat", true},
      {"COM0", true},
      {"COM\xC2\xB9", true},
      {"data/lpt\xC2\xB2.txt", true},
      {"data/nul. ", true},
      {"aux .txt", true},
      {"Prn.tar.gz", true},
      // Runs of dots and blanks, which Windows trims into another name.
      {"a/.../b.txt", true},
      {"a/.. /b.txt", true},
      {"a/. /b.txt", true},
      // Names near those, and names beyond ASCII, are written as they are.
      {"Mapas/S\xC3\xA3o Paulo/a\xC3\xA7\xC3\xA3o.txt", false},
      {"data/\xE6\x97\xA5\xE6\x9C\xAC \xC3\xB1.txt", false},
      {"data/console.txt", false},
      {"COM10.txt", false},
      {"auxiliar/nul_file.txt", false},
  };
  return cases;
}

namespace {

void list_below(const fs::path& root, const fs::path& skip, std::set<std::string>& out) {
  std::error_code error;
  fs::recursive_directory_iterator it(root, error);
  for (; !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    const fs::path& path = it->path();
    const std::string name = path.filename().string();
    if (path == skip || name == "windows" || name == "Temp" || name == "temp") {
      it.disable_recursion_pending();
      continue;
    }
    out.insert(path.string());
  }
}

fs::path wine_drive_c() {
  for (const auto& [name, value] : wine_environment()) {
    if (name == "WINEPREFIX")
      return fs::path(value) / "drive_c";
  }
  return {};
}

}  // namespace

OutsideWatch::OutsideWatch(fs::path base) : base_(std::move(base)), before_(listing()) {}

std::set<std::string> OutsideWatch::listing() const {
  std::set<std::string> found;
  list_below(base_.parent_path(), base_, found);
  if (invoke_tool_is_windows())
    list_below(wine_drive_c(), {}, found);
  return found;
}

std::vector<std::string> OutsideWatch::appeared() const {
  const std::set<std::string> now = listing();
  std::vector<std::string> added;
  std::set_difference(now.begin(), now.end(), before_.begin(), before_.end(),
                      std::back_inserter(added));
  return added;
}

void expect_judged(const InvokeRun& run, const EntryNameCase& c, const std::filesystem::path& base,
                   const std::string& refusal, const std::string& sibling) {
  if (c.refused) {
    EXPECT_EQ(run.reply(0).json, json::quote(refusal + c.name));
    EXPECT_FALSE(std::filesystem::exists(base / "Game" / sibling));
    return;
  }
  EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
  const std::filesystem::path written = base / "Game" / c.name;
  EXPECT_TRUE(std::filesystem::is_regular_file(written));
  if (std::filesystem::is_regular_file(written)) {
    EXPECT_EQ(read_file(written), "named");
  }
}

}  // namespace launcher::test
