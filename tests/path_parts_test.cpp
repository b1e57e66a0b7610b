// Windows path texts taken apart: how names from packages, the repair index and
// the configuration are judged and joined, the same on every system.
#include "platform/path_parts.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <locale.h>

#include <cwctype>
#endif

#include <optional>
#include <string>
#include <vector>

#include "platform/name_case.hpp"
#include "platform/path_text.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using Parts = std::vector<std::string_view>;

TEST(SplitWindowsPath, KnowsEveryRootForm) {
  const struct {
    std::string_view text;
    platform::PathRoot root;
    std::string_view drive, server, share;
    Parts parts;
  } cases[] = {
      {"", platform::PathRoot::Relative, "", "", "", {}},
      {"a\\b/c", platform::PathRoot::Relative, "", "", "", {"a", "b", "c"}},
      {"a//b\\\\c\\", platform::PathRoot::Relative, "", "", "", {"a", "b", "c"}},
      {"1:b", platform::PathRoot::Relative, "", "", "", {"1:b"}},
      {"\\a", platform::PathRoot::Rooted, "", "", "", {"a"}},
      {"/a/b", platform::PathRoot::Rooted, "", "", "", {"a", "b"}},
      {"C:", platform::PathRoot::DriveRelative, "C:", "", "", {}},
      {"c:x\\y", platform::PathRoot::DriveRelative, "c:", "", "", {"x", "y"}},
      {"C:\\x", platform::PathRoot::DriveAbsolute, "C:", "", "", {"x"}},
      {"z:/", platform::PathRoot::DriveAbsolute, "z:", "", "", {}},
      {"\\\\server\\share\\x", platform::PathRoot::Network, "", "server", "share", {"x"}},
      {"//server", platform::PathRoot::Network, "", "server", "", {}},
      {"\\\\?\\Z:\\Games\\Vorn", platform::PathRoot::Extended, "Z:", "", "", {"Games", "Vorn"}},
      {"\\\\?\\UNC\\server\\share",
       platform::PathRoot::Extended,
       "",
       "",
       "",
       {"UNC", "server", "share"}},
      {"\\\\.\\COM1", platform::PathRoot::Device, "", "", "", {"COM1"}},
      {"\\\\.\\c:\\x", platform::PathRoot::Device, "c:", "", "", {"x"}},
      // Not a prefix: "?" and "." followed by more are a server's name.
      {"\\\\?x\\s", platform::PathRoot::Network, "", "?x", "s", {}},
      {"\\\\..\\s", platform::PathRoot::Network, "", "..", "s", {}},
  };
  for (const auto& c : cases) {
    const platform::WindowsPathText split = platform::split_windows_path(c.text);
    EXPECT_EQ(split.root, c.root) << c.text;
    EXPECT_EQ(split.drive, c.drive) << c.text;
    EXPECT_EQ(split.server, c.server) << c.text;
    EXPECT_EQ(split.share, c.share) << c.text;
    EXPECT_EQ(split.parts, c.parts) << c.text;
  }
}

TEST(IsPlainName, RefusesWhatWindowsReadsAsSomethingElse) {
  const struct {
    std::string_view part;
    bool plain;
  } cases[] = {
      {"vorn.exe", true},
      {"S\xC3\xA3o Paulo", true},
      {"console.txt", true},
      {"auxiliar", true},
      {"COM10.txt", true},
      {"lpt", true},
      {"nul_file", true},
      {" nul", true},         // only trailing blanks are trimmed
      {"COM\xC2\xB4", true},  // an acute accent is no superscript digit
      {"a.", true},           // trimmed to "a", which the path key knows
      {"del\x7F.txt", true},  // Windows holds every other character
      // Drives and streams.
      {"C:", false},
      {"c:.", false},
      {"Z:evil", false},
      {"vorn.exe:evil", false},
      {"x::$DATA", false},
      {"1:evil", false},
      // Devices, in any case, with extensions, trailing dots or blanks.
      {"NUL", false},
      {"nul.txt", false},
      {"Aux", false},
      {"aux.tar.gz", false},
      {"CON", false},
      {"prn. ", false},
      {"aux .txt", false},
      {"nul.", false},
      {"COM0", false},
      {"com9.log", false},
      {"LPT1", false},
      {"lPt9.dat", false},
      {"COM\xC2\xB9", false},
      {"lpt\xC2\xB2.txt", false},
      {"Com\xC2\xB3", false},
      {"CONIN$", false},
      {"conout$.log", false},
      // Characters Windows refuses in names.
      {"a?.txt", false},
      {"b<c.txt", false},
      {"d|e.txt", false},
      {"x>y", false},
      {"q\"x.txt", false},
      {"s*.txt", false},
      {"ctl\x01.txt", false},
      {"tab\t.txt", false},
      {"\x1F", false},
      // Runs of dots and blanks, which Windows trims into another name.
      {"...", false},
      {".. ", false},
      {". ", false},
      {" ", false},
      {".", false},
      {"..", false},
      {"", false},
      {std::string_view("a\0b", 3), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_plain_name(c.part, platform::ShortNames::Refuse), c.plain) << c.part;
    EXPECT_EQ(platform::is_plain_name(c.part, platform::ShortNames::Allow), c.plain) << c.part;
  }
}

// A short name reaches a long-named file under another name; it is refused
// where the launcher makes names and allowed where the player names folders.
// Other names with a tilde are names like any other.
TEST(IsPlainName, RefusesOnlyTheShortNamesWindowsAndWineMake) {
  const struct {
    std::string_view part;
    bool short_name;
  } cases[] = {
      // Windows: up to six characters, "~" and a number; two characters and
      // four hexadecimal digits of a checksum once the first tries are taken.
      {"PROGRA~1", true},
      {"progra~2", true},
      {"JOHNDO~1", true},
      {"AUD7CL~1.EXE", true},
      {"LO1796~1.TXT", true},
      {"5C2D~1.TXT", true},
      {"ABCDE~10", true},
      {"A~1", true},
      {"A~B~1.J~", true},
      {"T$T~1.TXT", true},
      {"{X}-'`~9.!@#", true},
      {"PROGRA~1. ", true},
      // Wine: up to four characters, tildes to the fifth place, three letters
      // or digits.
      {"AUD7~JFZ.EXE", true},
      {"vorn~o53.bin", true},
      {"SUB_~SVJ", true},
      {"X~~~~K2B.LON", true},
      {"AB~~~123", true},
      // A tilde elsewhere, too long a stem or extension, a second dot,
      // characters no short name holds, or no characters before the tilde.
      {"a~b.txt", false},
      {"file~", false},
      {"x~.dat", false},
      {"~", false},
      {"~1", false},
      {"data~", false},
      {"\xC3\xA7\xC3\xA3~1.txt", false},
      {"\xC3\x84"
       "BCDE~1.TXT",
       false},
      {"tilde~name.txt", false},
      {"PROGRAM~1", false},
      {"PROGRA~1.TEXT", false},
      {"PROGRA~1.T.X", false},
      {"PROGRA~X", false},
      {"PR GRA~1", false},
      {"PR+GRA~1", false},
      {"PROGRA~1.T+T", false},
      {"a~b.text", false},
      {"~a.b.c", false},
      {"a.b~c", false},
      {"~UD7~JFZ", false},
      {"AU~7~JFZ", false},
      {"AUD7~J_Z", false},
      {"AUD7~~JFZ", false},
      {"AUD~JFZ", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::is_plain_name(c.part, platform::ShortNames::Refuse), !c.short_name)
        << c.part;
    EXPECT_TRUE(platform::is_plain_name(c.part, platform::ShortNames::Allow)) << c.part;
  }
}

#ifdef _WIN32
bool running_under_wine() {
  const HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// The last name of the short path the system gives an existing file.
std::string short_name_given(const fs::path& path) {
  wchar_t buffer[1024];
  const DWORD length = ::GetShortPathNameW(path.c_str(), buffer, 1024);
  if (length == 0 || length >= 1024)
    return {};
  return platform::path_to_display_text(fs::path(std::wstring(buffer, length)).filename());
}
#endif

// The short names Wine gives long-named files, asked of the system where it
// runs (under Wine these very names; on Windows its own, which must be
// refused alike), and refused on every system.
TEST(IsPlainName, RefusesTheShortNamesTheSystemGives) {
  const struct {
    std::string_view long_name;
    std::string_view wine_short_name;
  } cases[] = {
      {"aud7client.exe", "AUD7~JFZ.EXE"},  {"vornclientdata.bin", "VORN~O53.BIN"},
      {"x.longextension", "X~~~~23G.LON"}, {".hiddenfile", "_HID~1N2"},
      {"a+b+c+d+e.txt", "A_B_~L4L.TXT"},   {"\xC3\xA7\xC3\xA3 ab.txt", "___A~P5D.TXT"},
      {"Pasta Longa do Jogo", "PAST~HEU"},
  };
#ifdef _WIN32
  const test::TempDir temp;
#endif
  for (const auto& c : cases) {
    SCOPED_TRACE(c.long_name);
    EXPECT_TRUE(platform::is_plain_name(c.long_name, platform::ShortNames::Refuse));
    EXPECT_FALSE(platform::is_plain_name(c.wine_short_name, platform::ShortNames::Refuse));
    EXPECT_TRUE(platform::is_plain_name(c.wine_short_name, platform::ShortNames::Allow));
#ifdef _WIN32
    const fs::path file = temp / c.long_name;
    test::write_file(file, "");
    const std::string given = short_name_given(file);
    if (running_under_wine()) {
      EXPECT_EQ(given, c.wine_short_name);
    }
    if (given != c.long_name) {
      EXPECT_FALSE(platform::is_plain_name(given, platform::ShortNames::Refuse)) << given;
    }
#endif
  }
}

TEST(PartsBelowTarget, ResolvesOrRefusesParentsAndRefusesOtherRoots) {
  const struct {
    std::string_view name;
    std::optional<Parts> inside;  // platform::ParentParts::ResolveInside
    std::optional<Parts> refuse;  // platform::ParentParts::Refuse
  } cases[] = {
      {"a/b.txt", Parts{"a", "b.txt"}, Parts{"a", "b.txt"}},
      {"a\\.\\/b", Parts{"a", "b"}, Parts{"a", "b"}},
      {"data/", Parts{"data"}, Parts{"data"}},
      {"", Parts{}, Parts{}},
      {"a/../b.txt", Parts{"b.txt"}, std::nullopt},
      {"a/..", Parts{}, std::nullopt},
      {"../b", std::nullopt, std::nullopt},
      // Empty parts are no folders: they cannot pay for a later "..".
      {"a//../../b", std::nullopt, std::nullopt},
      {"/b", std::nullopt, std::nullopt},
      {"\\\\server\\share\\b", std::nullopt, std::nullopt},
      {"\\\\?\\C:\\b", std::nullopt, std::nullopt},
      {"C:b", std::nullopt, std::nullopt},
      {"data/C:./users/Public/x.txt", std::nullopt, std::nullopt},
      {"data/1:evil", std::nullopt, std::nullopt},
      {"data/aux.txt", std::nullopt, std::nullopt},
      // A device is refused even where a later ".." would remove it.
      {"nul/../a.txt", std::nullopt, std::nullopt},
      {"a/.../b", std::nullopt, std::nullopt},
      {"a/.. /b", std::nullopt, std::nullopt},
      {std::string_view("a\0b", 3), std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::parts_below_target(c.name, platform::ParentParts::ResolveInside), c.inside)
        << c.name;
    EXPECT_EQ(platform::parts_below_target(c.name, platform::ParentParts::Refuse), c.refuse)
        << c.name;
  }
}

TEST(JoinParts, AppendsUtf8NamesUnderTheirTrueNames) {
  const fs::path folder = fs::path(u8"base");
  const Parts parts = {"Mapas", "S\xC3\xA3o Paulo", "a\xC3\xA7\xC3\xA3o.txt"};
  EXPECT_EQ(platform::join_parts(folder, parts).native(),
            (fs::path(u8"base") / fs::path(u8"Mapas") / fs::path(u8"S\u00e3o Paulo") /
             fs::path(u8"a\u00e7\u00e3o.txt"))
                .native());
  EXPECT_EQ(platform::join_parts(folder, parts, 1).native(),
            (fs::path(u8"base") / u8"Mapas").native());
  EXPECT_EQ(platform::join_parts(fs::path(), {"a"}).native(), fs::path(u8"a").native());
}

// Two names share a key when Windows' file systems take them for one file.
TEST(PathKey, FoldsNamesAsWindowsFileSystemsDo) {
  const struct {
    std::string_view a, b;
    bool one_file;
  } cases[] = {
      {"Data", "data", true},
      {"A.TXT. ", "a.txt", true},
      {"readme.", "readme", true},
      {"trail ", "trail", true},
      // Every letter of the case table, not ASCII alone.
      {"\xC3\x84.bin", "\xC3\xA4.bin", true},  // Ä ä
      {"\xC3\x89", "\xC3\xA9", true},          // É é
      {"\xCF\x83", "\xCE\xA3", true},          // σ Σ
      {"\xC7\x86", "\xC7\x84", true},          // ǆ Ǆ
      {"\xE1\xBE\x80", "\xE1\xBE\x88", true},  // ᾀ ᾈ
      {"\xEF\xBD\x86", "\xEF\xBC\xA6", true},  // ｆ Ｆ
      // Invalid bytes as the system gets them: one U+FFFD for each maximal
      // invalid sequence.
      {"x\xC0\xAE.bin", "x\xC1\xAE.bin", true},
      {"x\xC0\xAE", "x\xEF\xBF\xBD\xEF\xBF\xBD", true},
      {"x\xED\xA0\x80", "x\xEF\xBF\xBD\xEF\xBF\xBD", false},
      // Letters whose capitals lowercase to another letter keep their names,
      // as do letters beyond the first plane and blanks inside a name.
      {"\xC4\xB1", "I", false},                         // ı I
      {"\xC4\xB1", "i", false},                         // ı i
      {"\xC5\xBF", "S", false},                         // ſ S
      {"\xC2\xB5", "\xCE\x9C", false},                  // µ Μ
      {"\xCF\x82", "\xCE\xA3", false},                  // ς Σ
      {"\xE2\x84\xAA", "k", false},                     // Kelvin sign, k
      {"\xC3\x9F", "\xE1\xBA\x9E", false},              // ß ẞ
      {"\xC7\x85", "\xC7\x84", false},                  // ǅ Ǆ
      {"\xF0\x90\x90\xA8", "\xF0\x90\x90\x80", false},  // Deseret 𐐨 𐐀
      {"a.b", "a b", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(platform::path_key({c.a}, 1) == platform::path_key({c.b}, 1), c.one_file)
        << c.a << " " << c.b;
  }
  EXPECT_EQ(platform::path_key({"Data", "A.TXT"}, 1), platform::path_key({"DATA"}, 1));
  EXPECT_NE(platform::path_key({"Data", "A.TXT"}, 2), platform::path_key({"DATA"}, 1));
}

// The key is made from the name the system is given: invalid bytes become
// the same replacements in both.
TEST(PathKey, IsTheKeyOfTheNameTheSystemGets) {
  for (std::string_view name : {"x\xED\xA0\x80", "x\xC0\xAE.bin",
                                "\xE2\x82"
                                "A",
                                "x\xF0\x9F\x98"}) {
    const std::string given = platform::path_to_display_text(platform::path_from_utf8(name));
    EXPECT_EQ(platform::path_key({name}, 1), platform::path_key({given}, 1)) << name;
  }
}

// The key's case table is the system's own: under Windows the file system
// casing of its national language tables; elsewhere the C library's case
// pairs, of which Windows keeps those whose capital lowercases back. Checked
// for every character of the first plane.
TEST(NameUpcase, IsTheSystemsFileSystemCaseTable) {
#ifndef _WIN32
  const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(utf8, static_cast<locale_t>(0));
#endif
  int differences = 0;
  for (char32_t c = 1; c < 0x10000; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF)
      continue;
#ifdef _WIN32
    const wchar_t unit = static_cast<wchar_t>(c);
    wchar_t upper[4] = {};
    const int length = ::LCMapStringEx(LOCALE_NAME_INVARIANT, LCMAP_UPPERCASE, &unit, 1, upper, 4,
                                       nullptr, nullptr, 0);
    const char32_t expected = length == 1 ? static_cast<char32_t>(upper[0]) : c;
#else
    const auto upper = static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), utf8));
    const bool pair = upper < 0x10000 && towlower_l(static_cast<wint_t>(upper), utf8) == c;
    const char32_t expected = pair ? upper : c;
#endif
    if (platform::name_upcase(c) != expected && ++differences <= 10) {
      ADD_FAILURE() << std::hex << "U+" << static_cast<unsigned>(c) << ": table "
                    << static_cast<unsigned>(platform::name_upcase(c)) << ", system "
                    << static_cast<unsigned>(expected);
    }
  }
  EXPECT_EQ(differences, 0) << "tools/name_case_table.py writes the table afresh";
#ifndef _WIN32
  freelocale(utf8);
#endif
}

TEST(WindowsFileName, IsTheLastNameOfThePath) {
  const struct {
    std::string_view text;
    std::optional<std::string_view> name;
  } cases[] = {
      {"vorn.exe", "vorn.exe"},
      {"bin\\VORN.EXE", "VORN.EXE"},
      {"bin/game.exe\\", "game.exe"},
      {"C:\\x\\y.exe", "y.exe"},
      {"C:y.exe", "y.exe"},
      {"bin\\.", "bin"},
      {"bin\\..", std::nullopt},
      {"C:", std::nullopt},
      {"\\", std::nullopt},
      {"", std::nullopt},
      {"\\\\server\\share", std::nullopt},
  };
  for (const auto& c : cases)
    EXPECT_EQ(platform::windows_file_name(c.text), c.name) << c.text;
}

// The configuration's folder texts, joined to the launcher's folder as the
// system the launcher runs on reads them.
TEST(JoinDocumentPath, ReadsEveryRootForm) {
  const struct {
    std::string_view text;
    const char8_t* posix;
    const char8_t* windows;
  } cases[] = {
      {"Game", u8"/srv/L/Game", u8"C:\\srv\\L\\Game"},
      {"a\\b//c.exe", u8"/srv/L/a/b/c.exe", u8"C:\\srv\\L\\a\\b\\c.exe"},
      {"Jogo \xC3\xA7\xC3\xA3o", u8"/srv/L/Jogo \u00e7\u00e3o", u8"C:\\srv\\L\\Jogo \u00e7\u00e3o"},
      {"..\\up", u8"/srv/L/../up", u8"C:\\srv\\L\\..\\up"},
      {"\\abs\\x", u8"/abs/x", u8"C:\\abs\\x"},
      {"d:/Games", u8"/Games", u8"d:\\Games"},
      {"c:Games", u8"/Games", u8"C:\\srv\\L\\Games"},
      {"D:Games", u8"/Games", u8"D:Games"},
      {"\\\\server\\share\\x", u8"/server/share/x", u8"\\\\server\\share\\x"},
      {"\\\\?\\Z:\\Jogos\\Vorn", u8"/Jogos/Vorn", u8"\\\\?\\Z:\\Jogos\\Vorn"},
      {"\\\\.\\Z:\\Jogos", u8"/Jogos", u8"\\\\.\\Z:\\Jogos"},
  };
#ifdef _WIN32
  const fs::path base = fs::path(u8"C:\\srv\\L");
#else
  const fs::path base = fs::path(u8"/srv/L");
#endif
  for (const auto& c : cases) {
#ifdef _WIN32
    const fs::path expected(c.windows);
#else
    const fs::path expected(c.posix);
#endif
    EXPECT_EQ(platform::join_document_path(base, c.text).native(), expected.native()) << c.text;
  }
}

}  // namespace
}  // namespace launcher
