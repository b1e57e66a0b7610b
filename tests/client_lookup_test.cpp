// Finding the client executable, which a package may put below the game folder.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/client_lookup.hpp"
#include "core/records/launcher_config.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

LauncherConfig config_for(const std::string& executable) {
  LauncherConfig config = default_launcher_config();
  config.gameExecutable = executable;
  return config;
}

// Which of two entries of a folder the system lists first.
std::string listed_first(const fs::path& folder, const std::string& a, const std::string& b) {
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name == a || name == b)
      return name;
  }
  return "";
}

TEST(ResolveClientExe, FindsANestedFileInAnyAsciiCaseAndItsFolderHoldsTheSettings) {
  TempDir base;
  write_file(base / "Game" / "bin" / "x64" / "VORN.EXE", "");
  const LauncherConfig config = config_for("vorn.exe");

  EXPECT_EQ(resolve_client_exe(base.path(), config), base / "Game" / "bin" / "x64" / "VORN.EXE");
  EXPECT_EQ(client_dir(base.path(), config), base / "Game" / "bin" / "x64");
}

TEST(ResolveClientExe, SearchesFourLevelsDownButNotFive) {
  const struct {
    const char* place;
    bool found;
  } cases[] = {
      {"Game/vorn.exe", true},
      {"Game/a/b/c/d/vorn.exe", true},
      {"Game/a/b/c/d/e/vorn.exe", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.place);
    TempDir base;
    write_file(base / c.place, "");
    const fs::path expected = c.found ? base / c.place : base / "Game" / "vorn.exe";
    EXPECT_EQ(resolve_client_exe(base.path(), config_for("vorn.exe")), expected);
  }
}

TEST(ResolveClientExe, AFolderAtTheConfiguredPlaceCountsAndNothingIsSearched) {
  TempDir base;
  fs::create_directories(base / "Game" / "vorn.exe");
  write_file(base / "Game" / "a" / "vorn.exe", "");
  const LauncherConfig config = config_for("vorn.exe");

  EXPECT_EQ(resolve_client_exe(base.path(), config), base / "Game" / "vorn.exe");
  EXPECT_EQ(client_dir(base.path(), config), base / "Game");
}

TEST(ResolveClientExe, WithoutAGameFolderGivesTheConfiguredPlace) {
  TempDir base;
  const LauncherConfig config = config_for("vorn.exe");
  EXPECT_EQ(resolve_client_exe(base.path(), config), base / "Game" / "vorn.exe");
  EXPECT_EQ(client_dir(base.path(), config), base / "Game");
}

TEST(ResolveClientExe, SearchesForTheLastPartOfAConfiguredPath) {
  TempDir base;
  write_file(base / "Game" / "bin" / "x64" / "vorn.exe", "");
  // The configured place Game\x64\Vorn.exe does not exist; its name is searched for.
  EXPECT_EQ(resolve_client_exe(base.path(), config_for("x64\\Vorn.exe")),
            base / "Game" / "bin" / "x64" / "vorn.exe");
  // A configured path that exists is taken as it is.
  EXPECT_EQ(resolve_client_exe(base.path(), config_for("bin\\x64\\vorn.exe")),
            base / "Game" / "bin" / "x64" / "vorn.exe");
}

TEST(ResolveClientExe, ANonAsciiCapitalMatchesOnlyItsLowerCaseSpelling) {
  TempDir base;
  write_file(base / "Game/sub/VÖRN.EXE", "");
  // Lowered to "vörn.exe"; Ö is not folded when names are compared.
  EXPECT_EQ(resolve_client_exe(base.path(), config_for("VÖRN.EXE")), base / "Game/VÖRN.EXE");

  write_file(base / "Game/sub2/vöRN.exe", "");
  EXPECT_EQ(resolve_client_exe(base.path(), config_for("VÖRN.EXE")), base / "Game/sub2/vöRN.exe");
}

TEST(ResolveClientExe, LowersTheSearchedNameWithFullUnicodeCaseRules) {
  const struct {
    const char* executable;
    const char* file;  // the spelling the search finds
  } cases[] = {
      {"ΟΔΟΣ", "οδος"},            // Σ at the end of a word is ς
      {"ΣΟΦΟΣ.EXE", "σοφοσ.exe"},  // "." does not end the word
      {"İ.EXE", "i\u0307.exe"},    // İ becomes i and a combining dot
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executable);
    TempDir base;
    write_file(base / ("Game/sub/" + std::string(c.file)), "");
    EXPECT_EQ(resolve_client_exe(base.path(), config_for(c.executable)),
              base / ("Game/sub/" + std::string(c.file)));
  }
}

TEST(FindFile, ComparesOnlyAsciiLettersWithoutCase) {
  const struct {
    std::string entry;
    std::string searched;
    bool matches;
  } cases[] = {
      {"Vorn.Exe", "vorn.exe", true},   {"vorn.exe", "VORN.EXE", true},
      {"vorn.exe ", "vorn.exe", false}, {"vorn.ex", "vorn.exe", false},
      {"vörn.exe", "vörn.exe", true},   {"VÖRN.EXE", "vörn.exe", false},
  };
  for (const auto& c : cases) {
#ifdef _WIN32
    if (c.entry.ends_with(' '))
      continue;  // Windows drops a name's trailing blanks: the file is "vorn.exe"
#endif
    SCOPED_TRACE(c.entry + " / " + c.searched);
    TempDir folder;
    write_file(folder / c.entry, "");
    const auto found = find_file(folder.path(), c.searched, 0);
    if (c.matches) {
      EXPECT_EQ(found, folder / c.entry);  // spelt as listed
    } else {
      EXPECT_EQ(found, std::nullopt);
    }
  }
}

TEST(FindFile, ANameThatIsNotValidTextNeverMatches) {
  // Names are bytes on Linux and UTF-16 code units on Windows: both systems
  // have names that form no valid text. Neither the same bytes nor the name's
  // lossy spelling (U+FFFD) match it.
#ifdef _WIN32
  const fs::path entry = L"vorn\xD800.exe";
#else
  const fs::path entry = "vorn\xFF.exe";
#endif
  TempDir folder;
  write_file(folder.path() / entry, "");
  ASSERT_TRUE(fs::exists(folder.path() / entry));
  for (const std::string searched : {"vorn\xFF.exe", "vorn\xEF\xBF\xBD.exe"})
    EXPECT_EQ(find_file(folder.path(), searched, 0), std::nullopt) << searched;
}

TEST(FindFile, TakesOnlyRegularFilesButSearchesFoldersOfThatName) {
  TempDir folder;
  fs::create_directories(folder / "vorn.exe");
  write_file(folder / "vorn.exe" / "VORN.EXE", "");
  EXPECT_EQ(find_file(folder.path(), "vorn.exe", 0), std::nullopt);
  EXPECT_EQ(find_file(folder.path(), "vorn.exe", 1), folder / "vorn.exe" / "VORN.EXE");
}

TEST(FindFile, FollowsLinks) {
  TempDir linked;
  write_file(linked / "real" / "client.bin", "");
  fs::create_directory_symlink(linked / "real", linked / "through");
  fs::create_symlink(linked / "real" / "client.bin", linked / "through" / "vorn.exe");
  EXPECT_EQ(find_file(linked.path(), "vorn.exe", 1), linked / "through" / "vorn.exe");
}

TEST(FindFile, AFoldersOwnFilesComeBeforeItsSubFolders) {
  TempDir folder;
  write_file(folder / "a" / "vorn.exe", "");
  write_file(folder / "z" / "vorn.exe", "");
  write_file(folder / "VORN.exe", "");
  EXPECT_EQ(find_file(folder.path(), "vorn.exe", 4), folder / "VORN.exe");
}

TEST(FindFile, SubFoldersAreSearchedWholeOneAfterTheOtherInListingOrder) {
  TempDir folder;
  // One candidate deeper in a, one right in z: whichever folder is listed
  // first wins, however deep its candidate lies.
  write_file(folder / "a" / "b" / "vorn.exe", "");
  write_file(folder / "z" / "vorn.exe", "");
  const std::string first = listed_first(folder.path(), "a", "z");
  const fs::path expected =
      first == "a" ? folder / "a" / "b" / "vorn.exe" : folder / "z" / "vorn.exe";
  EXPECT_EQ(find_file(folder.path(), "vorn.exe", 4), expected);
}

TEST(FindFile, AMissingOrUnlistableFolderFindsNothing) {
  TempDir folder;
  write_file(folder / "file", "");
  EXPECT_EQ(find_file(folder / "missing", "vorn.exe", 4), std::nullopt);
  EXPECT_EQ(find_file(folder / "file", "vorn.exe", 4), std::nullopt);
}

}  // namespace
}  // namespace launcher
