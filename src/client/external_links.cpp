// Links to the outside world go to the user's browser, never into the page.
#include <string_view>

#include "client/external_links.hpp"

namespace launcher {
namespace {

// A plain web address: an exact lower-case http or https scheme and no control
// character (C0, DEL or C1) anywhere. Nothing is trimmed or rewritten.
bool is_plain_web_address(std::string_view url) {
  if (!url.starts_with("https://") && !url.starts_with("http://"))
    return false;
  for (std::size_t i = 0; i < url.size(); ++i) {
    const auto byte = static_cast<unsigned char>(url[i]);
    if (byte < 0x20 || byte == 0x7F)
      return false;
    // U+0080 to U+009F are written 0xC2 0x80 to 0xC2 0x9F in UTF-8.
    if (byte == 0xC2 && i + 1 < url.size()) {
      const auto next = static_cast<unsigned char>(url[i + 1]);
      if (next >= 0x80 && next <= 0x9F)
        return false;
    }
  }
  return true;
}

}  // namespace

Result<void> open_url(const std::string& url, platform::ProcessControl& processes) {
  if (!is_plain_web_address(url))
    return LauncherError::message("URL externa invalida.");
  if (auto opened = processes.open_url(url); !opened) {
    return LauncherError::message("Falha ao abrir URL: " + opened.error().cause());
  }
  return {};
}

}  // namespace launcher
