// The page's permission set and how the bridge routes a call by its name, the
// calling window and where the calling page came from.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "shell/allowed_commands.hpp"
#include "shell/command_bridge.hpp"

namespace launcher::shell {
namespace {

const AllowedCommands& allowed() {
  return built_in_allowed_commands();
}

// Every default set of the catalogue reaches the shell from our own page in
// the window "main", but the link opener's: it stays in the catalogue, refused.
TEST(PermissionSet, GrantsTheDefaultSetsButTheOpenersToOurOwnPagesInMain) {
  for (const auto& set : allowed().catalogue()) {
    const bool granted = set.group != "opener";
    for (auto name : set.operations) {
      EXPECT_EQ(decide_call(name, "main", PageOrigin::Local, allowed()).route,
                granted ? CallRoute::ShellOperation : CallRoute::Refused)
          << name;
      EXPECT_EQ(decide_call(name, "main", PageOrigin::Foreign, allowed()).route, CallRoute::Refused)
          << name;
    }
  }
}

struct RouteCase {
  const char* name;
  const char* window;
  PageOrigin origin;
  CallRoute route;
};

TEST(CallRouting, DecidesByNameWindowAndOrigin) {
  const std::vector<RouteCase> cases{
      // the launcher's own commands need no grant
      {"get_state", "main", PageOrigin::Local, CallRoute::LauncherCommand},
      {"update_game", "other", PageOrigin::Local, CallRoute::LauncherCommand},
      // names the handler does not know go to it too: it answers "not found"
      {"no_such_command", "main", PageOrigin::Local, CallRoute::LauncherCommand},
      // the operations the page uses
      {"plugin:window|start_dragging", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:window|drag_region_toggle_maximize", "main", PageOrigin::Local,
       CallRoute::ShellOperation},
      {"plugin:window|minimize", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:window|toggle_maximize", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:window|close", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:event|listen", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:event|unlisten", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:updater|check", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:updater|download_and_install", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:process|restart", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:process|exit", "main", PageOrigin::Local, CallRoute::ShellOperation},
      {"plugin:window|is_maximized", "main", PageOrigin::Local, CallRoute::ShellOperation},
      // outside the set
      {"plugin:window|set_title", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|set_fullscreen", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|maximize", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:webview|create_webview_window", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:opener|open_url", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:opener|open_path", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:opener|reveal_item_in_dir", "main", PageOrigin::Local, CallRoute::Refused},
      // names are matched exactly
      {"plugin:window|Minimize", "main", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|minimize ", "main", PageOrigin::Local, CallRoute::Refused},
      // another window, or a page the shell did not serve
      {"plugin:window|minimize", "settings", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|minimize", "main2", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|minimize", "", PageOrigin::Local, CallRoute::Refused},
      {"plugin:window|minimize", "main", PageOrigin::Foreign, CallRoute::Refused},
      {"get_state", "main", PageOrigin::Foreign, CallRoute::Refused},
      {"open_url", "main", PageOrigin::Foreign, CallRoute::Refused},
  };
  for (const auto& c : cases) {
    const CallDecision decision = decide_call(c.name, c.window, c.origin, allowed());
    EXPECT_EQ(decision.route, c.route) << c.name << " from " << c.window;
    if (c.route == CallRoute::Refused) {
      EXPECT_EQ(decision.refusal, std::string("Command ") + c.name + " not allowed by ACL");
    } else {
      EXPECT_EQ(decision.refusal, "");
    }
  }
}

TEST(CallRouting, EveryGrantedOperationPassesForTheMainWindowOnly) {
  for (const auto& operation : allowed().operations()) {
    EXPECT_EQ(decide_call(operation.name, "main", PageOrigin::Local, allowed()).route,
              CallRoute::ShellOperation)
        << operation.name;
    EXPECT_EQ(decide_call(operation.name, "popup", PageOrigin::Local, allowed()).route,
              CallRoute::Refused)
        << operation.name;
  }
}

TEST(PageOrigins, OnlyOurOwnOriginsAreLocal) {
  const std::vector<std::string> ours{"skarnhold://localhost"};
  const std::vector<std::string> with_dev_server{"skarnhold://localhost", "http://localhost:1420"};
  const std::vector<std::pair<const char*, PageOrigin>> cases{
      {"skarnhold://localhost/index.html", PageOrigin::Local},
      {"skarnhold://localhost/", PageOrigin::Local},
      {"skarnhold://localhost", PageOrigin::Local},
      {"skarnhold://localhost/index.html?x=1#top", PageOrigin::Local},
      {"skarnhold://localhost.example.com/", PageOrigin::Foreign},
      {"skarnhold://localhost:8080/", PageOrigin::Foreign},
      {"skarnhold://localhost@example.com/", PageOrigin::Foreign},
      {"skarnhold://other/index.html", PageOrigin::Foreign},
      {"https://localhost/index.html", PageOrigin::Foreign},
      {"http://localhost:1420/", PageOrigin::Foreign},
      {"https://content.skarnhold.com.br/", PageOrigin::Foreign},
      {"about:blank", PageOrigin::Foreign},
      {"", PageOrigin::Foreign},
  };
  for (const auto& [uri, origin] : cases)
    EXPECT_EQ(classify_page(uri, ours), origin) << uri;

  EXPECT_EQ(classify_page("http://localhost:1420/", with_dev_server), PageOrigin::Local);
  EXPECT_EQ(classify_page("http://localhost:14200/", with_dev_server), PageOrigin::Foreign);
}

}  // namespace
}  // namespace launcher::shell
