// The window backend on GTK 3 and WebKitGTK: one undecorated window holding a
// web view, our pages served from memory under our own URI scheme, and the
// page's messages received through a script message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

#include "platform/page_origin.hpp"
#include "platform/resize_edge.hpp"
#include "platform/window_backend.hpp"

namespace launcher::platform {
namespace {

// ---- the main thread's queue: one drainer, so functions run in post order ----

struct MainQueue {
  std::mutex mutex;
  std::deque<std::function<void()>> items;
  bool scheduled = false;
};

MainQueue& main_queue() {
  static MainQueue queue;
  return queue;
}

// GTK and WebKit are C: nothing may be thrown through their callbacks. A
// fault inside one is reported and the event loop goes on.
template <typename Body>
bool guarded(const char* where, Body&& body) noexcept {
  try {
    body();
    return true;
  } catch (const std::exception& failure) {
    g_printerr("skarnhold: %s: %s\n", where, failure.what());
  } catch (...) {
    g_printerr("skarnhold: %s: unknown failure\n", where);
  }
  return false;
}

gboolean drain_main_queue(gpointer) {
  std::deque<std::function<void()>> batch;
  {
    std::lock_guard lock(main_queue().mutex);
    batch.swap(main_queue().items);
    main_queue().scheduled = false;
  }
  // One failing function does not keep the ones after it from running.
  for (auto& fn : batch)
    guarded("main thread job", fn);
  return G_SOURCE_REMOVE;
}

int g_exit_code = 0;
bool g_loop_running = false;

std::string scheme_of(std::string_view origin) {
  const auto colon = origin.find(':');
  return std::string(origin.substr(0, colon == std::string_view::npos ? 0 : colon));
}

// WebKit's user-script match patterns take a scheme and a host but no port, so
// "http://localhost:1420" becomes "http://localhost/*"; the injected script
// itself then checks the exact origin.
std::string match_pattern_of(std::string_view origin) {
  const auto authority = origin.find("://");
  if (authority == std::string_view::npos)
    return std::string(origin) + "/*";
  std::string_view host = origin.substr(authority + 3);
  host = host.substr(0, host.find('/'));
  if (const auto port = host.rfind(':'); port != std::string_view::npos && host.back() != ']')
    host = host.substr(0, port);
  return std::string(origin.substr(0, authority + 3)) + std::string(host) + "/*";
}

// A JavaScript array literal of single-line texts (the origins).
std::string js_text_list(const std::vector<std::string>& texts) {
  std::string list = "[";
  for (const std::string& text : texts) {
    if (list.size() > 1)
      list += ',';
    list += '\'';
    for (char c : text) {
      if (c == '\'' || c == '\\')
        list += '\\';
      list += c;
    }
    list += '\'';
  }
  return list + "]";
}

// The page's posts reach the native handler through an isolated script world
// that only our script in the top frame of our own pages runs in: sub-frames,
// sandboxed ones included, and foreign pages never see the handler at all.
// The two worlds share only the document, so the page's half hands each text
// over as an event on it, which a frame of another origin cannot dispatch.
constexpr std::string_view kRelayEvent = "skarnhold-bridge-post";
constexpr const char* kBridgeWorld = "skarnhold-bridge";

const char* cursor_name(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North:
      return "n-resize";
    case ResizeEdge::South:
      return "s-resize";
    case ResizeEdge::East:
      return "e-resize";
    case ResizeEdge::West:
      return "w-resize";
    case ResizeEdge::NorthEast:
      return "ne-resize";
    case ResizeEdge::NorthWest:
      return "nw-resize";
    case ResizeEdge::SouthEast:
      return "se-resize";
    case ResizeEdge::SouthWest:
      return "sw-resize";
    case ResizeEdge::None:
      break;
  }
  return "default";
}

GdkWindowEdge gdk_edge(ResizeEdge edge) {
  switch (edge) {
    case ResizeEdge::North:
      return GDK_WINDOW_EDGE_NORTH;
    case ResizeEdge::South:
      return GDK_WINDOW_EDGE_SOUTH;
    case ResizeEdge::East:
      return GDK_WINDOW_EDGE_EAST;
    case ResizeEdge::West:
      return GDK_WINDOW_EDGE_WEST;
    case ResizeEdge::NorthEast:
      return GDK_WINDOW_EDGE_NORTH_EAST;
    case ResizeEdge::NorthWest:
      return GDK_WINDOW_EDGE_NORTH_WEST;
    case ResizeEdge::SouthEast:
      return GDK_WINDOW_EDGE_SOUTH_EAST;
    case ResizeEdge::SouthWest:
    case ResizeEdge::None:
      break;
  }
  return GDK_WINDOW_EDGE_SOUTH_WEST;
}

// Delivers a text to the page's receiver as a JavaScript string literal.
std::string receive_call(const std::string& json_text) {
  std::string script =
      "(function(b,t){if(b&&typeof b.receive==='function')b.receive(t);})("
      "window.__SKARNHOLD_IPC__,";
  script += '"';
  static const char* kHex = "0123456789abcdef";
  for (unsigned char c : json_text) {
    switch (c) {
      case '"':
        script += "\\\"";
        break;
      case '\\':
        script += "\\\\";
        break;
      case '\n':
        script += "\\n";
        break;
      case '\r':
        script += "\\r";
        break;
      default:
        if (c < 0x20) {
          script += "\\u00";
          script += kHex[c >> 4];
          script += kHex[c & 15];
        } else {
          script += static_cast<char>(c);
        }
    }
  }
  script += "\");";
  return script;
}

GdkRGBA opaque(RgbColor color) {
  return {color.red / 255.0, color.green / 255.0, color.blue / 255.0, 1.0};
}

// The theme's window colour shows wherever the view has not drawn yet: the
// window takes the page's background in its place.
void paint_window_background(GtkWidget* window, RgbColor color) {
  std::array<char, 64> css{};
  std::snprintf(css.data(), css.size(), "window { background-color: #%02x%02x%02x; }", color.red,
                color.green, color.blue);
  GtkCssProvider* provider = gtk_css_provider_new();
  GError* error = nullptr;
  if (gtk_css_provider_load_from_data(provider, css.data(), -1, &error)) {
    gtk_style_context_add_provider(gtk_widget_get_style_context(window),
                                   GTK_STYLE_PROVIDER(provider),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  } else {
    g_printerr("skarnhold: the window's background: %s\n", error->message);
    g_error_free(error);
  }
  g_object_unref(provider);
}

class GtkWindowBackend final : public NativeWindow {
 public:
  GtkWindowBackend(const BackendOptions& options, WindowHost& host)
      : options_(options), host_(host), label_(options.window.label) {}

  ~GtkWindowBackend() override {
    if (reload_source_ != 0)
      g_source_remove(reload_source_);
    if (window_ != nullptr)
      gtk_widget_destroy(GTK_WIDGET(window_));
    if (context_ != nullptr)
      g_object_unref(context_);
  }

  Result<void> create();
  void show();

  const std::string& label() const override { return label_; }

  void minimize() override {
    if (window_)
      gtk_window_iconify(window_);
  }

  void toggle_maximize() override {
    if (!window_)
      return;
    if (gtk_window_is_maximized(window_)) {
      gtk_window_unmaximize(window_);
    } else {
      gtk_window_maximize(window_);
    }
  }

  void close() override {
    if (window_)
      gtk_window_close(window_);
  }

  Result<void> start_dragging() override {
    if (!window_)
      return LauncherError::message("the window is gone");
    // The page asks after its own mousedown, so the press may be over by now:
    // then there is nothing to drag, and asking the window manager to move
    // anyway would leave the window following a pointer with no button held.
    // The move itself starts once the held pointer leaves the drag threshold,
    // so a plain click or a double click never moves the window.
    if (press_.held)
      press_.drag_asked = true;
    return {};
  }

  Result<void> set_borderless_fullscreen() override {
    if (!window_)
      return LauncherError::message("the window is gone");
    // The minimum size would keep the window wider or taller than a small
    // screen; it comes back when the window leaves full screen.
    gtk_widget_set_size_request(GTK_WIDGET(view_), -1, -1);
    gtk_window_fullscreen(window_);
    return {};
  }

  WindowFacts facts() override {
    WindowFacts facts;
    if (!window_)
      return facts;
    GtkWidget* widget = GTK_WIDGET(window_);
    const double scale = gtk_widget_get_scale_factor(widget);
    facts.scale_factor = scale;
    facts.title = gtk_window_get_title(window_) ? gtk_window_get_title(window_) : "";
    gboolean dark = FALSE;
    g_object_get(gtk_widget_get_settings(widget), "gtk-application-prefer-dark-theme", &dark,
                 nullptr);
    facts.theme = dark ? "dark" : "light";
    if (GdkWindow* gdk = gtk_widget_get_window(widget)) {
      gint x = 0;
      gint y = 0;
      gdk_window_get_origin(gdk, &x, &y);
      facts.inner_position = scaled(x, y, scale);
      GdkRectangle frame{};
      gdk_window_get_frame_extents(gdk, &frame);
      facts.outer_position = scaled(frame.x, frame.y, scale);
      facts.outer_size = to_physical(static_cast<std::uint32_t>(frame.width),
                                     static_cast<std::uint32_t>(frame.height), scale);
      const GdkWindowState state = gdk_window_get_state(gdk);
      facts.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
      facts.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
      facts.minimized = (state & GDK_WINDOW_STATE_ICONIFIED) != 0;
      facts.always_on_top = (state & GDK_WINDOW_STATE_ABOVE) != 0;
      facts.focused = (state & GDK_WINDOW_STATE_FOCUSED) != 0 || gtk_window_is_active(window_);
    }
    facts.inner_size =
        to_physical(static_cast<std::uint32_t>(gtk_widget_get_allocated_width(widget)),
                    static_cast<std::uint32_t>(gtk_widget_get_allocated_height(widget)), scale);
    facts.closable = gtk_window_get_deletable(window_);
    facts.decorated = gtk_window_get_decorated(window_);
    facts.enabled = gtk_widget_get_sensitive(widget);
    facts.maximizable = options_.window.maximizable;
    facts.minimizable = true;
    facts.resizable = gtk_window_get_resizable(window_);
    facts.visible = gtk_widget_get_visible(widget);
    return facts;
  }

  Result<std::optional<MonitorInfo>> current_monitor() override {
    if (!window_)
      return LauncherError::message("the window is gone");
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window_));
    if (gdk == nullptr)
      return LauncherError::message("the window is not on screen yet");
    GdkMonitor* monitor = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk), gdk);
    if (monitor == nullptr)
      return std::optional<MonitorInfo>{};
    return std::optional<MonitorInfo>{describe(monitor)};
  }

  std::optional<MonitorInfo> primary_monitor() override {
    GdkMonitor* monitor = gdk_display_get_primary_monitor(gdk_display_get_default());
    if (monitor == nullptr)
      return std::nullopt;
    return describe(monitor);
  }

  std::vector<MonitorInfo> monitors() override {
    std::vector<MonitorInfo> list;
    GdkDisplay* display = gdk_display_get_default();
    const int count = gdk_display_get_n_monitors(display);
    for (int i = 0; i < count; ++i) {
      if (GdkMonitor* monitor = gdk_display_get_monitor(display, i))
        list.push_back(describe(monitor));
    }
    return list;
  }

  PhysicalPosition cursor_position() override {
    GdkDisplay* display = gdk_display_get_default();
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    gint x = 0;
    gint y = 0;
    if (pointer != nullptr)
      gdk_device_get_position(pointer, nullptr, &x, &y);
    const double scale = window_ ? gtk_widget_get_scale_factor(GTK_WIDGET(window_)) : 1.0;
    return scaled(x, y, scale);
  }

  void deliver_to_page(const std::string& json_text) override {
    if (view_ == nullptr)
      return;
    // Replies and events are for our own pages only.
    const gchar* uri = webkit_web_view_get_uri(view_);
    if (uri == nullptr || !is_local_uri(uri, options_.local_origins))
      return;
    const std::string script = receive_call(json_text);
    webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

 private:
  static PhysicalPosition scaled(gint x, gint y, double scale) {
    return {static_cast<std::int32_t>(std::lround(x * scale)),
            static_cast<std::int32_t>(std::lround(y * scale))};
  }

  static MonitorInfo describe(GdkMonitor* monitor) {
    MonitorInfo info;
    const char* model = gdk_monitor_get_model(monitor);
    info.name = model ? model : "";
    const double scale = gdk_monitor_get_scale_factor(monitor);
    info.scale_factor = scale;
    GdkRectangle geometry{};
    gdk_monitor_get_geometry(monitor, &geometry);
    info.position = scaled(geometry.x, geometry.y, scale);
    info.size = to_physical(static_cast<std::uint32_t>(geometry.width),
                            static_cast<std::uint32_t>(geometry.height), scale);
    GdkRectangle work{};
    gdk_monitor_get_workarea(monitor, &work);
    info.work_area_position = scaled(work.x, work.y, scale);
    info.work_area_size = to_physical(static_cast<std::uint32_t>(work.width),
                                      static_cast<std::uint32_t>(work.height), scale);
    return info;
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    const gchar* uri = webkit_uri_scheme_request_get_uri(request);
    if (webkit_uri_scheme_request_get_web_view(request) != self->view_ || uri == nullptr ||
        !is_local_uri(uri, self->options_.local_origins)) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, "not served");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    const gchar* path = webkit_uri_scheme_request_get_path(request);
    ServedResource resource;
    std::string mime;
    if (!guarded("serving the page", [&] {
          resource = self->host_.serve(path ? path : "/");
          mime = resource.content_type.substr(0, resource.content_type.find(';'));
        })) {
      GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, "not served");
      webkit_uri_scheme_request_finish_error(request, error);
      g_error_free(error);
      return;
    }
    GBytes* bytes = g_bytes_new(resource.body.data(), resource.body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(resource.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(resource.status),
                                          resource.status == 200 ? "OK" : "Not Found");
    webkit_uri_scheme_response_set_content_type(response, mime.c_str());
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION)
      return FALSE;
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    const std::string_view target = uri ? uri : "";
    // No frame ever leaves our own pages: outside addresses are opened by the
    // launcher's open_url command in the player's browser.
    if (is_local_uri(target, self->options_.local_origins) || target == "about:blank") {
      webkit_policy_decision_use(decision);
    } else {
      webkit_policy_decision_ignore(decision);
    }
    return TRUE;
  }

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (value == nullptr || !jsc_value_is_string(value) || self->view_ == nullptr)
      return;
    gchar* text = jsc_value_to_string(value);
    const gchar* uri = webkit_web_view_get_uri(self->view_);
    guarded("a message from the page",
            [&] { self->host_.on_page_message(*self, uri ? uri : "", text ? text : ""); });
    g_free(text);
  }

  // ---- the pointer on the page: the title strip's drag ----

  struct Press {
    bool held = false;
    bool drag_asked = false;
    double x = 0;  // in the view
    double y = 0;
    double x_root = 0;
    double y_root = 0;
  };

  static gboolean on_view_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    // A double click's extra event is not a new press.
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY)
      self->press_ = {true, false, event->x, event->y, event->x_root, event->y_root};
    self->hold_tooltips(event->x_root, event->y_root);
    return FALSE;
  }

  static gboolean on_view_button_release(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (event->button == GDK_BUTTON_PRIMARY)
      self->press_ = {};
    return FALSE;
  }

  static gboolean on_view_motion(GtkWidget* view, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->release_tooltips(event->x_root, event->y_root);
    Press& press = self->press_;
    if (!press.held || !press.drag_asked || self->window_ == nullptr)
      return FALSE;
    if ((event->state & GDK_BUTTON1_MASK) == 0) {
      press = {};
      return FALSE;
    }
    if (!gtk_drag_check_threshold(view, static_cast<gint>(press.x), static_cast<gint>(press.y),
                                  static_cast<gint>(event->x), static_cast<gint>(event->y))) {
      return FALSE;
    }
    // From the press's place, so the window keeps its offset to the pointer.
    const Press started = press;
    press = {};
    gtk_window_begin_move_drag(self->window_, GDK_BUTTON_PRIMARY, static_cast<gint>(started.x_root),
                               static_cast<gint>(started.y_root), event->time);
    return FALSE;
  }

  // ---- tooltips ----
  // WebKit looks for the title under the pointer only when the pointer moves.
  // A click that opens the settings dialog, or a maximised window under a
  // pointer that stays where it was, leaves the view with the title of the
  // button that was used, and GTK draws it over whatever lies there now. So
  // a press or a change of the window's state holds tooltips back until the
  // pointer has moved from where it was, and WebKit has looked again.

  struct TooltipHold {
    bool held = false;
    double x_root = 0;
    double y_root = 0;
  };

  void hold_tooltips(double x_root, double y_root) {
    tooltip_hold_ = {true, x_root, y_root};
    // Asks again at once, which takes down a tooltip drawn now.
    if (view_ != nullptr)
      gtk_widget_trigger_tooltip_query(GTK_WIDGET(view_));
  }

  void hold_tooltips_where_the_pointer_is() {
    if (window_ == nullptr)
      return;
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
    GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
    if (pointer == nullptr)
      return;
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    hold_tooltips(x, y);
  }

  void release_tooltips(double x_root, double y_root) {
    // Motion reported where the pointer already was (as a window moves under
    // it) is no new look of WebKit's.
    if (tooltip_hold_.held && (x_root != tooltip_hold_.x_root || y_root != tooltip_hold_.y_root))
      tooltip_hold_ = {};
  }

  static gboolean on_view_query_tooltip(GtkWidget* view, gint, gint, gboolean, GtkTooltip*,
                                        gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!self->tooltip_hold_.held)
      return FALSE;
    // WebKit's own handler, which would answer with the stale title, runs last.
    g_signal_stop_emission_by_name(view, "query-tooltip");
    return FALSE;
  }

  // ---- the resize edges ----
  // Input-only windows above the view along the window's outline: they take
  // the pointer there, show the resize cursors and hand presses to the window
  // manager; the page underneath never sees those events.

  static void on_view_realize(GtkWidget*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->create_resize_edges();
  }

  void create_resize_edges() {
    if (!options_.window.resizable || edges_[0] != nullptr)
      return;
    GtkWidget* widget = GTK_WIDGET(window_);
    GdkWindowAttr attributes{};
    attributes.window_type = GDK_WINDOW_CHILD;
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.width = 1;
    attributes.height = 1;
    attributes.event_mask = GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                            GDK_POINTER_MOTION_MASK | GDK_ENTER_NOTIFY_MASK;
    for (GdkWindow*& edge : edges_) {
      edge = gdk_window_new(gtk_widget_get_window(widget), &attributes, 0);
      gtk_widget_register_window(widget, edge);
    }
    place_resize_edges();
  }

  void destroy_resize_edges(GtkWidget* window) {
    for (GdkWindow*& edge : edges_) {
      if (edge == nullptr)
        continue;
      gtk_widget_unregister_window(window, edge);
      gdk_window_destroy(edge);
      edge = nullptr;
    }
  }

  static void on_window_unrealize(GtkWidget* window, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->destroy_resize_edges(window);
  }

  // Edges for a window that can be resized now: a maximised or full-screen
  // window fills its screen and has none.
  void place_resize_edges() {
    if (edges_[0] == nullptr || window_ == nullptr)
      return;
    GtkWidget* widget = GTK_WIDGET(window_);
    const GdkWindowState state = gdk_window_get_state(gtk_widget_get_window(widget));
    const bool fixed = (state & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN)) != 0;
    const int width = gtk_widget_get_allocated_width(widget);
    const int height = gtk_widget_get_allocated_height(widget);
    const int border = kResizeBorder;
    const std::array<GdkRectangle, 4> places{{
        {0, 0, width, border},                                  // top
        {0, height - border, width, border},                    // bottom
        {0, border, border, height - 2 * border},               // left
        {width - border, border, border, height - 2 * border},  // right
    }};
    for (std::size_t i = 0; i < edges_.size(); ++i) {
      GdkWindow* edge = edges_[i];
      if (fixed || width <= 2 * border || height <= 2 * border) {
        gdk_window_hide(edge);
        continue;
      }
      gdk_window_move_resize(edge, places[i].x, places[i].y, places[i].width, places[i].height);
      gdk_window_show(edge);
      gdk_window_raise(edge);
    }
  }

  static void on_window_size_allocate(GtkWidget*, GdkRectangle*, gpointer data) {
    static_cast<GtkWindowBackend*>(data)->place_resize_edges();
  }

  // The edge under an event on one of the edge windows, from its place in the window.
  ResizeEdge edge_of(GdkWindow* edge, double x, double y) const {
    gint left = 0;
    gint top = 0;
    gdk_window_get_position(edge, &left, &top);
    return resize_edge_at(left + static_cast<int>(x), top + static_cast<int>(y),
                          gtk_widget_get_allocated_width(GTK_WIDGET(window_)),
                          gtk_widget_get_allocated_height(GTK_WIDGET(window_)));
  }

  bool is_resize_edge(GdkWindow* window) const {
    for (GdkWindow* edge : edges_) {
      if (edge != nullptr && edge == window)
        return true;
    }
    return false;
  }

  static gboolean on_edge_motion(GtkWidget*, GdkEventMotion* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!self->is_resize_edge(event->window))
      return FALSE;
    self->show_resize_cursor(event->window, self->edge_of(event->window, event->x, event->y));
    return TRUE;
  }

  static gboolean on_edge_crossing(GtkWidget*, GdkEventCrossing* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!self->is_resize_edge(event->window))
      return FALSE;
    self->show_resize_cursor(event->window, self->edge_of(event->window, event->x, event->y));
    return TRUE;
  }

  void show_resize_cursor(GdkWindow* edge, ResizeEdge at) {
    GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(edge), cursor_name(at));
    gdk_window_set_cursor(edge, cursor);
    if (cursor != nullptr)
      g_object_unref(cursor);
  }

  static gboolean on_edge_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    if (!self->is_resize_edge(event->window))
      return FALSE;
    const ResizeEdge at = self->edge_of(event->window, event->x, event->y);
    if (event->type == GDK_BUTTON_PRESS && event->button == GDK_BUTTON_PRIMARY &&
        at != ResizeEdge::None) {
      gtk_window_begin_resize_drag(self->window_, gdk_edge(at), static_cast<gint>(event->button),
                                   static_cast<gint>(event->x_root),
                                   static_cast<gint>(event->y_root), event->time);
    }
    return TRUE;
  }

  static void on_destroy(GtkWidget*, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->window_ = nullptr;
    self->view_ = nullptr;
    guarded("closing the window", [&] { self->host_.on_window_destroyed(*self); });
    if (g_loop_running)
      gtk_main_quit();
  }

  void apply_minimum_size() {
    // As the view's size request: GTK derives the window's minimum from it,
    // and unlike fixed geometry hints it can be lifted for full screen.
    const WindowSpec& spec = options_.window;
    if (spec.min_width == 0 && spec.min_height == 0)
      return;
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<gint>(spec.min_width),
                                static_cast<gint>(spec.min_height));
  }

  static gboolean on_window_state(GtkWidget*, GdkEventWindowState* event, gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    const bool left_fullscreen = (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) != 0 &&
                                 (event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN) == 0;
    if (left_fullscreen && self->window_ != nullptr)
      self->apply_minimum_size();
    self->place_resize_edges();
    self->hold_tooltips_where_the_pointer_is();
    return FALSE;
  }

  // A page whose process died is an empty rectangle without even the window
  // buttons, which the page draws: it is loaded anew. A page that kills its
  // process at every load is tried again at most once per interval.
  static constexpr gint64 kPageReloadIntervalUs = 10 * G_USEC_PER_SEC;

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    g_printerr("skarnhold: the page's process ended (%d)\n", static_cast<int>(reason));
    if (reason == WEBKIT_WEB_PROCESS_TERMINATED_BY_API || self->reload_source_ != 0)
      return;
    const gint64 now = g_get_monotonic_time();
    const gint64 wait_us =
        self->last_reload_us_ == 0
            ? 0
            : std::max<gint64>(0, self->last_reload_us_ + kPageReloadIntervalUs - now);
    self->reload_source_ =
        g_timeout_add(static_cast<guint>(wait_us / 1000), &reload_after_crash, self);
  }

  static gboolean reload_after_crash(gpointer data) {
    auto* self = static_cast<GtkWindowBackend*>(data);
    self->reload_source_ = 0;
    self->last_reload_us_ = g_get_monotonic_time();
    if (self->view_ != nullptr)
      webkit_web_view_reload(self->view_);
    return G_SOURCE_REMOVE;
  }

  // The web view's own menu (Back, Forward, Reload, in the system's language)
  // has no place over the launcher: it offers nothing the page needs, and a
  // reload from it would restart the page in the middle of the launcher's work.
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*,
                                  WebKitHitTestResult*, gpointer) {
    return TRUE;
  }

  const BackendOptions& options_;
  WindowHost& host_;
  std::string label_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  Press press_;
  TooltipHold tooltip_hold_;
  std::array<GdkWindow*, 4> edges_{};
  guint reload_source_ = 0;
  gint64 last_reload_us_ = 0;
};

Result<void> GtkWindowBackend::create() {
  context_ = webkit_web_context_new();
  for (const std::string& origin : options_.local_origins) {
    const std::string scheme = scheme_of(origin);
    if (scheme == "http" || scheme == "https" || scheme.empty())
      continue;
    webkit_web_context_register_uri_scheme(context_, scheme.c_str(), &on_scheme_request, this,
                                           nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());
  }

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (!webkit_user_content_manager_register_script_message_handler_in_world(content, "skarnhold",
                                                                            kBridgeWorld)) {
    g_object_unref(content);
    return LauncherError::message("the page's message handler could not be registered");
  }
  g_signal_connect(content, "script-message-received::skarnhold", G_CALLBACK(&on_script_message),
                   this);
  std::vector<std::string> patterns;
  for (const std::string& origin : options_.local_origins)
    patterns.push_back(match_pattern_of(origin));
  std::vector<const gchar*> allow;
  for (const std::string& pattern : patterns)
    allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  // Both halves run at document start in the top frame only, before any page
  // script, and only where the page's origin is exactly one of ours.
  const std::string exact_origin = "if (" + js_text_list(options_.local_origins) +
                                   ".includes(location.protocol + '//' + location.host))";
  const std::string event = "'" + std::string(kRelayEvent) + "'";
  const std::string relay = exact_origin +
                            "{const h = window.webkit.messageHandlers.skarnhold;"
                            "document.addEventListener(" +
                            event +
                            ", (e) => { if (typeof e.detail === 'string') h.postMessage(e.detail); "
                            "});}";
  // The page's half keeps its own references, so a page script that replaces
  // the globals later cannot redirect what the bridge sends.
  const std::string bridge =
      exact_origin + "(" + options_.bridge_script +
      ")(((d, E, doc) => (text) => { d.call(doc, new E(" + event +
      ", { detail: text })); })(EventTarget.prototype.dispatchEvent, CustomEvent, document));";
  WebKitUserScript* relay_script = webkit_user_script_new_for_world(
      relay.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
      WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, kBridgeWorld, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, relay_script);
  webkit_user_script_unref(relay_script);
  WebKitUserScript* bridge_script =
      webkit_user_script_new(bridge.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, bridge_script);
  webkit_user_script_unref(bridge_script);

  view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_,
                                       "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_javascript(settings, TRUE);
  // The page is drawn in software anyway where there is no GPU; composited
  // layers for its endless animations and large artwork would only hold
  // their own copies of the pixels in the web process.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (const auto& background = options_.window.background) {
    const GdkRGBA color = opaque(*background);
    webkit_web_view_set_background_color(view_, &color);
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&on_context_menu), nullptr);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&on_view_button_press), this);
  g_signal_connect(view_, "button-release-event", G_CALLBACK(&on_view_button_release), this);
  g_signal_connect(view_, "motion-notify-event", G_CALLBACK(&on_view_motion), this);
  g_signal_connect(view_, "query-tooltip", G_CALLBACK(&on_view_query_tooltip), this);
  g_signal_connect_after(view_, "realize", G_CALLBACK(&on_view_realize), this);

  const WindowSpec& spec = options_.window;
  window_ = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(window_, spec.title.c_str());
  gtk_window_set_default_size(window_, static_cast<gint>(spec.width),
                              static_cast<gint>(spec.height));
  apply_minimum_size();
  gtk_window_set_resizable(window_, spec.resizable);
  gtk_window_set_decorated(window_, spec.decorations);
  gtk_window_set_position(window_, spec.centered ? GTK_WIN_POS_CENTER : GTK_WIN_POS_NONE);
  if (!spec.icon_rgba.empty() && spec.icon_size > 0 &&
      spec.icon_rgba.size() == std::size_t{spec.icon_size} * spec.icon_size * 4) {
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(
        spec.icon_rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(spec.icon_size),
        static_cast<int>(spec.icon_size), static_cast<int>(spec.icon_size * 4), nullptr, nullptr);
    gtk_window_set_icon(window_, icon);
    g_object_unref(icon);
  }
  if (spec.background)
    paint_window_background(GTK_WIDGET(window_), *spec.background);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);
  g_signal_connect(window_, "unrealize", G_CALLBACK(&on_window_unrealize), this);
  g_signal_connect_after(window_, "size-allocate", G_CALLBACK(&on_window_size_allocate), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(&on_edge_motion), this);
  g_signal_connect(window_, "enter-notify-event", G_CALLBACK(&on_edge_crossing), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(&on_edge_button_press), this);
  // Realised but not yet shown: the setup hook can ask for the monitor and
  // settle full screen before the window manager first sees the window.
  gtk_widget_realize(GTK_WIDGET(window_));
  webkit_web_view_load_uri(view_, options_.start_url.c_str());
  return {};
}

void GtkWindowBackend::show() {
  if (window_ != nullptr)
    gtk_widget_show_all(GTK_WIDGET(window_));
}

}  // namespace

void post_to_main_thread(std::function<void()> fn) {
  MainQueue& queue = main_queue();
  std::lock_guard lock(queue.mutex);
  queue.items.push_back(std::move(fn));
  if (!queue.scheduled) {
    queue.scheduled = true;
    g_idle_add_full(G_PRIORITY_DEFAULT, &drain_main_queue, nullptr, nullptr);
  }
}

void quit_window_backend(int exit_code) {
  g_exit_code = exit_code;
  if (g_loop_running)
    gtk_main_quit();
}

Result<int> run_window_backend(const BackendOptions& options, WindowHost& host) {
  if (!gtk_init_check(nullptr, nullptr)) {
    return LauncherError::message("nao foi possivel abrir a tela (display)");
  }
  GtkWindowBackend backend(options, host);
  TRY(backend.create());
  host.on_window_created(backend);
  backend.show();
  g_exit_code = 0;
  g_loop_running = true;
  gtk_main();
  g_loop_running = false;
  return g_exit_code;
}

}  // namespace launcher::platform
