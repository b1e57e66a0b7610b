// Start-up: the built-in application context, the context thread, and the
// setup hook's full-screen rule.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cstdio>
#include <thread>

#include "base/json/writer.hpp"
#include "core/build_settings.hpp"
#include "platform/start_thread.hpp"
#include "shell/application_context.hpp"
#include "shell/setup_app.hpp"

namespace launcher::shell {
namespace {

using platform::PhysicalSize;

TEST(FullScreenRule, AppliesBelowTheDesignSizeInPhysicalPixels) {
  struct Case {
    std::uint32_t width, height;
    double scale;
    bool full_screen;
  };
  const Case cases[] = {
      {1280, 720, 1.0, false},
      {1920, 1080, 1.0, false},
      {1279, 1080, 1.0, true},
      {1920, 719, 1.0, true},
      {1024, 768, 1.0, true},
      {0, 0, 1.0, true},
      // a 1920x1080 monitor at 150 % is 1280x720 logical: no full screen
      {1280, 720, 1.5, false},
      {1280, 480, 1.5, false},
      {1024, 600, 1.25, false},
      {1000, 600, 1.25, true},
      {640, 360, 2.0, false},
      {639, 360, 2.0, true},
  };
  for (const auto& c : cases) {
    const PhysicalSize physical = platform::to_physical(c.width, c.height, c.scale);
    EXPECT_EQ(needs_borderless_fullscreen(physical), c.full_screen)
        << c.width << "x" << c.height << " at " << c.scale;
  }
  EXPECT_EQ(platform::to_physical(1280, 720, 1.5), (PhysicalSize{1920, 1080}));
}

// A window whose monitor query answers as the case says; records what the hook asks.
class RecordingWindow final : public platform::NativeWindow {
 public:
  explicit RecordingWindow(Result<std::optional<platform::MonitorInfo>> monitor)
      : monitor_(std::move(monitor)) {}
  const std::string& label() const override { return label_; }
  void minimize() override { ++other_calls; }
  void toggle_maximize() override { ++other_calls; }
  void close() override { ++other_calls; }
  Result<void> start_dragging() override { return {}; }
  Result<void> set_borderless_fullscreen() override {
    ++fullscreen_requests;
    return LauncherError::message("refused");  // the hook ignores the answer
  }
  platform::WindowFacts facts() override { return {}; }
  Result<std::optional<platform::MonitorInfo>> current_monitor() override { return monitor_; }
  std::optional<platform::MonitorInfo> primary_monitor() override { return std::nullopt; }
  std::vector<platform::MonitorInfo> monitors() override { return {}; }
  platform::PhysicalPosition cursor_position() override { return {}; }
  void deliver_to_page(const std::string&) override {}

  int fullscreen_requests = 0;
  int other_calls = 0;

 private:
  std::string label_ = "main";
  Result<std::optional<platform::MonitorInfo>> monitor_;
};

class RecordingApp final : public ShellApplication {
 public:
  explicit RecordingApp(platform::NativeWindow* window) : window_(window) {}
  void manage(std::unique_ptr<LauncherState> state) override { states.push_back(std::move(state)); }
  platform::NativeWindow* window(std::string_view label) override {
    return window_ != nullptr && label == "main" ? window_ : nullptr;
  }
  std::vector<std::unique_ptr<LauncherState>> states;

 private:
  platform::NativeWindow* window_;
};

platform::MonitorInfo monitor_of(std::uint32_t width, std::uint32_t height) {
  platform::MonitorInfo info;
  info.size = {width, height};
  return info;
}

TEST(SetupHook, RegistersTheStateAndGoesFullScreenOnlyOnSmallMonitors) {
  struct Case {
    const char* what;
    Result<std::optional<platform::MonitorInfo>> monitor;
    int fullscreen_requests;
  };
  const Case cases[] = {
      {"1920x1080", std::optional{monitor_of(1920, 1080)}, 0},
      {"1280x720", std::optional{monitor_of(1280, 720)}, 0},
      {"1279x1080", std::optional{monitor_of(1279, 1080)}, 1},
      {"1920x719", std::optional{monitor_of(1920, 719)}, 1},
      {"on no monitor", std::optional<platform::MonitorInfo>{}, 0},
      {"query fails", LauncherError::message("no display"), 0},
  };
  for (const auto& c : cases) {
    RecordingWindow window(c.monitor);
    RecordingApp app(&window);
    setup_app(app);
    ASSERT_EQ(app.states.size(), 1u) << c.what;
    EXPECT_EQ(app.states[0]->base_dir, resolve_base_dir()) << c.what;
    EXPECT_EQ(app.states[0]->busy.with_lock([](bool& busy) { return busy; }), false) << c.what;
    EXPECT_EQ(window.fullscreen_requests, c.fullscreen_requests) << c.what;
    EXPECT_EQ(window.other_calls, 0) << c.what;
  }
}

TEST(SetupHook, WithoutAMainWindowStillRegistersTheState) {
  RecordingApp app(nullptr);
  setup_app(app);
  EXPECT_EQ(app.states.size(), 1u);
}

TEST(ApplicationContext, DescribesTheOneFramelessWindow) {
  const ApplicationContext context = generate_context(built_in_assets());
  const MainWindowConfig& main = context.window;
  EXPECT_EQ(main.label, "main");
  EXPECT_EQ(main.title, "Skarnhold");
  EXPECT_EQ(main.page, "/index.html");
  EXPECT_EQ(main.width, 1280u);
  EXPECT_EQ(main.height, 720u);
  EXPECT_EQ(main.min_width, 1280u);
  EXPECT_EQ(main.min_height, 720u);
  EXPECT_FALSE(main.decorations);
  EXPECT_TRUE(main.shadow);
  EXPECT_TRUE(main.resizable);
  EXPECT_TRUE(main.maximizable);
  EXPECT_FALSE(main.centered);
  EXPECT_FALSE(main.zoom_hotkeys_enabled);
  EXPECT_EQ(context.identity.identifier, "com.skarnhold.launcher");
  EXPECT_EQ(context.identity.version, kLauncherVersion);
  EXPECT_EQ(context.assets, &built_in_assets());
  EXPECT_EQ(context.allowed_commands, &built_in_allowed_commands());
}

TEST(ApplicationContext, UpdaterSettingsNameOneEndpointTheKeyAndPassiveInstall) {
  const ApplicationContext context = generate_context(built_in_assets());
  const SelfUpdateSettings& settings = context.updater;
  const std::string& key = settings.pubkey;
  EXPECT_EQ(settings.endpoints,
            std::vector<std::string>{std::string(kContentOrigin) + "/launcher/latest.json"});
  EXPECT_EQ(settings.windows_install_mode, "passive");
  EXPECT_EQ(settings.current_version, kLauncherVersion);
  EXPECT_TRUE(settings.executable.empty());
  EXPECT_TRUE(kContentOrigin.starts_with("https://"));
  // The key is a whole minisign public-key file: comment line and key line.
  ASSERT_EQ(key.size(), 152u);
  unsigned char decoded[120] = {};
  const int length = EVP_DecodeBlock(decoded, reinterpret_cast<const unsigned char*>(key.data()),
                                     static_cast<int>(key.size()));
  ASSERT_GT(length, 0);
  const std::string file(reinterpret_cast<char*>(decoded), 113);
  EXPECT_TRUE(file.starts_with("untrusted comment: minisign public key ")) << file;
  EXPECT_EQ(file.back(), '\n');
}

TEST(ApplicationContext, WindowIconIsTheFirstImageOfTheIconFile) {
  const ApplicationContext context = generate_context(built_in_assets());
  EXPECT_EQ(context.window_icon.width, 32u);
  EXPECT_EQ(context.window_icon.height, 32u);
  ASSERT_EQ(context.window_icon.rgba.size(), 4096u);
  // The 32 px image of icon.ico is made from the same pixels as 32x32.png.
  const std::string command = "convert '" SKARNHOLD_SOURCE_DIR "/icons/32x32.png' -depth 8 rgba:-";
  FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string expected;
  char buffer[4096];
  for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    expected.append(buffer, n);
  ASSERT_EQ(pclose(pipe), 0);
  EXPECT_TRUE(std::string(context.window_icon.rgba.begin(), context.window_icon.rgba.end()) ==
              expected);
}

TEST(ContextThread, RunsTheBodyOnItsOwnThreadAndReportsAFailedOne) {
  std::thread::id body_thread;
  auto finished = platform::run_on_new_thread(8u * 1024u * 1024u, "gen-context",
                                              [&] { body_thread = std::this_thread::get_id(); });
  ASSERT_TRUE(finished);
  EXPECT_EQ(finished.value(), platform::ThreadOutcome::Finished);
  EXPECT_NE(body_thread, std::this_thread::get_id());

  auto failed = platform::run_on_new_thread(8u * 1024u * 1024u, "gen-context",
                                            [] { throw std::bad_alloc(); });
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed.value(), platform::ThreadOutcome::Failed);

  // A stack no system grants.
  auto refused = platform::run_on_new_thread(1, "gen-context", [] {});
  ASSERT_FALSE(refused);
  EXPECT_FALSE(refused.error().empty());
}

}  // namespace
}  // namespace launcher::shell
