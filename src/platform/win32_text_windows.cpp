#include "base/text.hpp"
#include "platform/os_error.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty())
    return {};
  // Each invalid sequence becomes U+FFFD by the launcher's own rule rather
  // than the system's, which varies (Wine makes two of "\xED\xA0\x80", the
  // rule three): a name's key (path_key) must be the name the file system gets.
  if (!is_valid_utf8(utf8))
    return widen(lossy_utf8(utf8));
  const int size = static_cast<int>(utf8.size());
  const int length = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), size, wide.data(), length);
  return wide;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty())
    return {};
  const int size = static_cast<int>(utf16.size());
  const int length =
      ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, nullptr, 0, nullptr, nullptr);
  std::string text(static_cast<std::size_t>(length), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, utf16.data(), size, text.data(), length, nullptr, nullptr);
  return text;
}

std::string error_message(DWORD code) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring message = length > 0 ? std::wstring(buffer, length) : std::wstring();
  if (buffer != nullptr)
    ::LocalFree(buffer);
  while (!message.empty() &&
         (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  if (message.empty())
    return "Unknown error " + std::to_string(code);
  return narrow(message);
}

LauncherError io_error(DWORD code) {
  return io_error_from_errno(static_cast<int>(code));
}

}  // namespace launcher::platform
