#include "platform/path_parts.hpp"
#include "platform/path_text.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {

std::filesystem::path path_from_utf8(std::string_view text) {
  // The C++ library's narrow conversion would take the text in the ANSI code
  // page; the launcher's text is UTF-8.
  return std::filesystem::path(widen(text));
}

namespace {

bool same_drive(std::string_view drive, const std::filesystem::path& base) {
  const std::wstring base_drive = base.root_name().native();
  return base_drive.size() == 2 && base_drive[1] == L':' &&
         (base_drive[0] | 0x20) == static_cast<wchar_t>(drive[0] | 0x20);
}

std::filesystem::path rooted_at(std::wstring root, const std::vector<std::string_view>& parts) {
  return join_parts(std::filesystem::path(std::move(root)), parts);
}

}  // namespace

// Windows reads the documents' paths as written: a drive letter stays
// ("C:\Jogos" is C:\Jogos), a leading separator is the root of the base's
// drive, "C:x" is relative to the base when the base is on C and to drive C's
// own folder otherwise, and the network and "\\?\", "\\.\" forms stand for
// themselves. Both separators are taken and written as "\"; repeated ones
// count once.
std::filesystem::path join_document_path(const std::filesystem::path& base, std::string_view text) {
  const WindowsPathText split = split_windows_path(text);
  const std::wstring drive = widen(split.drive);
  switch (split.root) {
    case PathRoot::Relative:
      return join_parts(base, split.parts);
    case PathRoot::Rooted:
      return rooted_at(base.root_name().native() + L"\\", split.parts);
    case PathRoot::DriveRelative:
      if (same_drive(split.drive, base))
        return join_parts(base, split.parts);
      return rooted_at(drive, split.parts);
    case PathRoot::DriveAbsolute:
      return rooted_at(drive + L"\\", split.parts);
    case PathRoot::Network:
      return rooted_at(L"\\\\" + widen(split.server) + L"\\" + widen(split.share) + L"\\",
                       split.parts);
    case PathRoot::Extended:
      return rooted_at(L"\\\\?\\" + (drive.empty() ? drive : drive + L"\\"), split.parts);
    case PathRoot::Device:
      return rooted_at(L"\\\\.\\" + (drive.empty() ? drive : drive + L"\\"), split.parts);
  }
  return join_parts(base, split.parts);
}

bool has_root_of_this_system(const WindowsPathText& split) {
  switch (split.root) {
    case PathRoot::Relative:
    case PathRoot::Rooted:
    case PathRoot::DriveRelative:
    case PathRoot::DriveAbsolute:
      return true;
    case PathRoot::Network:
      return !split.server.empty() && !split.share.empty();
    case PathRoot::Extended:
      return !split.drive.empty() || !split.parts.empty();
    case PathRoot::Device:
      return !split.drive.empty();
  }
  return false;
}

std::string path_to_display_text(const std::filesystem::path& path) {
  return narrow(path.native());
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
  return narrow(wide);
}

}  // namespace launcher::platform
