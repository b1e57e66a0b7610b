// Runs the launcher's replacement step on a staged package, as the updater's
// install does once the package is verified:
//
//   install_launcher_update.exe PACKAGE EXECUTABLE
//
// The step starts the installer and ends this process with 0; should it come
// back, its error is written and the exit code is 1 (2 for a success that
// did not end the process).
#include <cstdio>
#include <filesystem>

#include "platform/launcher_replacement.hpp"

int wmain(int argc, wchar_t** argv) {
  if (argc != 3)
    return 64;
  auto replaced = launcher::platform::replace_launcher(std::filesystem::path(argv[1]),
                                                       std::filesystem::path(argv[2]), "passive");
  if (replaced.is_error()) {
    std::fprintf(stderr, "%s\n", replaced.error().text().c_str());
    return 1;
  }
  return 2;
}
