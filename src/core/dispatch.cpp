#include "core/dispatch.hpp"

#include <array>
#include <exception>
#include <functional>
#include <optional>
#include <string_view>

#include "core/commands.hpp"
#include "core/json/reader.hpp"
#include "core/json/writer.hpp"
#include "core/records/launcher_status.hpp"
#include "core/records/local_version.hpp"
#include "core/records/video_settings.hpp"

namespace launcher {
namespace {

// What a command's work gives: its reply as JSON text, or its error.
using Reply = Result<std::string>;

// A page argument that is missing or ill-typed ends the call before the
// command runs, in the shell's own words.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

// The shell's text for a page argument it refused; a type of its own so that a
// text argument's value can never be mistaken for its error.
struct ArgumentError {
  std::string text;
};

Result<const JsonValue*, ArgumentError> page_argument(const Invoke& call, std::string_view key) {
  const JsonValue* value = call.args.find(std::string(key));
  if (value == nullptr) {
    return ArgumentError{invalid_args_text(key, call.command, missing_key_text(call.command, key))};
  }
  return value;
}

Result<std::string, ArgumentError> text_argument(const Invoke& call, std::string_view key) {
  const JsonValue* value = TRY(page_argument(call, key));
  if (!value->is_string()) {
    return ArgumentError{invalid_args_text(
        key, call.command, "invalid type: " + describe_found(*value) + ", expected a string")};
  }
  return value->as_string();
}

Result<VideoSettings, ArgumentError> settings_argument(const Invoke& call) {
  const JsonValue* value = TRY(page_argument(call, "settings"));
  auto settings = read_video_settings(*value);
  if (settings.is_error())
    return ArgumentError{invalid_args_text("settings", call.command, settings.error())};
  return settings.release_value();
}

template <typename T, typename Serialise>
Reply serialised(Result<T> result, Serialise&& serialise) {
  if (result.is_error())
    return result.release_error();
  return serialise(result.value());
}

Reply null_reply(Result<void> result) {
  if (result.is_error())
    return result.release_error();
  return std::string("null");
}

using CommandBody = Reply (*)(const InvokeContext&, const Invoke&, std::string& argument_error);

struct Command {
  std::string_view name;
  CommandBody body;
};

// Argument errors are the shell's texts, not LauncherErrors: they go to the
// page as they are. A body sets argument_error and returns an empty reply then.
const std::array<Command, 10> kCommands = {{
    {"get_state",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return serialised(get_state(c.state), launcher_status_json);
     }},
    {"get_logs_dir",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return json::quote(get_logs_dir(c.state));
     }},
    {"update_game",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return serialised(update_game(c.app, c.state, c.processes), local_version_reply_json);
     }},
    {"repair_game",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return serialised(repair_game(c.app, c.state, c.processes),
                         [](const std::string& text) { return json::quote(text); });
     }},
    {"get_content",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return serialised(get_content(c.state), content_feeds_json);
     }},
    {"play_game",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return null_reply(play_game(c.state, c.processes));
     }},
    {"open_client_config",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return null_reply(open_client_config(c.state, c.processes));
     }},
    {"open_url",
     [](const InvokeContext& c, const Invoke& call, std::string& argument_error) -> Reply {
       auto url = text_argument(call, "url");
       if (url.is_error()) {
         argument_error = url.release_error().text;
         return std::string();
       }
       return null_reply(open_url(url.value(), c.processes));
     }},
    {"get_settings",
     [](const InvokeContext& c, const Invoke&, std::string&) -> Reply {
       return serialised(get_settings(c.state), video_settings_compact_json);
     }},
    {"save_settings",
     [](const InvokeContext& c, const Invoke& call, std::string& argument_error) -> Reply {
       auto settings = settings_argument(call);
       if (settings.is_error()) {
         argument_error = settings.release_error().text;
         return std::string();
       }
       return serialised(save_settings(c.state, settings.value()), video_settings_compact_json);
     }},
}};

void answer(const Invoke& call, const std::string& argument_error, Reply& reply) {
  if (!argument_error.empty()) {
    call.resolver->reject(json::quote(argument_error));
  } else if (reply.is_error()) {
    call.resolver->reject(error_to_json(reply.error()));
  } else {
    call.resolver->resolve(reply.release_value());
  }
}

void run_command(const InvokeContext& context, const Command& command, const Invoke& call) {
  // The page waits for every call it made: even a command that ends
  // abnormally (an exception out of a library) is answered, with its reason.
  std::string argument_error;
  std::optional<Reply> reply;
  try {
    reply.emplace(command.body(context, call, argument_error));
  } catch (const std::exception& e) {
    reply.emplace(LauncherError::message(e.what()));
  } catch (...) {
    reply.emplace(LauncherError::message("unknown error"));
  }
  answer(call, argument_error, *reply);
}

}  // namespace

std::string command_not_found_text(const std::string& name) {
  return "Command " + name + " not found";
}

bool handle_invoke(const InvokeContext& context, Invoke call) {
  for (const Command& command : kCommands) {
    if (command.name != call.command)
      continue;
    // The context outlives every task: the shell (or the invoke tool) keeps the
    // state, handle and runtime until the runtime has drained.
    const std::shared_ptr<InvokeResolver> resolver = call.resolver;
    auto started = context.runtime.spawn(
        [context, &command, call = std::move(call)]() { run_command(context, command, call); });
    if (started.is_error()) {
      // The name was ours, so the call is answered here rather than as an
      // unknown command; the launcher itself carries on.
      resolver->reject(error_to_json(LauncherError::message("Nao foi possivel iniciar o comando " +
                                                            std::string(command.name) + ": " +
                                                            started.error())));
    }
    return true;
  }
  return false;
}

bool handle_invoke_once(const InvokeContext& context, Invoke call) {
  return handle_invoke(context, std::move(call));
}

}  // namespace launcher
