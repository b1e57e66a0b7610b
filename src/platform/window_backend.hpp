#pragma once
// The seam between the launcher's shell and the platform's windowing: one
// frameless window whose surface is a web view. The shell (src/shell) owns the
// rules — what a page may call, what the window looks like, what the setup hook
// does — and asks the backend only for what needs the platform. Each platform
// fills run_window_backend() in its own folder (gtk/ here).
#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace launcher::platform {

struct PhysicalSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const PhysicalSize&) const = default;
};

// Logical pixels to physical ones at a monitor's scale factor (1.5 at 150 %).
inline PhysicalSize to_physical(std::uint32_t logical_width, std::uint32_t logical_height,
                                double scale_factor) {
  const auto scale = [scale_factor](std::uint32_t value) {
    return static_cast<std::uint32_t>(std::lround(static_cast<double>(value) * scale_factor));
  };
  return {scale(logical_width), scale(logical_height)};
}

struct PhysicalPosition {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const PhysicalPosition&) const = default;
};

struct MonitorInfo {
  std::string name;
  PhysicalPosition position;  // the whole monitor, physical pixels
  PhysicalSize size;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
  double scale_factor = 1.0;
};

// Everything the page may ask about the window, read in one go.
struct WindowFacts {
  std::string title;
  std::string theme;  // "light" or "dark"
  PhysicalPosition inner_position;
  PhysicalPosition outer_position;
  PhysicalSize inner_size;
  PhysicalSize outer_size;
  double scale_factor = 1.0;
  bool always_on_top = false;
  bool closable = true;
  bool decorated = false;
  bool enabled = true;
  bool focused = false;
  bool fullscreen = false;
  bool maximizable = true;
  bool maximized = false;
  bool minimizable = true;
  bool minimized = false;
  bool resizable = true;
  bool visible = false;
};

struct RgbColor {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
};

// What the window is created with (logical pixels).
struct WindowSpec {
  std::string label;
  std::string title;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t min_width = 0;
  std::uint32_t min_height = 0;
  bool resizable = true;
  bool maximizable = true;
  bool decorations = false;
  bool shadow = true;
  bool centered = false;
  bool zoom_hotkeys = false;
  // What the window and its view show until the page draws; nothing leaves
  // it to the platform (often white).
  std::optional<RgbColor> background;
  // 32x32 RGBA, rows from the top; empty for no icon.
  std::span<const std::uint8_t> icon_rgba;
  std::uint32_t icon_size = 0;
};

// A page resource served from memory.
struct ServedResource {
  std::string body;
  std::string content_type;
  int status = 200;
};

// The one window, as the shell drives it. All calls on the main thread.
class NativeWindow {
 public:
  virtual ~NativeWindow() = default;
  virtual const std::string& label() const = 0;

  virtual void minimize() = 0;
  virtual void toggle_maximize() = 0;
  virtual void close() = 0;
  virtual Result<void> start_dragging() = 0;
  virtual Result<void> set_borderless_fullscreen() = 0;

  virtual WindowFacts facts() = 0;
  // The monitor the window is on; nothing when it is on none.
  virtual Result<std::optional<MonitorInfo>> current_monitor() = 0;
  virtual std::optional<MonitorInfo> primary_monitor() = 0;
  virtual std::vector<MonitorInfo> monitors() = 0;
  virtual PhysicalPosition cursor_position() = 0;

  // Hands one JSON text to the page's receiver. Messages arrive in call order.
  virtual void deliver_to_page(const std::string& json_text) = 0;
};

// What the backend calls back into. All on the main thread.
class WindowHost {
 public:
  virtual ~WindowHost() = default;
  // Once, after the window exists and before any page message is delivered.
  virtual void on_window_created(NativeWindow& window) = 0;
  // A message the page posted; page_uri is the address of the page that sent
  // it, always a top frame: sub-frames have no way to post.
  virtual void on_page_message(NativeWindow& window, std::string_view page_uri,
                               std::string text) = 0;
  // The page asked for one of its own resources (a URL path such as "/index.html").
  virtual ServedResource serve(std::string_view path) = 0;
  // The window went away: the backend's loop ends after this.
  virtual void on_window_destroyed(NativeWindow& window) = 0;
};

struct BackendOptions {
  WindowSpec window;
  // The address the window opens: our own scheme, or a development server.
  std::string start_url;
  // Only pages under these origins get the bridge and may be navigated to.
  std::vector<std::string> local_origins;
  // Script run at document start in the top frame of our own pages only (the
  // bridge object); it is called with the function that posts to the host.
  std::string bridge_script;
};

// Runs the window until it closes or quit() is called. Gives the exit code
// asked for by quit() (0 when the window just closed), or why it could not start.
Result<int> run_window_backend(const BackendOptions& options, WindowHost& host);

// Thread-safe: runs fn on the main thread, after every function posted before it.
void post_to_main_thread(std::function<void()> fn);

// Ends the backend's loop with an exit code. Main thread only.
void quit_window_backend(int exit_code);

}  // namespace launcher::platform
