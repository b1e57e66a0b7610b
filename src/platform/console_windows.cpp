#include <fcntl.h>
#include <io.h>

#include <cstdio>

#include "platform/console.hpp"
#include "platform/win32_text.hpp"
// After windows.h, which it needs.
#include <shellapi.h>

namespace launcher::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  int count = 0;
  wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count);
  if (wide == nullptr)
    return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  for (int i = 0; i < count; ++i)
    arguments.push_back(narrow(wide[i]));
  ::LocalFree(wide);
  return arguments;
}

void use_binary_standard_streams() {
  ::_setmode(::_fileno(stdout), _O_BINARY);
  ::_setmode(::_fileno(stderr), _O_BINARY);
}

}  // namespace launcher::platform
