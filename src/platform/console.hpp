#pragma once
// A command-line program's arguments and output, the same bytes on every
// system.
#include <string>
#include <vector>

namespace launcher::platform {

// The program's arguments as UTF-8 texts (on Windows read from the wide
// command line, not the code page's copy in argv).
std::vector<std::string> command_line_arguments(int argc, char** argv);

// Standard output and error written byte for byte: no "\n" becomes "\r\n".
void use_binary_standard_streams();

}  // namespace launcher::platform
