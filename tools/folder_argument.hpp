#pragma once
// The demo tools take one folder and nothing else. A word that begins with
// "-" is an option, never a folder: "--help" must not become a folder of
// that name (a folder that begins with "-" is still reachable as "./-x").
#include <iostream>
#include <optional>
#include <string_view>

namespace launcher::tools {

// The folder argument, or the exit code when the tool is to stop: 0 after
// "--help" or "-h" (usage on the standard output), 2 for anything else that is
// not one folder (usage on the error output).
inline std::optional<int> refuse_other_than_one_folder(int argc, char** argv,
                                                       std::string_view usage) {
  if (argc == 2) {
    const std::string_view word = argv[1];
    if (word == "--help" || word == "-h") {
      std::cout << usage;
      return 0;
    }
    if (!word.empty() && word.front() != '-')
      return std::nullopt;
    if (!word.empty())
      std::cerr << argv[0] << ": unknown option " << word << "\n";
  }
  std::cerr << usage;
  return 2;
}

}  // namespace launcher::tools
