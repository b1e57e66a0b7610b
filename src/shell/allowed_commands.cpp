#include "shell/allowed_commands.hpp"

#include <algorithm>
#include <array>

namespace launcher::shell {
namespace {

using namespace std::string_view_literals;

constexpr std::array<GrantedOperation, 102> kGranted{{
    // application
    {"plugin:app|name", "app"},
    {"plugin:app|version", "app"},
    {"plugin:app|identifier", "app"},
    {"plugin:app|shell_version", "app"},
    {"plugin:app|bundle_type", "app"},
    {"plugin:app|supports_multiple_windows", "app"},
    {"plugin:app|register_listener", "app"},
    {"plugin:app|remove_listener", "app"},
    // events
    {"plugin:event|listen", "event"},
    {"plugin:event|unlisten", "event"},
    {"plugin:event|emit", "event"},
    {"plugin:event|emit_to", "event"},
    // images
    {"plugin:image|new", "image"},
    {"plugin:image|from_bytes", "image"},
    {"plugin:image|from_path", "image"},
    {"plugin:image|rgba", "image"},
    {"plugin:image|size", "image"},
    // menus
    {"plugin:menu|new", "menu"},
    {"plugin:menu|create_default", "menu"},
    {"plugin:menu|append", "menu"},
    {"plugin:menu|prepend", "menu"},
    {"plugin:menu|insert", "menu"},
    {"plugin:menu|remove", "menu"},
    {"plugin:menu|remove_at", "menu"},
    {"plugin:menu|get", "menu"},
    {"plugin:menu|items", "menu"},
    {"plugin:menu|text", "menu"},
    {"plugin:menu|is_checked", "menu"},
    {"plugin:menu|is_enabled", "menu"},
    {"plugin:menu|set_text", "menu"},
    {"plugin:menu|set_checked", "menu"},
    {"plugin:menu|set_enabled", "menu"},
    {"plugin:menu|set_icon", "menu"},
    {"plugin:menu|set_accelerator", "menu"},
    {"plugin:menu|popup", "menu"},
    {"plugin:menu|set_as_app_menu", "menu"},
    {"plugin:menu|set_as_window_menu", "menu"},
    {"plugin:menu|set_as_macos_help_menu", "menu"},
    {"plugin:menu|set_as_macos_window_menu", "menu"},
    // paths
    {"plugin:path|resolve_directory", "path"},
    {"plugin:path|resolve", "path"},
    {"plugin:path|join", "path"},
    {"plugin:path|normalize", "path"},
    {"plugin:path|basename", "path"},
    {"plugin:path|dirname", "path"},
    {"plugin:path|extname", "path"},
    {"plugin:path|is_absolute", "path"},
    // process
    {"plugin:process|exit", "process"},
    {"plugin:process|restart", "process"},
    // resources
    {"plugin:resources|close", "resources"},
    // tray
    {"plugin:tray|new", "tray"},
    {"plugin:tray|get_by_id", "tray"},
    {"plugin:tray|remove_by_id", "tray"},
    {"plugin:tray|set_icon", "tray"},
    {"plugin:tray|set_icon_as_template", "tray"},
    {"plugin:tray|set_icon_with_template", "tray"},
    {"plugin:tray|set_menu", "tray"},
    {"plugin:tray|set_show_menu_on_left_click", "tray"},
    {"plugin:tray|set_temp_dir_path", "tray"},
    {"plugin:tray|set_title", "tray"},
    {"plugin:tray|set_tooltip", "tray"},
    {"plugin:tray|set_visible", "tray"},
    // self-update
    {"plugin:updater|check", "updater"},
    {"plugin:updater|download", "updater"},
    {"plugin:updater|install", "updater"},
    {"plugin:updater|download_and_install", "updater"},
    // web views
    {"plugin:webview|list", "webview"},
    {"plugin:webview|position", "webview"},
    {"plugin:webview|size", "webview"},
    {"plugin:webview|toggle_devtools", "webview"},
    // windows: the 27 queries
    {"plugin:window|title", "window"},
    {"plugin:window|theme", "window"},
    {"plugin:window|inner_position", "window"},
    {"plugin:window|outer_position", "window"},
    {"plugin:window|inner_size", "window"},
    {"plugin:window|outer_size", "window"},
    {"plugin:window|scale_factor", "window"},
    {"plugin:window|current_monitor", "window"},
    {"plugin:window|primary_monitor", "window"},
    {"plugin:window|available_monitors", "window"},
    {"plugin:window|monitor_from_point", "window"},
    {"plugin:window|cursor_position", "window"},
    {"plugin:window|list", "window"},
    {"plugin:window|activity_name", "window"},
    {"plugin:window|scene_identifier", "window"},
    {"plugin:window|is_always_on_top", "window"},
    {"plugin:window|is_closable", "window"},
    {"plugin:window|is_decorated", "window"},
    {"plugin:window|is_enabled", "window"},
    {"plugin:window|is_focused", "window"},
    {"plugin:window|is_fullscreen", "window"},
    {"plugin:window|is_maximizable", "window"},
    {"plugin:window|is_maximized", "window"},
    {"plugin:window|is_minimizable", "window"},
    {"plugin:window|is_minimized", "window"},
    {"plugin:window|is_resizable", "window"},
    {"plugin:window|is_visible", "window"},
    // windows: the drag-region script's toggle and the four actions
    {"plugin:window|drag_region_toggle_maximize", "window"},
    {"plugin:window|close", "window"},
    {"plugin:window|minimize", "window"},
    {"plugin:window|start_dragging", "window"},
    {"plugin:window|toggle_maximize", "window"},
}};

// The link opener's default set: in the catalogue, granted to no window.
constexpr std::array kOpenerDefaults{"plugin:opener|open_url"sv, "plugin:opener|open_path"sv,
                                     "plugin:opener|reveal_item_in_dir"sv};

template <std::size_t N>
constexpr std::array<std::string_view, N> names_of(std::string_view group) {
  std::array<std::string_view, N> names{};
  std::size_t at = 0;
  for (const auto& operation : kGranted) {
    if (operation.group == group && at < N)
      names[at++] = operation.name;
  }
  return names;
}

constexpr auto kApp = names_of<8>("app");
constexpr auto kEvent = names_of<4>("event");
constexpr auto kImage = names_of<5>("image");
constexpr auto kMenu = names_of<22>("menu");
constexpr auto kPath = names_of<8>("path");
constexpr auto kProcess = names_of<2>("process");
constexpr auto kResources = names_of<1>("resources");
constexpr auto kTray = names_of<12>("tray");
constexpr auto kUpdater = names_of<4>("updater");
constexpr auto kWebview = names_of<4>("webview");
// The windows group's default set is its queries and the drag-region toggle;
// close, minimise, start dragging and toggle maximise are granted on top of it.
constexpr auto kWindow = names_of<28>("window");

constexpr std::array<PermissionSet, 12> kCatalogue{{
    {"app", kApp},
    {"event", kEvent},
    {"image", kImage},
    {"menu", kMenu},
    {"path", kPath},
    {"resources", kResources},
    {"tray", kTray},
    {"webview", kWebview},
    {"window", kWindow},
    {"opener", kOpenerDefaults},
    {"process", kProcess},
    {"updater", kUpdater},
}};

constexpr Grant kMainWindowLocalPages{true, "main"};

}  // namespace

std::span<const GrantedOperation> AllowedCommands::operations() const {
  return kGranted;
}

const Grant& AllowedCommands::grant() const {
  return kMainWindowLocalPages;
}

std::span<const PermissionSet> AllowedCommands::catalogue() const {
  return kCatalogue;
}

bool AllowedCommands::contains(std::string_view operation) const {
  return std::any_of(kGranted.begin(), kGranted.end(),
                     [&](const GrantedOperation& granted) { return granted.name == operation; });
}

bool AllowedCommands::allows(std::string_view operation, std::string_view window_label,
                             PageOrigin origin) const {
  if (!contains(operation))
    return false;
  const Grant& grant = kMainWindowLocalPages;
  if (grant.local_pages_only && origin != PageOrigin::Local)
    return false;
  return matches_window_pattern(grant.window_pattern, window_label);
}

const AllowedCommands& built_in_allowed_commands() {
  static const AllowedCommands kAllowed;
  return kAllowed;
}

std::string not_allowed_text(std::string_view operation) {
  return "Command " + std::string(operation) + " not allowed by ACL";
}

bool matches_window_pattern(std::string_view pattern, std::string_view label) {
  if (pattern.empty())
    return label.empty();
  if (pattern.front() == '*') {
    for (std::size_t skip = 0; skip <= label.size(); ++skip) {
      if (matches_window_pattern(pattern.substr(1), label.substr(skip)))
        return true;
    }
    return false;
  }
  return !label.empty() && pattern.front() == label.front() &&
         matches_window_pattern(pattern.substr(1), label.substr(1));
}

}  // namespace launcher::shell
