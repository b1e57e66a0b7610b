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

// Files and a folder the game folder holds before a case, under long names
// whose short names (the ones Wine gives) are rows of the table: a refused row
// leaves them as they were.
void place_long_named_files(const std::filesystem::path& game);
void expect_long_named_files_kept(const std::filesystem::path& game);

// Two names one package or index carries, the second after the first.
struct NamePairCase {
  std::string first;
  std::string second;
  bool one_file_on_windows;  // Windows' file systems take both for one file
};

const std::vector<NamePairCase>& name_pair_cases();

// The file the tool under test reaches by a name below folder: the name itself
// here; under Wine the file Wine keeps for it (invalid bytes replaced, trailing
// dots and blanks dropped, letters compared without case), or where it would.
std::filesystem::path reached_by(const std::filesystem::path& folder, const std::string& name);

// The outcome of a pair: the command answers ok, the later name reads the
// later content, and the earlier one reads its own where the file system keeps
// the two apart.
void expect_later_wins(const InvokeRun& run, const NamePairCase& c,
                       const std::filesystem::path& game, const std::string& first_content,
                       const std::string& second_content);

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
