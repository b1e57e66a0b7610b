#include "shell/shell_app.hpp"

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "platform/process_control.hpp"
#include "shell/command_bridge.hpp"

#ifndef SKARNHOLD_DEV_SERVER_URL
#define SKARNHOLD_DEV_SERVER_URL ""
#endif

namespace launcher::shell {
namespace {

constexpr std::string_view kDevServerUrl = SKARNHOLD_DEV_SERVER_URL;

// Our pages post through `call`; replies to its negative ids are dropped by
// the page, which numbers its own calls from 1.
constexpr std::string_view kBridgePrelude = R"JS(
  const post = (text) => nativePost(String(text));
  Object.defineProperty(window, '__SKARNHOLD_IPC__', {
    value: { post }, writable: false, enumerable: false, configurable: false,
  });
  let nextId = -1;
  const call = (cmd, args) =>
    post(JSON.stringify({ kind: 'invoke', id: nextId--, cmd, args: args || {} }));
)JS";

constexpr std::string_view kDragRegionScript = R"JS(
  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0) return;
    const target = event.target;
    if (!(target instanceof Element) || !target.hasAttribute('data-skarnhold-drag-region')) return;
    if (event.detail === 2) call('plugin:window|drag_region_toggle_maximize');
    else call('plugin:window|start_dragging');
  });
)JS";

constexpr std::string_view kOpenerScript = R"JS(
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0 || event.altKey || event.metaKey) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    if (link.target !== '_blank' && !event.ctrlKey && !event.shiftKey) return;
    let url;
    try { url = new URL(link.href, window.location.href); } catch { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    event.preventDefault();
    call('plugin:opener|open_url', { url: url.href });
  });
)JS";

std::string reply_ok(const std::string& id_json, const std::string& value_json) {
  return R"({"kind":"reply","id":)" + id_json + R"(,"ok":true,"value":)" + value_json + "}";
}

std::string reply_error(const std::string& id_json, const std::string& error_json) {
  return R"({"kind":"reply","id":)" + id_json + R"(,"ok":false,"error":)" + error_json + "}";
}

std::string not_supported_text(const std::string& name) {
  return "Command " + name + " is not supported by this launcher";
}

}  // namespace

Plugin process_plugin() {
  return {"process", ""};
}
Plugin updater_plugin() {
  return {"updater", ""};
}
Plugin opener_plugin() {
  return {"opener", std::string(kOpenerScript)};
}

std::string compose_bridge_script(const std::vector<Plugin>& plugins) {
  std::string script = "(function (nativePost) {\n  'use strict';";
  script += kBridgePrelude;
  script += kDragRegionScript;
  for (const Plugin& plugin : plugins)
    script += plugin.page_script;
  script += "})";
  return script;
}

// ---- replies ----

void ShellApp::Reply::ok(const JsonValue& value) const {
  ok_json(json::to_compact(value));
}

void ShellApp::Reply::ok_json(const std::string& value_json) const {
  app->send_to_page(reply_ok(id_json, value_json));
}

void ShellApp::Reply::error(const std::string& text) const {
  app->send_to_page(reply_error(id_json, json::quote(text)));
}

class ShellApp::PageResolver final : public InvokeResolver {
 public:
  explicit PageResolver(std::shared_ptr<Reply> reply) : reply_(std::move(reply)) {}
  void resolve(std::string json) override { reply_->ok_json(json); }
  void reject(std::string json) override {
    reply_->app->send_to_page(reply_error(reply_->id_json, json));
  }

 private:
  std::shared_ptr<Reply> reply_;
};

// ---- the builder ----

ShellBuilder ShellBuilder::with_default_settings() {
  return ShellBuilder();
}

ShellBuilder& ShellBuilder::plugin(Plugin plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

ShellBuilder& ShellBuilder::setup(SetupHook hook) {
  setup_ = hook;
  return *this;
}

ShellBuilder& ShellBuilder::invoke_handler(InvokeHandler handler) {
  handler_ = handler;
  return *this;
}

Result<ShellExit> ShellBuilder::run(ApplicationContext context) {
  const MainWindowConfig* config = &context.window;
  if (context.assets == nullptr || context.allowed_commands == nullptr) {
    return LauncherError::message("the application context has no page");
  }
  platform::BackendOptions options;
  options.window.label = config->label;
  options.window.title = config->title;
  options.window.width = config->width;
  options.window.height = config->height;
  options.window.min_width = config->min_width;
  options.window.min_height = config->min_height;
  options.window.resizable = config->resizable;
  options.window.maximizable = config->maximizable;
  options.window.decorations = config->decorations;
  options.window.shadow = config->shadow;
  options.window.centered = config->centered;
  options.window.zoom_hotkeys = config->zoom_hotkeys_enabled;
  options.window.background = kPageBackground;
  options.window.icon_rgba = context.window_icon.rgba;
  options.window.icon_size = context.window_icon.width;
  options.local_origins.emplace_back(kAppOrigin);
  if (kDevServerUrl.empty()) {
    options.start_url = std::string(kAppOrigin) + config->page;
  } else {
    std::string origin(kDevServerUrl);
    while (origin.ends_with('/'))
      origin.pop_back();
    options.local_origins.push_back(origin);
    options.start_url = origin + "/";
  }
  options.bridge_script = compose_bridge_script(plugins_);

  auto app =
      std::make_unique<ShellApp>(std::move(context), options.local_origins, setup_, handler_);
  auto code = platform::run_window_backend(options, *app);
  // Closing the window ends the launcher now, whatever runs: a download on a
  // stalled line could otherwise keep an unseen launcher going for hours.
  ShellExit exit = app->exit_request();
  exit.tasks_running = !app->close_for_exit();
  if (exit.tasks_running) {
    // The tasks use the application up to the end of the process, which
    // the caller brings about right away.
    static_cast<void>(app.release());
  }
  if (!code)
    return code.release_error();
  if (!exit.restart && exit.code == 0)
    exit.code = code.value();
  return exit;
}

// ---- the application ----

ShellApp::ShellApp(ApplicationContext context, std::vector<std::string> local_origins,
                   SetupHook setup, InvokeHandler handler)
    : context_(std::move(context)),
      local_origins_(std::move(local_origins)),
      setup_(setup),
      handler_(handler) {
  updater_ = make_self_updater(context_.updater);
}

ShellApp::~ShellApp() = default;

void ShellApp::on_window_created(platform::NativeWindow& window) {
  window_ = &window;
  if (setup_ != nullptr)
    setup_(*this);
}

void ShellApp::on_window_destroyed(platform::NativeWindow& window) {
  if (window_ == &window)
    window_ = nullptr;
}

void ShellApp::manage(std::unique_ptr<LauncherState> state) {
  if (!state_)
    state_ = std::move(state);
}

platform::NativeWindow* ShellApp::window(std::string_view label) {
  if (window_ != nullptr && window_->label() == label)
    return window_;
  return nullptr;
}

platform::ServedResource ShellApp::serve(std::string_view path) {
  AssetResponse response = serve_asset(*context_.assets, path);
  return {std::move(response.body), std::move(response.content_type), response.status};
}

void ShellApp::send_to_page(std::string json_text) {
  platform::post_to_main_thread([this, text = std::move(json_text)] {
    if (window_ != nullptr)
      window_->deliver_to_page(text);
  });
}

void ShellApp::emit(std::string_view event, std::string payload_json) {
  std::string message = R"({"kind":"event","event":)" + json::quote(event) + R"(,"payload":)" +
                        (payload_json.empty() ? std::string("null") : payload_json) + "}";
  send_to_page(std::move(message));
}

void ShellApp::request_exit(int code, bool restart) {
  exit_ = {code, restart};
  platform::quit_window_backend(code);
}

void ShellApp::run_operation(platform::NativeWindow& window, const std::string& name,
                             const JsonValue& args, const std::shared_ptr<Reply>& reply) {
  const OperationCall call{*this, window, name, args, reply};
  for (const OperationTable* table : {&window_operations(), &updater_operations()}) {
    if (auto it = table->find(name); it != table->end()) {
      it->second(call);
      return;
    }
  }
  // Granted, but nothing this window can do: menus, tray icons, images,
  // paths, mobile-only queries, developer tools.
  reply->error(not_supported_text(name));
}

void ShellApp::on_page_message(platform::NativeWindow& window, std::string_view page_uri,
                               std::string text) {
  auto parsed = parse_json(text);
  if (!parsed)
    return;
  const JsonValue& message = parsed.value();
  const JsonValue* kind = message.find("kind");
  const JsonValue* id = message.find("id");
  const JsonValue* cmd = message.find("cmd");
  if (!kind || !kind->is_string() || kind->as_string() != "invoke" || !id || !id->is_integer()) {
    return;
  }
  auto reply = std::make_shared<Reply>(Reply{this, json::to_compact(*id)});
  if (!cmd || !cmd->is_string()) {
    reply->error("invalid message: `cmd` must be a string");
    return;
  }
  const std::string& name = cmd->as_string();
  JsonValue args = JsonValue::Object{};
  if (const JsonValue* given = message.find("args"); given && !given->is_null())
    args = *given;

  const PageOrigin origin = classify_page(page_uri, local_origins_);
  const CallDecision decision =
      decide_call(name, window.label(), origin, *context_.allowed_commands);
  switch (decision.route) {
    case CallRoute::Refused:
      reply->error(decision.refusal);
      return;
    case CallRoute::ShellOperation:
      run_operation(window, name, args, reply);
      return;
    case CallRoute::LauncherCommand:
      break;
  }
  if (!state_ || handler_ == nullptr) {
    reply->error(command_not_found_text(name));
    return;
  }
  const InvokeContext invoke_context{*state_, *this, platform::system_process_control(), runtime_};
  if (!handler_(invoke_context,
                Invoke{name, std::move(args), std::make_shared<PageResolver>(reply)})) {
    reply->error(command_not_found_text(name));
  }
}

}  // namespace launcher::shell
