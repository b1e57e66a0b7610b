#include <string>

#include "platform/long_path.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

// Folders are refused 12 characters sooner than files (room for an 8.3 name),
// so the prefix is taken from that shorter length on.
constexpr std::size_t kLongestClassicPath = MAX_PATH - 12 - 1;

bool starts_with(const std::wstring& text, std::wstring_view prefix) {
  return text.size() >= prefix.size() && std::wstring_view(text).substr(0, prefix.size()) == prefix;
}

}  // namespace

std::filesystem::path extended_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (given.size() <= kLongestClassicPath || starts_with(given, L"\\\\?\\") ||
      starts_with(given, L"\\\\.\\") || starts_with(given, L"//?/") ||
      starts_with(given, L"//./")) {
    return path;
  }
  // The extended form is taken as it is written: the system resolves nothing
  // in it, so the full path is made here first.
  std::wstring full(given.size() + 64, L'\0');
  for (;;) {
    const DWORD length =
        ::GetFullPathNameW(given.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (length == 0)
      return path;  // the call that uses it reports the fault
    if (length < full.size()) {
      full.resize(length);
      break;
    }
    full.resize(length);
  }
  if (starts_with(full, L"\\\\?\\") || starts_with(full, L"\\\\.\\"))
    return std::filesystem::path(std::move(full));
  if (starts_with(full, L"\\\\"))
    return std::filesystem::path(L"\\\\?\\UNC\\" + full.substr(2));
  return std::filesystem::path(L"\\\\?\\" + full);
}

std::filesystem::path usual_path(const std::filesystem::path& path) {
  const std::wstring& given = path.native();
  if (starts_with(given, L"\\\\?\\UNC\\"))
    return std::filesystem::path(L"\\\\" + given.substr(8));
  if (starts_with(given, L"\\\\?\\") && given.size() >= 6 && given[5] == L':')
    return std::filesystem::path(given.substr(4));
  return path;
}

}  // namespace launcher::platform
