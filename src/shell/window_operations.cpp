// The window's own operations and those of its page's events, the process and
// the application, reached by pages through "plugin:…" names once the
// permission check let them pass.
#include "base/json/writer.hpp"
#include "commands/page_arguments.hpp"
#include "core/build_settings.hpp"
#include "shell/operation_arguments.hpp"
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

}  // namespace

const ShellApp::OperationTable& ShellApp::window_operations() {
  // The event's name when it is one the page may use; otherwise the call is
  // answered here and nothing is returned.
  static constexpr auto event_arg = [](const OperationCall& call) -> const std::string* {
    const std::string* event = string_arg(call.args, "event");
    if (event == nullptr || !valid_event_name(*event)) {
      call.reply->error(invalid_args_text("event", call.name, "expected a valid event name"));
      return nullptr;
    }
    return event;
  };
  static constexpr auto emit_payload = [](const OperationCall& call, const std::string& event) {
    const JsonValue* payload = call.args.find("payload");
    call.app.emit(event, payload ? json::to_compact(*payload) : "null");
  };

  static const OperationTable operations{
      // the application
      {"plugin:app|name",
       [](const OperationCall& call) { call.reply->ok(call.app.context_.identity.name); }},
      {"plugin:app|version",
       [](const OperationCall& call) { call.reply->ok(call.app.context_.identity.version); }},
      {"plugin:app|identifier",
       [](const OperationCall& call) { call.reply->ok(call.app.context_.identity.identifier); }},
      {"plugin:app|shell_version",
       [](const OperationCall& call) { call.reply->ok(std::string(kLauncherVersion)); }},
      {"plugin:app|bundle_type", [](const OperationCall& call) { call.reply->ok(JsonValue()); }},
      {"plugin:app|supports_multiple_windows",
       [](const OperationCall& call) { call.reply->ok(false); }},
      // events
      {"plugin:event|listen",
       [](const OperationCall& call) {
         if (event_arg(call) != nullptr)
           call.reply->ok(JsonValue(call.app.next_listener_id_.fetch_add(1)));
       }},
      {"plugin:event|unlisten", [](const OperationCall& call) { call.reply->ok(JsonValue()); }},
      {"plugin:event|emit",
       [](const OperationCall& call) {
         const std::string* event = event_arg(call);
         if (event == nullptr)
           return;
         emit_payload(call, *event);
         call.reply->ok(JsonValue());
       }},
      {"plugin:event|emit_to",
       [](const OperationCall& call) {
         const std::string* event = event_arg(call);
         if (event == nullptr)
           return;
         const JsonValue* target = call.args.find("target");
         const std::string* label = target == nullptr     ? nullptr
                                    : target->is_string() ? &target->as_string()
                                                          : string_arg(*target, "label");
         if (label == nullptr || *label == call.window.label())
           emit_payload(call, *event);
         call.reply->ok(JsonValue());
       }},
      // process
      {"plugin:process|exit",
       [](const OperationCall& call) {
         const auto code = integer_arg(call.args, "code").value_or(0);
         call.reply->ok(JsonValue());
         call.app.request_exit(static_cast<int>(code), false);
       }},
      {"plugin:process|restart",
       [](const OperationCall& call) {
         call.reply->ok(JsonValue());
         call.app.request_exit(0, true);
       }},
      // web views: the window's one view fills it
      {"plugin:webview|list",
       [](const OperationCall& call) {
         const std::string& label = call.window.label();
         call.reply->ok(
             JsonValue::Array{JsonValue::Object{{"label", label}, {"windowLabel", label}}});
       }},
      {"plugin:webview|position",
       [](const OperationCall& call) {
         call.reply->ok(position_json(call.window.facts().inner_position));
       }},
      {"plugin:webview|size",
       [](const OperationCall& call) {
         call.reply->ok(size_json(call.window.facts().inner_size));
       }},
      // the window's actions
      {"plugin:window|minimize",
       [](const OperationCall& call) {
         call.window.minimize();
         call.reply->ok(JsonValue());
       }},
      {"plugin:window|toggle_maximize",
       [](const OperationCall& call) {
         call.window.toggle_maximize();
         call.reply->ok(JsonValue());
       }},
      {"plugin:window|drag_region_toggle_maximize",
       [](const OperationCall& call) {
         call.window.toggle_maximize();
         call.reply->ok(JsonValue());
       }},
      {"plugin:window|close",
       [](const OperationCall& call) {
         call.reply->ok(JsonValue());
         call.window.close();
       }},
      {"plugin:window|start_dragging",
       [](const OperationCall& call) {
         if (auto result = call.window.start_dragging(); !result) {
           call.reply->error(result.error().text());
           return;
         }
         call.reply->ok(JsonValue());
       }},
      // the window's queries
      {"plugin:window|title",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().title); }},
      {"plugin:window|theme",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().theme); }},
      {"plugin:window|inner_position",
       [](const OperationCall& call) {
         call.reply->ok(position_json(call.window.facts().inner_position));
       }},
      {"plugin:window|outer_position",
       [](const OperationCall& call) {
         call.reply->ok(position_json(call.window.facts().outer_position));
       }},
      {"plugin:window|inner_size",
       [](const OperationCall& call) {
         call.reply->ok(size_json(call.window.facts().inner_size));
       }},
      {"plugin:window|outer_size",
       [](const OperationCall& call) {
         call.reply->ok(size_json(call.window.facts().outer_size));
       }},
      {"plugin:window|scale_factor",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().scale_factor); }},
      {"plugin:window|current_monitor",
       [](const OperationCall& call) {
         auto monitor = call.window.current_monitor();
         if (!monitor) {
           call.reply->error(monitor.error().text());
           return;
         }
         call.reply->ok(optional_monitor_json(monitor.value()));
       }},
      {"plugin:window|primary_monitor",
       [](const OperationCall& call) {
         call.reply->ok(optional_monitor_json(call.window.primary_monitor()));
       }},
      {"plugin:window|available_monitors",
       [](const OperationCall& call) {
         JsonValue::Array list;
         for (const MonitorInfo& monitor : call.window.monitors())
           list.push_back(monitor_json(monitor));
         call.reply->ok(std::move(list));
       }},
      {"plugin:window|monitor_from_point",
       [](const OperationCall& call) {
         const auto x = integer_arg(call.args, "x");
         const auto y = integer_arg(call.args, "y");
         if (!x || !y) {
           call.reply->error(invalid_args_text(!x ? "x" : "y", call.name, "expected an integer"));
           return;
         }
         for (const MonitorInfo& monitor : call.window.monitors()) {
           if (*x >= monitor.position.x && *y >= monitor.position.y &&
               *x < monitor.position.x + static_cast<std::int64_t>(monitor.size.width) &&
               *y < monitor.position.y + static_cast<std::int64_t>(monitor.size.height)) {
             call.reply->ok(monitor_json(monitor));
             return;
           }
         }
         call.reply->ok(JsonValue());
       }},
      {"plugin:window|cursor_position",
       [](const OperationCall& call) {
         call.reply->ok(position_json(call.window.cursor_position()));
       }},
      {"plugin:window|list",
       [](const OperationCall& call) {
         call.reply->ok(JsonValue::Array{JsonValue(call.window.label())});
       }},
      // Mobile-only names: no activity or scene on a desktop.
      {"plugin:window|activity_name",
       [](const OperationCall& call) { call.reply->ok(JsonValue()); }},
      {"plugin:window|scene_identifier",
       [](const OperationCall& call) { call.reply->ok(JsonValue()); }},
      {"plugin:window|is_always_on_top",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().always_on_top); }},
      {"plugin:window|is_closable",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().closable); }},
      {"plugin:window|is_decorated",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().decorated); }},
      {"plugin:window|is_enabled",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().enabled); }},
      {"plugin:window|is_focused",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().focused); }},
      {"plugin:window|is_fullscreen",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().fullscreen); }},
      {"plugin:window|is_maximizable",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().maximizable); }},
      {"plugin:window|is_maximized",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().maximized); }},
      {"plugin:window|is_minimizable",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().minimizable); }},
      {"plugin:window|is_minimized",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().minimized); }},
      {"plugin:window|is_resizable",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().resizable); }},
      {"plugin:window|is_visible",
       [](const OperationCall& call) { call.reply->ok(call.window.facts().visible); }},
  };
  return operations;
}

}  // namespace launcher::shell
