#pragma once
// The launcher's application shell: builds the window from the application
// context, serves the page from memory, and carries page calls to the
// launcher's commands or the shell's own operations.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/json/value.hpp"
#include "commands/dispatch.hpp"
#include "core/app_handle.hpp"
#include "platform/task_runtime.hpp"
#include "platform/window_backend.hpp"
#include "self_update/self_updater.hpp"
#include "shell/application_context.hpp"
#include "shell/setup_app.hpp"

namespace launcher::shell {

// The scheme and origin of the pages the shell serves itself.
inline constexpr std::string_view kAppScheme = "skarnhold";
inline constexpr std::string_view kAppOrigin = "skarnhold://localhost";

// The page's own background (the document's, in its style sheet): the
// window shows it from its first frame, before the page has drawn.
inline constexpr platform::RgbColor kPageBackground{0x10, 0x12, 0x17};

// A plug-in as the shell knows it: its name and the script it adds to our pages.
struct Plugin {
  std::string name;
  std::string page_script;
};

Plugin process_plugin();
Plugin updater_plugin();
Plugin opener_plugin();

using SetupHook = void (*)(ShellApplication&);
using InvokeHandler = bool (*)(const InvokeContext&, Invoke);

// How the shell's run ended.
struct ShellExit {
  int code = 0;
  bool restart = false;  // the page asked for a fresh start of the launcher
  // Tasks still run (a download, an unpacking): the caller ends the process
  // at once, as a kill would, without waiting for them or running the
  // program's exit handlers, which would pull their data from under them.
  bool tasks_running = false;
};

class ShellBuilder {
 public:
  static ShellBuilder with_default_settings();

  ShellBuilder& plugin(Plugin plugin);
  ShellBuilder& setup(SetupHook hook);
  ShellBuilder& invoke_handler(InvokeHandler handler);

  // Creates the window, calls the setup hook once and runs until the window
  // closes or the page ends the process. It then waits only for the steps
  // that must not be cut short (the launcher replacing itself), never for
  // running commands: see ShellExit::tasks_running.
  Result<ShellExit> run(ApplicationContext context);

 private:
  ShellBuilder() = default;
  std::vector<Plugin> plugins_;
  SetupHook setup_ = nullptr;
  InvokeHandler handler_ = nullptr;
};

// The script added to our pages ahead of their own: the bridge object, the
// drag region, and each plug-in's script. It is a function expression that
// the backend calls with its own function that sends one text to the shell.
std::string compose_bridge_script(const std::vector<Plugin>& plugins);

// The marker attribute of elements that move the window.
inline constexpr std::string_view kDragRegionAttribute = "data-skarnhold-drag-region";

class ShellApp final : public platform::WindowHost, public ShellApplication, public AppHandle {
 public:
  ShellApp(ApplicationContext context, std::vector<std::string> local_origins, SetupHook setup,
           InvokeHandler handler);
  ~ShellApp() override;

  // WindowHost
  void on_window_created(platform::NativeWindow& window) override;
  void on_page_message(platform::NativeWindow& window, std::string_view page_uri,
                       std::string text) override;
  platform::ServedResource serve(std::string_view path) override;
  void on_window_destroyed(platform::NativeWindow& window) override;

  // ShellApplication
  void manage(std::unique_ptr<LauncherState> state) override;
  platform::NativeWindow* window(std::string_view label) override;

  // AppHandle: thread-safe, in order.
  void emit(std::string_view event, std::string payload_json) override;

  const ShellExit& exit_request() const { return exit_; }
  // After the window's loop: see TaskRuntime::close_for_exit.
  bool close_for_exit() { return runtime_.close_for_exit(); }

 private:
  // The answer to one page call; any thread.
  struct Reply {
    ShellApp* app;
    std::string id_json;
    void ok(const JsonValue& value) const;
    void ok_json(const std::string& value_json) const;
    void error(const std::string& text) const;
  };
  class PageResolver;
  class ChannelObserver;

  // One call of a granted shell operation, as the page made it.
  struct OperationCall {
    ShellApp& app;
    platform::NativeWindow& window;
    const std::string& name;
    const JsonValue& args;
    const std::shared_ptr<Reply>& reply;
  };
  using Operation = void (*)(const OperationCall&);
  using OperationTable = std::unordered_map<std::string_view, Operation>;

  // Each built once: the window's own operations with those of its events,
  // the process and the application; the self-update's with the resources
  // it hands the page.
  static const OperationTable& window_operations();
  static const OperationTable& updater_operations();

  // Queues one message for the page; any thread, delivered in call order.
  void send_to_page(std::string json_text);
  void run_operation(platform::NativeWindow& window, const std::string& name, const JsonValue& args,
                     const std::shared_ptr<Reply>& reply);
  void start_update_task(const OperationCall& call, bool download, bool install);
  void spawn_updater_task(const std::shared_ptr<Reply>& reply,
                          std::function<Result<JsonValue>()> work);
  void request_exit(int code, bool restart);

  ApplicationContext context_;
  std::vector<std::string> local_origins_;
  SetupHook setup_;
  InvokeHandler handler_;
  std::unique_ptr<LauncherState> state_;
  platform::NativeWindow* window_ = nullptr;
  std::unique_ptr<SelfUpdater> updater_;
  std::atomic<std::uint64_t> next_listener_id_{1};
  std::mutex resources_mutex_;
  std::uint64_t next_resource_id_ = 1;
  std::map<std::uint64_t, std::shared_ptr<const AvailableUpdate>> updates_;
  ShellExit exit_;
  // Last member: it waits for running tasks, which still use the members above.
  platform::TaskRuntime runtime_;
};

}  // namespace launcher::shell
