#pragma once
// Path texts written the Windows way, taken apart in one place. Packages, the
// repair index, the configuration and the server's documents all name files
// as Windows reads them, and one package serves every player: a name is judged
// by what Windows would make of it on every system, and a path is made only
// from the parts that judgement leaves, converted from UTF-8 as text.
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace launcher::platform {

// How a Windows path text begins.
enum class PathRoot {
  Relative,       // "a\b"
  Rooted,         // "\a": the root of whatever drive the base is on
  DriveRelative,  // "C:a": the current folder of drive C
  DriveAbsolute,  // "C:\a"
  Network,        // "\\server\share\a"
  Extended,       // "\\?\C:\a": handed to the file system as written
  Device,         // "\\.\C:\a" or "\\.\COM1": the device namespace
};

struct WindowsPathText {
  PathRoot root = PathRoot::Relative;
  // "C:" for the drive forms, and for "\\?\C:\" and "\\.\C:\"; else empty.
  std::string_view drive;
  // The network forms' "server" and "share"; empty for the others.
  std::string_view server;
  std::string_view share;
  // The names after the root, in order; "/" and "\" both separate, and empty
  // names (repeated or trailing separators) are left out.
  std::vector<std::string_view> parts;
};

WindowsPathText split_windows_path(std::string_view text);

// Whether Windows opens a device for a file of this name in any folder:
// CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 (also with the superscript digits
// ¹²³), CONIN$ and CONOUT$, in any letter case, with or without an extension,
// with trailing dots or blanks ("aux.txt", "Nul. ", "lpt\u00b2.log").
bool is_device_name(std::string_view part);

// Whether a name may be the short name Windows or Wine gives a long one.
enum class ShortNames {
  // A name the launcher makes (a package's entry, a repair index path, a
  // package label): of the form of a short name ("AUD7~JFZ.EXE", "PROGRA~1"),
  // it may already name an existing file or folder whose own name is another.
  Refuse,
  // A folder the player names in the settings, which Windows often shows by
  // its short name ("C:\PROGRA~2\Vorn"): that other name is the one meant.
  Allow,
};

// Whether Windows reads the part as nothing but a name in its folder: no colon
// (a drive, "C:", or a stream, "vorn.exe:x"), none of the other characters
// Windows refuses in names (< > " | ? * and the control characters), no
// device, not made only of dots and blanks ("...", ".. ", which Windows trims
// to something else), and, unless allowed, not of the form of a short name:
// Windows' up to six characters, "~" and a number ("PROGRA~1", "LO1796~2"),
// or Wine's up to four characters, tildes to the fifth place and three
// letters or digits ("AUD7~JFZ", "X~~~~K2B"), of ASCII letters, digits and
// 8.3 punctuation in any case, with at most three such after one dot, trailing
// dots and blanks aside. Other names with a tilde ("a~b.txt", "~", "çã~1.txt")
// are plain. "." and ".." are not names: a caller decides what they mean.
bool is_plain_name(std::string_view part, ShortNames short_names);

// What ".." may do in a name below a target.
enum class ParentParts {
  ResolveInside,  // removes the part before it; one with none before it is refused
  Refuse,         // any ".." refuses the whole name
};

// A name from a package or a repair index as the parts below its target
// folder, "." and empty parts left out. Nothing when the name is rooted, a
// drive or network path, or holds a part that is not a plain name (short
// names refused).
std::optional<std::vector<std::string_view>> parts_below_target(std::string_view name,
                                                                ParentParts parents);

// folder with part appended as one name below it; the part is UTF-8 text.
std::filesystem::path join_part(std::filesystem::path folder, std::string_view part);

// folder joined with the first count parts (all when count is larger).
std::filesystem::path join_parts(std::filesystem::path folder,
                                 const std::vector<std::string_view>& parts,
                                 std::size_t count = static_cast<std::size_t>(-1));

// How a file system that folds case and trims names, as Windows does, sees the
// first count parts: trailing dots and blanks dropped, each invalid UTF-8
// sequence one U+FFFD, every letter upcased by Windows' case table
// (platform/name_case.hpp), each part followed by "/". "Data/Ä.txt" and
// "data/ä.txt." share a key; "ı" and "i" do not.
std::string path_key(const std::vector<std::string_view>& parts, std::size_t count);
// The key of one part, the "/" after it included, appended to `key`.
void append_part_key(std::string& key, std::string_view part);

// The last name of a path text, "." parts skipped: nothing for "", a root, a
// drive alone, a network share alone, or a text ending in "..".
std::optional<std::string_view> windows_file_name(std::string_view text);

}  // namespace launcher::platform
