#pragma once
// Paths past the system's classic length limit. Windows refuses paths of 260
// characters or more in its file calls unless they are written in the
// extended-length form ("\\?\" and an absolute path), which every version
// takes without any setting; a program-wide opt-in exists too, but it works
// only on recent versions and only where the machine's policy allows it. Other
// systems have no such form (long_path_posix.cpp here).
#include <filesystem>

namespace launcher::platform {

// path as this system's file calls take it at any length. On Windows, a path
// long enough to meet the classic limit is made absolute ("." and ".." parts
// resolved, "/" written as "\") and given the extended-length prefix; shorter
// paths, and paths already in a device or extended form, are left as they
// are, so that their meaning stays the usual one. Elsewhere, path itself.
std::filesystem::path extended_path(const std::filesystem::path& path);

// The usual form of a path that the system gave in the extended-length form
// (a drive or a share behind "\\?\"), so that it reads as any other path;
// any other path as it is. Elsewhere, path itself.
std::filesystem::path usual_path(const std::filesystem::path& path);

}  // namespace launcher::platform
