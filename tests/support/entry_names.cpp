#include "support/entry_names.hpp"

#include <algorithm>
#include <system_error>

#include <gtest/gtest.h>

#include "base/json/writer.hpp"
#include "base/text.hpp"
#include "platform/unicode_case.hpp"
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
      // Characters Windows refuses in names.
      {"a?.txt", true},
      {"b<c.txt", true},
      {"d|e.txt", true},
      {"data/q\"x.txt", true},
      {"s*.txt", true},
      {"x>y.txt", true},
      // Control characters (the ZIP reader shows the others, tab, line feed
      // and carriage return aside, as their CP437 pictures).
      {"data/tab\t.txt", true},
      {"cr\r.txt", true},
      // Short names: those Wine gives the long-named files of
      // place_long_named_files, in any case, and the forms Windows gives.
      {"AUD7~JFZ.EXE", true},
      {"VORN~O53.BIN", true},
      {"SUB_~SVJ/inner.txt", true},
      {"x~~~~23g.lon", true},
      {"aud7cl~1.exe", true},
      {"LO1796~1.TXT", true},
      {"PROGRA~1/x.txt", true},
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
      {"data/tilde~name.txt", false},
      {"a~b.txt", false},
      {"file~", false},
      {"x~.dat", false},
      {"~", false},
      {"data~/x.txt", false},
      {"\xC3\xA7\xC3\xA3~1.txt", false},
      {"del\x7F.txt", false},
  };
  return cases;
}

void place_long_named_files(const fs::path& game) {
  write_file(game / "aud7client.exe", "long client");
  write_file(game / "vornclientdata.bin", "long data");
  write_file(game / "Sub Folder Long/inner.txt", "long inner");
  write_file(game / "x.longextension", "long extension");
}

void expect_long_named_files_kept(const fs::path& game) {
  EXPECT_EQ(read_file(game / "aud7client.exe"), "long client");
  EXPECT_EQ(read_file(game / "vornclientdata.bin"), "long data");
  EXPECT_EQ(read_file(game / "Sub Folder Long/inner.txt"), "long inner");
  EXPECT_EQ(read_file(game / "x.longextension"), "long extension");
}

const std::vector<NamePairCase>& name_pair_cases() {
  static const std::vector<NamePairCase> cases = {
      {"\xC3\x84.bin", "\xC3\xA4.bin", true},            // Ä ä
      {"Mapa/\xC3\x89.bin", "MAPA/\xC3\xA9.bin", true},  // É é in folders named alike
      {"x\xC0\xAE.bin", "x\xC1\xAE.bin", true},          // both U+FFFD U+FFFD there
      {"readme.", "readme", true},
      {"trail ", "trail", true},
      {"\xC4\xB1.txt", "I.txt", false},         // ı I
      {"\xCF\x83.txt", "\xCF\x82.txt", false},  // σ ς
  };
  return cases;
}

fs::path reached_by(const fs::path& folder, const std::string& name) {
  if (!invoke_tool_is_windows())
    return folder / name;
  fs::path reached = folder;
  std::size_t start = 0;
  while (start <= name.size()) {
    const std::size_t end = std::min(name.find('/', start), name.size());
    std::string part = lossy_utf8(name.substr(start, end - start));
    while (!part.empty() && (part.back() == '.' || part.back() == ' '))
      part.pop_back();
    fs::path next = reached / part;
    std::error_code error;
    for (const fs::directory_entry& entry : fs::directory_iterator(reached, error)) {
      if (platform::unicode_lowercase(entry.path().filename().string()) ==
          platform::unicode_lowercase(part))
        next = entry.path();
    }
    reached = next;
    start = end + 1;
  }
  return reached;
}

void expect_later_wins(const InvokeRun& run, const NamePairCase& c, const fs::path& game,
                       const std::string& first_content, const std::string& second_content) {
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  // Compared without printing: the contents are large.
  EXPECT_TRUE(read_file(reached_by(game, c.second)) == second_content);
  const bool kept_apart = !c.one_file_on_windows || !invoke_tool_is_windows();
  EXPECT_TRUE(read_file(reached_by(game, c.first)) ==
              (kept_apart ? first_content : second_content));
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
