#include "platform/console.hpp"

namespace launcher::platform {

std::vector<std::string> command_line_arguments(int argc, char** argv) {
  return std::vector<std::string>(argv, argv + argc);
}

void use_binary_standard_streams() {}

}  // namespace launcher::platform
