#include "commands/command_table.hpp"

#include <array>

#include "base/json/writer.hpp"
#include "client/client_launch.hpp"
#include "client/external_links.hpp"
#include "client/video_settings_commands.hpp"
#include "commands/page_arguments.hpp"
#include "commands/state_queries.hpp"
#include "install/content_feeds.hpp"
#include "install/repair_command.hpp"
#include "install/update_command.hpp"

namespace launcher {
namespace {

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

}  // namespace

const Command* find_command(std::string_view name) {
  for (const Command& command : kCommands) {
    if (command.name == name)
      return &command;
  }
  return nullptr;
}

}  // namespace launcher
