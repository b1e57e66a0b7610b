#pragma once
// Names a package or a repair index may carry, with whether the launcher must
// refuse them, and a watch on what appears outside a launcher's folder while
// it handles them. One package serves every player, so the same names are
// judged the same by the Linux tool and by the Windows one under Wine.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace launcher::test {

struct EntryNameCase {
  std::string name;
  bool refused;  // otherwise written below the game folder under this very name
};

const std::vector<EntryNameCase>& entry_name_cases();

struct InvokeRun;

// The outcome of one case through the tool: a refused name answers refusal
// (the command's text followed by the name) with the game folder's sibling
// file never written; any other lands under its name below the game folder
// of base, holding "named".
void expect_judged(const InvokeRun& run, const EntryNameCase& c, const std::filesystem::path& base,
                   const std::string& refusal, const std::string& sibling);

// Records every file and folder outside base: below base's parent folder and,
// when the tool under test is the Windows one, on the Wine prefix's drive C
// (its system folder and temporary folders aside, which Wine itself writes).
class OutsideWatch {
 public:
  explicit OutsideWatch(std::filesystem::path base);
  // What is there now and was not when the watch began.
  std::vector<std::string> appeared() const;

 private:
  std::set<std::string> listing() const;

  std::filesystem::path base_;
  std::set<std::string> before_;
};

}  // namespace launcher::test
