// The shell's own operations, reached by pages through "plugin:…" names once
// the permission check let them pass.
#include <exception>
#include <functional>
#include <optional>
#include <unordered_map>

#include "base/json/writer.hpp"
#include "core/build_settings.hpp"
#include "shell/shell_app.hpp"

namespace launcher::shell {
namespace {

using platform::MonitorInfo;
using platform::PhysicalPosition;
using platform::PhysicalSize;

JsonValue position_json(PhysicalPosition position) {
  return JsonValue::Object{{"x", JsonValue(static_cast<std::int64_t>(position.x))},
                           {"y", JsonValue(static_cast<std::int64_t>(position.y))}};
}

JsonValue size_json(PhysicalSize size) {
  return JsonValue::Object{{"width", JsonValue(static_cast<std::uint64_t>(size.width))},
                           {"height", JsonValue(static_cast<std::uint64_t>(size.height))}};
}

JsonValue monitor_json(const MonitorInfo& monitor) {
  return JsonValue::Object{
      {"name", monitor.name},
      {"position", position_json(monitor.position)},
      {"size", size_json(monitor.size)},
      {"workArea", JsonValue::Object{{"position", position_json(monitor.work_area_position)},
                                     {"size", size_json(monitor.work_area_size)}}},
      {"scaleFactor", monitor.scale_factor},
  };
}

JsonValue optional_monitor_json(const std::optional<MonitorInfo>& monitor) {
  return monitor ? monitor_json(*monitor) : JsonValue();
}

std::string not_supported_text(const std::string& name) {
  return "Command " + name + " is not supported by this launcher";
}

std::string invalid_args_text(std::string_view key, const std::string& name,
                              std::string_view detail) {
  return "invalid args `" + std::string(key) + "` for command `" + name +
         "`: " + std::string(detail);
}

// An integer argument that fits in 64 bits signed, or nothing.
std::optional<std::int64_t> integer_arg(const JsonValue& args, const char* key) {
  const JsonValue* value = args.find(key);
  if (value == nullptr)
    return std::nullopt;
  if (value->is_negative())
    return value->as_negative();
  if (value->is_unsigned() && value->as_unsigned() <= static_cast<std::uint64_t>(INT64_MAX)) {
    return static_cast<std::int64_t>(value->as_unsigned());
  }
  return std::nullopt;
}

const std::string* string_arg(const JsonValue& args, const char* key) {
  const JsonValue* value = args.find(key);
  return value != nullptr && value->is_string() ? &value->as_string() : nullptr;
}

// Event names as the page may use them: letters, digits, '-', '/', ':' and '_'.
bool valid_event_name(const std::string& name) {
  if (name.empty())
    return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '-' || c == '/' || c == ':' || c == '_';
    if (!ok)
      return false;
  }
  return true;
}

JsonValue update_json(std::uint64_t rid, const AvailableUpdate& update) {
  return JsonValue::Object{
      {"rid", JsonValue(rid)},
      {"version", update.version},
      {"currentVersion", update.current_version},
      {"date", update.date ? JsonValue(*update.date) : JsonValue()},
      {"body", update.body ? JsonValue(*update.body) : JsonValue()},
  };
}

}  // namespace

// Download progress to the page's channel, as "Started", "Progress", "Finished".
class ShellApp::ChannelObserver final : public DownloadObserver {
 public:
  ChannelObserver(ShellApp& app, std::optional<std::uint64_t> channel)
      : app_(app), channel_(channel) {}

  void started(std::optional<std::uint64_t> content_length) override {
    JsonValue::Object data;
    if (content_length)
      data.emplace("contentLength", JsonValue(*content_length));
    send(JsonValue::Object{{"event", "Started"}, {"data", std::move(data)}});
  }
  void progress(std::uint64_t chunk_length) override {
    send(JsonValue::Object{{"event", "Progress"},
                           {"data", JsonValue::Object{{"chunkLength", JsonValue(chunk_length)}}}});
  }
  void finished() override { send(JsonValue::Object{{"event", "Finished"}}); }

 private:
  void send(const JsonValue& message) {
    if (!channel_)
      return;
    app_.send_to_page(R"({"kind":"channel","channel":)" + std::to_string(*channel_) +
                      R"(,"message":)" + json::to_compact(message) + "}");
  }

  ShellApp& app_;
  std::optional<std::uint64_t> channel_;
};

void ShellApp::run_operation(platform::NativeWindow& window, const std::string& name,
                             const JsonValue& args, const std::shared_ptr<Reply>& reply) {
  using Handler = std::function<void()>;
  const auto facts = [&window] { return window.facts(); };
  const auto done = [&reply] { reply->ok(JsonValue()); };

  const std::unordered_map<std::string_view, Handler> operations{
      // the application
      {"plugin:app|name", [&] { reply->ok(context_.identity.name); }},
      {"plugin:app|version", [&] { reply->ok(context_.identity.version); }},
      {"plugin:app|identifier", [&] { reply->ok(context_.identity.identifier); }},
      {"plugin:app|shell_version", [&] { reply->ok(std::string(kLauncherVersion)); }},
      {"plugin:app|bundle_type", [&] { reply->ok(JsonValue()); }},
      {"plugin:app|supports_multiple_windows", [&] { reply->ok(false); }},
      // events
      {"plugin:event|listen",
       [&] {
         const std::string* event = string_arg(args, "event");
         if (event == nullptr || !valid_event_name(*event)) {
           reply->error(invalid_args_text("event", name, "expected a valid event name"));
           return;
         }
         reply->ok(JsonValue(next_listener_id_.fetch_add(1)));
       }},
      {"plugin:event|unlisten", done},
      {"plugin:event|emit",
       [&] {
         const std::string* event = string_arg(args, "event");
         if (event == nullptr || !valid_event_name(*event)) {
           reply->error(invalid_args_text("event", name, "expected a valid event name"));
           return;
         }
         const JsonValue* payload = args.find("payload");
         emit(*event, payload ? json::to_compact(*payload) : "null");
         done();
       }},
      {"plugin:event|emit_to",
       [&] {
         const std::string* event = string_arg(args, "event");
         if (event == nullptr || !valid_event_name(*event)) {
           reply->error(invalid_args_text("event", name, "expected a valid event name"));
           return;
         }
         const JsonValue* target = args.find("target");
         const std::string* label = target == nullptr     ? nullptr
                                    : target->is_string() ? &target->as_string()
                                                          : string_arg(*target, "label");
         if (label == nullptr || *label == window.label()) {
           const JsonValue* payload = args.find("payload");
           emit(*event, payload ? json::to_compact(*payload) : "null");
         }
         done();
       }},
      // process
      {"plugin:process|exit",
       [&] {
         const auto code = integer_arg(args, "code").value_or(0);
         done();
         request_exit(static_cast<int>(code), false);
       }},
      {"plugin:process|restart",
       [&] {
         done();
         request_exit(0, true);
       }},
      // resources
      {"plugin:resources|close",
       [&] {
         const auto rid = integer_arg(args, "rid");
         if (!rid) {
           reply->error(invalid_args_text("rid", name, "expected a resource id"));
           return;
         }
         std::lock_guard lock(resources_mutex_);
         updates_.erase(static_cast<std::uint64_t>(*rid));
         done();
       }},
      // web views: the window's one view fills it
      {"plugin:webview|list",
       [&] {
         reply->ok(JsonValue::Array{
             JsonValue::Object{{"label", window.label()}, {"windowLabel", window.label()}}});
       }},
      {"plugin:webview|position", [&] { reply->ok(position_json(facts().inner_position)); }},
      {"plugin:webview|size", [&] { reply->ok(size_json(facts().inner_size)); }},
      // the window's actions
      {"plugin:window|minimize",
       [&] {
         window.minimize();
         done();
       }},
      {"plugin:window|toggle_maximize",
       [&] {
         window.toggle_maximize();
         done();
       }},
      {"plugin:window|drag_region_toggle_maximize",
       [&] {
         window.toggle_maximize();
         done();
       }},
      {"plugin:window|close",
       [&] {
         done();
         window.close();
       }},
      {"plugin:window|start_dragging",
       [&] {
         if (auto result = window.start_dragging(); !result) {
           reply->error(result.error().text());
           return;
         }
         done();
       }},
      // the window's queries
      {"plugin:window|title", [&] { reply->ok(facts().title); }},
      {"plugin:window|theme", [&] { reply->ok(facts().theme); }},
      {"plugin:window|inner_position", [&] { reply->ok(position_json(facts().inner_position)); }},
      {"plugin:window|outer_position", [&] { reply->ok(position_json(facts().outer_position)); }},
      {"plugin:window|inner_size", [&] { reply->ok(size_json(facts().inner_size)); }},
      {"plugin:window|outer_size", [&] { reply->ok(size_json(facts().outer_size)); }},
      {"plugin:window|scale_factor", [&] { reply->ok(facts().scale_factor); }},
      {"plugin:window|current_monitor",
       [&] {
         auto monitor = window.current_monitor();
         if (!monitor) {
           reply->error(monitor.error().text());
           return;
         }
         reply->ok(optional_monitor_json(monitor.value()));
       }},
      {"plugin:window|primary_monitor",
       [&] { reply->ok(optional_monitor_json(window.primary_monitor())); }},
      {"plugin:window|available_monitors",
       [&] {
         JsonValue::Array list;
         for (const MonitorInfo& monitor : window.monitors())
           list.push_back(monitor_json(monitor));
         reply->ok(std::move(list));
       }},
      {"plugin:window|monitor_from_point",
       [&] {
         const auto x = integer_arg(args, "x");
         const auto y = integer_arg(args, "y");
         if (!x || !y) {
           reply->error(invalid_args_text(!x ? "x" : "y", name, "expected an integer"));
           return;
         }
         for (const MonitorInfo& monitor : window.monitors()) {
           if (*x >= monitor.position.x && *y >= monitor.position.y &&
               *x < monitor.position.x + static_cast<std::int64_t>(monitor.size.width) &&
               *y < monitor.position.y + static_cast<std::int64_t>(monitor.size.height)) {
             reply->ok(monitor_json(monitor));
             return;
           }
         }
         reply->ok(JsonValue());
       }},
      {"plugin:window|cursor_position",
       [&] { reply->ok(position_json(window.cursor_position())); }},
      {"plugin:window|list", [&] { reply->ok(JsonValue::Array{JsonValue(window.label())}); }},
      // Mobile-only names: no activity or scene on a desktop.
      {"plugin:window|activity_name", [&] { reply->ok(JsonValue()); }},
      {"plugin:window|scene_identifier", [&] { reply->ok(JsonValue()); }},
      {"plugin:window|is_always_on_top", [&] { reply->ok(facts().always_on_top); }},
      {"plugin:window|is_closable", [&] { reply->ok(facts().closable); }},
      {"plugin:window|is_decorated", [&] { reply->ok(facts().decorated); }},
      {"plugin:window|is_enabled", [&] { reply->ok(facts().enabled); }},
      {"plugin:window|is_focused", [&] { reply->ok(facts().focused); }},
      {"plugin:window|is_fullscreen", [&] { reply->ok(facts().fullscreen); }},
      {"plugin:window|is_maximizable", [&] { reply->ok(facts().maximizable); }},
      {"plugin:window|is_maximized", [&] { reply->ok(facts().maximized); }},
      {"plugin:window|is_minimizable", [&] { reply->ok(facts().minimizable); }},
      {"plugin:window|is_minimized", [&] { reply->ok(facts().minimized); }},
      {"plugin:window|is_resizable", [&] { reply->ok(facts().resizable); }},
      {"plugin:window|is_visible", [&] { reply->ok(facts().visible); }},
  };

  if (name.starts_with("plugin:updater|")) {
    run_updater_operation(name, args, reply);
    return;
  }
  if (auto it = operations.find(name); it != operations.end()) {
    it->second();
    return;
  }
  // Granted, but nothing this window can do: menus, tray icons, images,
  // paths, mobile-only queries, developer tools.
  reply->error(not_supported_text(name));
}

void ShellApp::run_updater_operation(const std::string& name, const JsonValue& args,
                                     const std::shared_ptr<Reply>& reply) {
  if (name == "plugin:updater|check") {
    spawn_updater_task(reply, [this]() -> Result<JsonValue> {
      auto found = TRY(updater_->check());
      if (!found)
        return JsonValue();
      auto update = std::make_shared<const AvailableUpdate>(std::move(*found));
      std::uint64_t rid = 0;
      {
        std::lock_guard lock(resources_mutex_);
        rid = next_resource_id_++;
        updates_.emplace(rid, update);
      }
      return update_json(rid, *update);
    });
    return;
  }

  const auto rid = integer_arg(args, "rid");
  std::shared_ptr<const AvailableUpdate> update;
  if (rid) {
    std::lock_guard lock(resources_mutex_);
    if (auto it = updates_.find(static_cast<std::uint64_t>(*rid)); it != updates_.end()) {
      update = it->second;
    }
  }
  if (!update) {
    reply->error(invalid_args_text("rid", name, "no update with this resource id"));
    return;
  }
  std::optional<std::uint64_t> channel;
  if (const JsonValue* on_event = args.find("onEvent")) {
    if (const JsonValue* id = on_event->find("__channel__"); id && id->is_unsigned()) {
      channel = id->as_unsigned();
    }
  }
  const bool download = name != "plugin:updater|install";
  const bool install = name != "plugin:updater|download";
  spawn_updater_task(reply, [this, update, channel, download, install]() -> Result<JsonValue> {
    if (download) {
      ChannelObserver observer(*this, channel);
      TRY(updater_->download(*update, observer));
    }
    if (install)
      TRY(updater_->install(*update));
    return JsonValue();
  });
}

void ShellApp::spawn_updater_task(const std::shared_ptr<Reply>& reply,
                                  std::function<Result<JsonValue>()> work) {
  // The page waits at its first step until it hears back, so the call gets
  // one answer whatever happens: the result, what ended the task, or why it
  // could not start.
  auto started = runtime_.spawn([reply, work = std::move(work)] {
    std::optional<Result<JsonValue>> answer;
    try {
      answer.emplace(work());
    } catch (const std::exception& e) {
      answer.emplace(LauncherError::message(
          std::string("Falha inesperada na atualizacao do launcher: ") + e.what()));
    } catch (...) {
      answer.emplace(LauncherError::message("Falha inesperada na atualizacao do launcher."));
    }
    if (answer->is_error())
      reply->error(answer->error().text());
    else
      reply->ok(answer->value());
  });
  if (started.is_error())
    reply->error("Nao foi possivel iniciar a atualizacao do launcher: " + started.error());
}

}  // namespace launcher::shell
