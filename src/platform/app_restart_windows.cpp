#include "platform/app_restart.hpp"
#include "platform/executable_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

// Windows has no exec: a new process of the same executable starts, with no
// arguments, in the launcher's working folder; the caller exits afterwards.
Result<void> restart_current_executable() {
  const auto executable = current_executable_path();
  if (!executable.has_value())
    return last_io_error();
  std::wstring command_line = L"\"" + executable->native() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!::CreateProcessW(executable->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
    return last_io_error();
  }
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  return {};
}

}  // namespace launcher::platform
