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

namespace {

bool is_digit(wchar_t c) {
  return c >= L'0' && c <= L'9';
}

// The message with each insert ("%1", "%2!s!") replaced by subject, or taken
// out with the blank before it (after it, at the start of the text).
std::wstring fill_inserts(std::wstring_view message, std::wstring_view subject) {
  std::wstring filled;
  std::size_t at = 0;
  while (at < message.size()) {
    const bool insert = message[at] == L'%' && at + 1 < message.size() &&
                        is_digit(message[at + 1]) && message[at + 1] != L'0';
    if (!insert) {
      filled += message[at++];
      continue;
    }
    std::size_t end = at + 2;
    if (end < message.size() && is_digit(message[end]))
      ++end;
    if (end < message.size() && message[end] == L'!') {
      const std::size_t close = message.find(L'!', end + 1);
      if (close != std::wstring_view::npos)
        end = close + 1;
    }
    if (!subject.empty()) {
      filled += subject;
    } else if (!filled.empty() && filled.back() == L' ') {
      filled.pop_back();
    } else if (end < message.size() && message[end] == L' ') {
      ++end;
    }
    at = end;
  }
  return filled;
}

}  // namespace

std::string error_message(DWORD code, std::wstring_view subject) {
  wchar_t* buffer = nullptr;
  const DWORD length = ::FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // Asked without inserts, which the system would otherwise read from
  // arguments this call cannot know the number of.
  std::wstring message =
      length > 0 ? fill_inserts(std::wstring_view(buffer, length), subject) : std::wstring();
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
