// The window backend on GTK 3 and WebKitGTK: one undecorated window holding a
// web view, our pages served from memory under our own URI scheme, and the
// page's messages received through a script message handler.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <utility>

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

bool is_local_uri(std::string_view uri, const std::vector<std::string>& origins) {
  for (const std::string& origin : origins) {
    if (!uri.starts_with(origin))
      continue;
    const std::string_view rest = uri.substr(origin.size());
    if (rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#') {
      return true;
    }
  }
  return false;
}

std::string scheme_of(std::string_view origin) {
  const auto colon = origin.find(':');
  return std::string(origin.substr(0, colon == std::string_view::npos ? 0 : colon));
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

class GtkWindowBackend final : public NativeWindow {
 public:
  GtkWindowBackend(const BackendOptions& options, WindowHost& host)
      : options_(options), host_(host), label_(options.window.label) {}

  ~GtkWindowBackend() override {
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
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
    GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
    if (pointer == nullptr)
      return LauncherError::message("no pointer to drag the window with");
    gint x = 0;
    gint y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    gtk_window_begin_move_drag(window_, 1, x, y, gtk_get_current_event_time());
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
    return FALSE;
  }

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason,
                                        gpointer) {
    g_printerr("skarnhold: the page's process ended (%d)\n", static_cast<int>(reason));
  }

  const BackendOptions& options_;
  WindowHost& host_;
  std::string label_;
  WebKitWebContext* context_ = nullptr;
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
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
  if (!webkit_user_content_manager_register_script_message_handler(content, "skarnhold")) {
    g_object_unref(content);
    return LauncherError::message("the page's message handler could not be registered");
  }
  g_signal_connect(content, "script-message-received::skarnhold", G_CALLBACK(&on_script_message),
                   this);
  // The handler is captured when the document starts, before any page script runs.
  const std::string source =
      "(" + options_.bridge_script +
      ")(((h) => (text) => h.postMessage(text))(window.webkit.messageHandlers.skarnhold));";
  std::vector<std::string> patterns;
  for (const std::string& origin : options_.local_origins)
    patterns.push_back(origin + "/*");
  std::vector<const gchar*> allow;
  for (const std::string& pattern : patterns)
    allow.push_back(pattern.c_str());
  allow.push_back(nullptr);
  WebKitUserScript* script =
      webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);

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
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&on_decide_policy), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&on_web_process_terminated), this);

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
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "destroy", G_CALLBACK(&on_destroy), this);
  g_signal_connect(window_, "window-state-event", G_CALLBACK(&on_window_state), this);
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
