#include "platform/path_text.hpp"
#include "platform/win32_text.hpp"

namespace launcher::native {

// Windows reads the documents' paths as written: a drive letter stays
// ("C:\Jogos" is C:\Jogos), a leading separator is the root of the base's
// drive. Both separators are taken and written as "\"; repeated separators
// count once, except the two that begin a network path.
std::filesystem::path path_from_document_text(std::string_view text) {
  std::wstring native;
  native.reserve(text.size());
  const std::wstring wide = win32::widen(text);
  for (std::size_t i = 0; i < wide.size(); ++i) {
    const wchar_t c = wide[i] == L'/' ? L'\\' : wide[i];
    if (c == L'\\' && !native.empty() && native.back() == L'\\' && i != 1)
      continue;
    native += c;
  }
  return std::filesystem::path(std::move(native));
}

std::string path_to_display_text(const std::filesystem::path& path) {
  return win32::narrow(path.native());
}

std::optional<std::string> path_to_exact_text(const std::filesystem::path& path) {
  const std::wstring& wide = path.native();
  if (wide.empty())
    return std::string();
  const int length =
      ::WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(),
                            static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (length <= 0)
    return std::nullopt;
  return win32::narrow(wide);
}

}  // namespace launcher::native
