// Processes on Windows: programs started with CreateProcessW and let go of at
// once, addresses opened by the shell's default handler, and the client
// closed with "taskkill /F /T /IM name". Built by the Windows shell target only.
#include <shellapi.h>
#include <windows.h>

#include <string>
#include <vector>

#include "platform/process_control.hpp"

namespace launcher {
namespace {

std::wstring widen(const std::string& text) {
  if (text.empty())
    return {};
  const int length =
      ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(),
                        length);
  return wide;
}

// "<system message> (os error N)" for a Win32 error code.
std::string win32_error_text(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length ? std::wstring(buffer, length) : std::wstring();
  if (buffer)
    ::LocalFree(buffer);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n')) {
    message.pop_back();
  }
  std::string text;
  if (!message.empty()) {
    const int size = ::WideCharToMultiByte(
        CP_UTF8, 0, message.data(), static_cast<int>(message.size()), nullptr, 0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(size));
    ::WideCharToMultiByte(CP_UTF8, 0, message.data(), static_cast<int>(message.size()), text.data(),
                          size, nullptr, nullptr);
  }
  return text + " (os error " + std::to_string(code) + ")";
}

// Quotes one argument by the rules CommandLineToArgvW reads back.
void append_argument(std::wstring& line, const std::wstring& argument) {
  if (!line.empty())
    line += L' ';
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    if (c == L'"')
      line.append(backslashes * 2 + 1, L'\\');
    else
      line.append(backslashes, L'\\');
    backslashes = 0;
    line += c;
  }
  line.append(backslashes * 2, L'\\');
  line += L'"';
}

class WindowsProcessControl final : public ProcessControl {
 public:
  Result<void> spawn_detached(const std::filesystem::path& program,
                              const std::filesystem::path& working_dir) override {
    std::wstring command_line;
    append_argument(command_line, program.wstring());
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                          working_dir.c_str(), &startup, &info)) {
      return LauncherError::message(win32_error_text(::GetLastError()));
    }
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return {};
  }

  // The shell's default handler for the scheme: the address is handed over as
  // one string, never through a command interpreter.
  Result<void> open_url(const std::string& url) override {
    const std::wstring address = widen(url);
    SHELLEXECUTEINFOW request{};
    request.cbSize = sizeof request;
    request.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    request.lpVerb = L"open";
    request.lpFile = address.c_str();
    request.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&request)) {
      return LauncherError::message(win32_error_text(::GetLastError()));
    }
    return {};
  }

  // "taskkill" "/F" "/T" "/IM" name, found by the system's search, output
  // captured and dropped; exit code 0 means something was ended.
  Result<bool> kill_processes_named(const std::string& name) override {
    std::wstring command_line;
    for (const wchar_t* argument : {L"taskkill", L"/F", L"/T", L"/IM"}) {
      append_argument(command_line, argument);
    }
    append_argument(command_line, widen(name));

    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE read_end = nullptr;
    HANDLE write_end = nullptr;
    if (!::CreatePipe(&read_end, &write_end, &inheritable, 0)) {
      return LauncherError::message(win32_error_text(::GetLastError()));
    }
    ::SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
    HANDLE empty_input = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = empty_input;
    startup.hStdOutput = write_end;
    startup.hStdError = write_end;
    PROCESS_INFORMATION info{};
    const BOOL started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0,
                                          nullptr, nullptr, &startup, &info);
    const DWORD start_error = started ? 0 : ::GetLastError();
    ::CloseHandle(write_end);
    if (empty_input != INVALID_HANDLE_VALUE)
      ::CloseHandle(empty_input);
    if (!started) {
      ::CloseHandle(read_end);
      return LauncherError::message(win32_error_text(start_error));
    }

    char discard[4096];
    DWORD count = 0;
    while (::ReadFile(read_end, discard, sizeof discard, &count, nullptr) && count > 0) {
    }
    ::CloseHandle(read_end);
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD exit_code = 1;
    ::GetExitCodeProcess(info.hProcess, &exit_code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return exit_code == 0;
  }
};

}  // namespace

ProcessControl& system_process_control() {
  static WindowsProcessControl control;
  return control;
}

}  // namespace launcher
