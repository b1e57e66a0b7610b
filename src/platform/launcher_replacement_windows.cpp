// A launcher update on Windows: the package is an installer. It is started in
// the configured mode (its progress shown, no questions asked) and the
// launcher ends at once with exit code 0, so that the installer can replace
// its files.
#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cwctype>
#include <string>

#include "base/text.hpp"
#include "platform/launcher_replacement.hpp"
#include "platform/win32_text.hpp"

namespace launcher::platform {
namespace {

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text)
    c = static_cast<wchar_t>(std::towlower(c));
  return text;
}

// The address's file extension (".msi", ".exe"), without its query or fragment.
std::string url_extension(std::string_view url) {
  url = url.substr(0, url.find_first_of("?#"));
  const std::size_t slash = url.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? url : url.substr(slash + 1);
  const std::size_t dot = name.rfind('.');
  std::string extension(dot == std::string_view::npos ? std::string_view() : name.substr(dot));
  for (char& c : extension)
    c = ascii_lower(c);
  return extension == ".msi" ? ".msi" : ".exe";
}

}  // namespace

std::string_view update_platform_name() {
#if defined(_M_ARM64)
  return "windows-aarch64";
#else
  return "windows-x86_64";
#endif
}

std::filesystem::path staging_path(const std::filesystem::path& executable, std::string_view url) {
  // The shell picks the installer's kind by its extension.
  return executable.parent_path() /
         (executable.stem().wstring() + L"-update" + widen(url_extension(url)));
}

Result<void> replace_launcher(const std::filesystem::path& package, const std::filesystem::path&,
                              std::string_view install_mode) {
  // "passive" is "/passive" for Windows Installer packages and for installers
  // that follow its switches.
  const std::wstring mode_switch = L"/" + lower(widen(install_mode));
  const bool msi = lower(package.extension().wstring()) == L".msi";
  const std::wstring file = msi ? L"msiexec.exe" : package.wstring();
  const std::wstring arguments =
      msi ? L"/i \"" + package.wstring() + L"\" " + mode_switch : mode_switch;

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = file.c_str();
  info.lpParameters = arguments.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!::ShellExecuteExW(&info))
    return last_io_error();
  ::ExitProcess(0);
}

}  // namespace launcher::platform
