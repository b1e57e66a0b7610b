#include "shell/launcher_main.hpp"

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "commands/dispatch.hpp"
#include "platform/app_restart.hpp"
#include "platform/start_thread.hpp"
#include "shell/application_context.hpp"
#include "shell/embedded_assets.hpp"
#include "shell/setup_app.hpp"
#include "shell/shell_app.hpp"

namespace launcher::shell {
namespace {

constexpr std::size_t kContextThreadStack = 8u * 1024u * 1024u;

[[noreturn]] void fail(const char* what, const std::string& detail) {
  std::fprintf(stderr, "%s: %s\n", what, detail.c_str());
  // Tasks may still run (a failed restart): nothing of theirs is torn down.
  std::fflush(nullptr);
  std::_Exit(101);
}

}  // namespace

void run() {
  ShellBuilder builder = ShellBuilder::with_default_settings();
  builder.plugin(process_plugin())
      .plugin(updater_plugin())
      .plugin(opener_plugin())
      .setup(&setup_app)
      .invoke_handler(&handle_invoke);

  std::optional<ApplicationContext> context;
  auto thread = platform::run_on_new_thread(kContextThreadStack, "gen-context", [&context] {
    context.emplace(generate_context(built_in_assets()));
  });
  if (!thread)
    fail("unable to create thread with 8MiB stack", thread.error());
  if (thread.value() == platform::ThreadOutcome::Failed || !context) {
    std::fprintf(stderr, "the generated context thread failed while creating the context\n");
    std::fflush(stderr);
    std::exit(101);
  }

  auto result = builder.run(std::move(*context));
  if (!result)
    fail("erro ao iniciar launcher", result.error().text());
  const ShellExit& exit = result.value();
  if (exit.restart) {
    auto restarted = platform::restart_current_executable();
    if (!restarted)
      fail("erro ao reiniciar launcher", restarted.error().text());
  }
  if (exit.tasks_running) {
    // What the tasks leave is what a kill leaves, which the next update mends.
    std::fflush(nullptr);
    std::_Exit(exit.code);
  }
  if (exit.code != 0)
    std::exit(exit.code);
}

void launcher_main() {
  run();
}

}  // namespace launcher::shell

int main() {
  launcher::shell::launcher_main();
  return 0;
}
