// update_game end to end: launcher-invoke against a loopback content server
// with real packages.
#include <gtest/gtest.h>

#include <lzma.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zstd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "base/json/reader.hpp"
#include "base/json/writer.hpp"
#include "commands/dispatch.hpp"
#include "core/paths.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "support/content_server.hpp"
#include "support/entry_names.hpp"
#include "support/fake_process_control.hpp"
#include "support/invoke_tool.hpp"
#include "support/ordinary_user.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {
namespace {

using Progress = RecordingApp::Progress;

// The events of a run without the per-chunk download events, which depend on
// how the bytes arrive; the download events are checked on their own.
std::vector<Progress> steps_of(const std::vector<std::string>& payloads,
                               std::vector<Progress>* downloads = nullptr) {
  std::vector<Progress> steps;
  for (const std::string& payload : payloads) {
    RecordingApp app;
    app.emit("launcher-progress", payload);
    const Progress progress = app.progress().at(0);
    if (progress.kind == "download") {
      if (downloads != nullptr)
        downloads->push_back(progress);
    } else {
      steps.push_back(progress);
    }
  }
  return steps;
}

LocalVersion read_version(const std::filesystem::path& base) {
  auto record = parse_local_version(read_file(base / "Game/version.json"));
  EXPECT_TRUE(record.has_value()) << (record.has_value() ? "" : record.error().text());
  return record.has_value() ? record.value() : LocalVersion{};
}

class UpdateGame : public ::testing::Test {
 protected:
  void SetUp() override {
    base_client = server.publish_package("base", "1.0.0",
                                         {{"vorn.exe", "client 1.0.0"},
                                          {"data/common.pak", "common 1.0.0"},
                                          {"data/maps/map1.pak", "map one"}});
    patch1 = server.publish_package("p1", "1.0.1", {{"data/common.pak", "common 1.0.1"}});
    patch2 = server.publish_package(
        "p2", "1.0.2", {{"data/common.pak", "common 1.0.2"}, {"data/new.pak", "new in 1.0.2"}});
    server.write_launcher_config(base.path());
  }

  InvokeRun update() { return run_invoke(base.path(), {"update_game"}); }

  ContentServer server;
  TempDir base;
  PackageRef base_client, patch1, patch2;
};

TEST_F(UpdateGame, FreshFolderInstallsTheClientThenEveryPatchInOrder) {
  server.publish_manifest(base_client, {patch1, patch2});
  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;

  std::vector<Progress> downloads;
  const auto steps = steps_of(run.progress_payloads(), &downloads);
  const std::vector<Progress> expected = {
      {"update", "Verificando manifest", 0, 0, 0},
      {"prepare", "Fechando cliente aberto", 0, 0, 0},
      {"base", "Baixando cliente completo", 0, *base_client.size, 0},
      {"prepare", "Fechando cliente aberto", 0, 0, 0},
      {"patch", "Aplicando patch 1.0.1", 0, *patch1.size, 0},
      {"prepare", "Fechando cliente aberto", 0, 0, 0},
      {"patch", "Aplicando patch 1.0.2", 0, *patch2.size, 0},
      {"done", "Cliente atualizado", 1, 1, 100},
  };
  EXPECT_EQ(steps, expected);
  // Each package's download ends with all of its bytes, labelled after it.
  std::vector<Progress> last_of_each;
  for (std::size_t i = 0; i < downloads.size(); ++i) {
    if (i + 1 == downloads.size() || downloads[i + 1].message != downloads[i].message) {
      last_of_each.push_back(downloads[i]);
    }
  }
  const std::vector<Progress> expected_downloads = {
      {"download", "Baixando base-client", *base_client.size, *base_client.size, 100},
      {"download", "Baixando patch-1.0.1", *patch1.size, *patch1.size, 100},
      {"download", "Baixando patch-1.0.2", *patch2.size, *patch2.size, 100},
  };
  EXPECT_EQ(last_of_each, expected_downloads);

  const LocalVersion record = read_version(base.path());
  EXPECT_EQ(record.installedVersion, "1.0.2");
  EXPECT_EQ(record.baseVersion, "1.0.0");
  EXPECT_TRUE(record.installedByLauncher);
  EXPECT_EQ(run.reply(0).json, local_version_reply_json(record));

  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");
  EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.2");
  EXPECT_EQ(read_file(base / "Game/data/maps/map1.pak"), "map one");
  EXPECT_EQ(read_file(base / "Game/data/new.pak"), "new in 1.0.2");
  for (const char* kept : {"base-client.zip", "patch-1.0.1.zip", "patch-1.0.2.zip"}) {
    EXPECT_TRUE(std::filesystem::exists(base / "temp/downloads" / kept)) << kept;
  }
}

TEST_F(UpdateGame, UpToDateClientWritesNothingAndAnswersTheRecordAsRead) {
  server.publish_manifest(base_client, {patch1, patch2});
  write_file(base / "Game/vorn.exe", "client");
  const std::string recorded =
      local_version_file_text({"1.0.2", std::string("1.0.0"), "1700000000", true});
  write_file(base / "Game/version.json", recorded);

  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Progress> expected = {{"update", "Verificando manifest", 0, 0, 0},
                                          {"done", "Cliente atualizado", 1, 1, 100}};
  EXPECT_EQ(steps_of(run.progress_payloads()), expected);
  EXPECT_EQ(read_file(base / "Game/version.json"), recorded);
  EXPECT_EQ(
      run.reply(0).json,
      R"({"installedVersion":"1.0.2","baseVersion":"1.0.0","lastUpdateAt":"1700000000","installedByLauncher":true})");
  EXPECT_EQ(server.http().request_count("/files/base.zip"), 0u);
}

TEST_F(UpdateGame, AppliesOnlyPatchesNewerThanTheOneJustApplied) {
  const PackageRef p3 = server.publish_package("p3", "1.0.3", {{"p3.txt", "3"}});
  const PackageRef p4 = server.publish_package("p4", "1.0.4", {{"p4.txt", "4"}});
  const PackageRef p2 = server.publish_package("p2b", "1.0.2", {{"p2.txt", "2"}});
  server.publish_manifest(base_client, {p3, p2, p4});
  write_file(base / "Game/vorn.exe", "client");
  write_file(base / "Game/version.json",
             local_version_file_text({"1.0.1", std::string("1.0.0"), "1", true}));

  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  std::vector<std::string> patches;
  for (const Progress& step : steps_of(run.progress_payloads())) {
    if (step.kind == "patch")
      patches.push_back(step.message);
  }
  EXPECT_EQ(patches, (std::vector<std::string>{"Aplicando patch 1.0.3", "Aplicando patch 1.0.4"}));
  EXPECT_FALSE(std::filesystem::exists(base / "Game/p2.txt"));
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.4");
  EXPECT_EQ(read_version(base.path()).baseVersion, "1.0.0");
}

// A publisher that knows no size writes 0 or leaves it out: the steps then
// have no total, and the downloads are told the length the server announces.
TEST_F(UpdateGame, APackageOfSize0OrNoneHasNoSize) {
  for (const std::optional<std::uint64_t> size :
       {std::optional<std::uint64_t>(0), std::optional<std::uint64_t>()}) {
    SCOPED_TRACE(size ? "size 0" : "no size");
    TempDir folder;
    server.write_launcher_config(folder.path());
    PackageRef unsized_base = base_client;
    PackageRef unsized_patch = patch1;
    const std::uint64_t patch_length = *patch1.size;
    unsized_base.size = size;
    unsized_patch.size = size;
    server.publish_manifest(unsized_base, {unsized_patch});

    const InvokeRun run = run_invoke(folder.path(), {"update_game"});
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    std::vector<Progress> downloads;
    const auto steps = steps_of(run.progress_payloads(), &downloads);
    const std::vector<Progress> expected = {
        {"update", "Verificando manifest", 0, 0, 0},
        {"prepare", "Fechando cliente aberto", 0, 0, 0},
        {"base", "Baixando cliente completo", 0, 0, 0},
        {"prepare", "Fechando cliente aberto", 0, 0, 0},
        {"patch", "Aplicando patch 1.0.1", 0, 0, 0},
        {"done", "Cliente atualizado", 1, 1, 100},
    };
    EXPECT_EQ(steps, expected);
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back(),
              (Progress{"download", "Baixando patch-1.0.1", patch_length, patch_length, 100}));
    EXPECT_EQ(read_file(folder / "Game/data/common.pak"), "common 1.0.1");
    EXPECT_EQ(read_version(folder.path()).installedVersion, "1.0.1");
  }
}

TEST_F(UpdateGame, MissingExecutableReinstallsTheBaseWhateverTheRecordSays) {
  server.publish_manifest(base_client, {patch1});
  write_file(base / "Game/version.json",
             local_version_file_text({"1.0.5", std::string("1.0.0"), "1", true}));
  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const LocalVersion record = read_version(base.path());
  EXPECT_EQ(record.installedVersion, "1.0.1");
  EXPECT_EQ(record.baseVersion, "1.0.0");
  EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.1");
}

TEST_F(UpdateGame, ClientWithoutRecordGetsPatchesWithNullBaseVersion) {
  server.publish_manifest(base_client, {patch1});
  write_file(base / "Game/vorn.exe", "someone else's client");
  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::string text = read_file(base / "Game/version.json");
  EXPECT_NE(text.find("\"baseVersion\": null"), std::string::npos) << text;
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.1");
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "someone else's client");
}

TEST_F(UpdateGame, ClientWithoutRecordAndNothingToApplyAnswersAMadeUpRecord) {
  server.publish_manifest(base_client, {}, "", "1.0.9");
  write_file(base / "Game/vorn.exe", "client");
  const InvokeRun run = update();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  auto reply = parse_local_version(run.reply(0).json);
  ASSERT_TRUE(reply.has_value()) << run.reply(0).json;
  EXPECT_EQ(reply->installedVersion, "1.0.9");
  EXPECT_EQ(reply->baseVersion, "1.0.0");
  EXPECT_TRUE(reply->installedByLauncher);
  EXPECT_FALSE(std::filesystem::exists(base / "Game/version.json"));

  const InvokeRun state = run_invoke(base.path(), {"get_state"});
  EXPECT_NE(state.reply(0).json.find("\"installedVersion\":null"), std::string::npos);
}

TEST_F(UpdateGame, FailuresBeforeAndBetweenPackages) {
  // A record that does not parse stops the update before any download.
  server.publish_manifest(base_client, {patch1});
  write_file(base / "Game/version.json", "{not json");
  InvokeRun run = update();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.reply(0).json.starts_with("\"Erro JSON: ")) << run.reply(0).json;
  EXPECT_EQ(server.http().request_count("/files/base.zip"), 0u);

  // A failure in the second patch leaves the first installed and recorded.
  std::filesystem::remove(base / "Game/version.json");
  PackageRef broken = patch2;
  broken.sha256 = std::string(64, '0');
  server.publish_manifest(base_client, {patch1, broken});
  run = update();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_EQ(run.reply(0).json, "\"Hash invalido para patch-1.0.2. Esperado " +
                                   std::string(64, '0') + ", recebido " + patch2.sha256 + ".\"");
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.1");
  EXPECT_EQ(steps_of(run.progress_payloads()).back().kind, "patch");
}

// One package serves every player: a name Windows would read as a drive, a
// stream or a device is refused before anything is written, here and there
// alike, and nothing appears outside the launcher's folder; other names,
// those beyond ASCII among them, are written under their true names.
TEST_F(UpdateGame, EntryNamesAreJudgedAsWindowsReadsThem) {
  const std::vector<EntryNameCase>& cases = entry_name_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const EntryNameCase& c = cases[i];
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::filesystem::path launcher = root / "launcher";
    const PackageRef package = server.publish_package(
        "names-" + std::to_string(i), "1.0.0", {{"before.txt", "before"}, {c.name, "named"}});
    server.publish_manifest(package, {});
    server.write_launcher_config(launcher);
    place_long_named_files(launcher / "Game");
    const OutsideWatch outside(launcher);

    const InvokeRun run = run_invoke(launcher, {"update_game"});
    expect_judged(run, c, launcher, "Entrada insegura no zip: ", "before.txt");
    EXPECT_EQ(outside.appeared(), std::vector<std::string>());
    expect_long_named_files_kept(launcher / "Game");
  }
}

// Entries that Windows takes for one file are written one after the other, the
// later one last, never side by side (where Windows would refuse the second
// while the first is open). Large enough that writing one takes a while.
TEST_F(UpdateGame, EntriesWindowsTakesForOneFileAreWrittenInOrder) {
  const std::string first(24 << 20, 'f');
  const std::string second(24 << 20, 's');
  const std::vector<NamePairCase>& cases = name_pair_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const NamePairCase& c = cases[i];
    SCOPED_TRACE(c.first + " then " + c.second);
    TempDir root;
    const std::filesystem::path launcher = root / "launcher";
    const PackageRef package =
        server.publish_package("pair-" + std::to_string(i), "1.0.0",
                               ZipBuilder().file(c.first, first).file(c.second, second));
    server.publish_manifest(package, {});
    server.write_launcher_config(launcher);

    const InvokeRun run = run_invoke(launcher, {"update_game"});
    expect_later_wins(run, c, launcher / "Game", first, second);
  }
}

// A client named beyond ASCII is installed, found and started under its name,
// and once installed it is not installed again.
TEST_F(UpdateGame, AClientNamedBeyondAsciiIsFoundAndStarted) {
  const std::string client = "jogo-\xC3\xA7\xC3\xA3o.exe";
  // A program that leaves "<its own path>.args" beside itself and ends.
  const std::string program =
      invoke_tool_is_windows()
          ? read_file(windows_build_folder() / "tests/windows/record_arguments.exe")
          : "#!/bin/sh\necho \"$0\" > \"$0.args\"\n";
  const PackageRef package =
      server.publish_package("client", "1.0.0", {{client, program}, {"data/a.pak", "a"}});
  server.publish_manifest(package, {});
  LauncherConfig config = default_launcher_config();
  config.manifestUrl = server.manifest_url();
  config.gameExecutable = client;
  write_file(config_file(base.path()), launcher_config_file_text(config));

  InvokeRun run = update();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(base / "Game" / client), program);
  run = run_invoke(base.path(), {"get_state"});
  EXPECT_NE(run.reply(0).json.find("\"gameExists\":true"), std::string::npos) << run.reply(0).json;

  run = update();
  EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(server.http().request_count("/files/client.zip"), 1u);

  if (!invoke_tool_is_windows())
    std::filesystem::permissions(base / "Game" / client, std::filesystem::perms::owner_all);
  run = run_invoke(base.path(), {"play_game"});
  EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_TRUE(wait_for_file(base / "Game" / (client + ".args"), std::chrono::seconds(30)));
}

// A time limit too long to be reached is no limit: past what a clock can
// count, the requests still go out and are answered.
// A manifest of 32 MiB made of the shortest patches is over a million of them.
// Their records are held at their own size, with no room left over from
// growing the list, beside the text they were read from.
TEST_F(UpdateGame, ManifestOfAMillionTinyPatchesFitsInMemory) {
  const std::string patch = R"(["0.1","","",null,null,null])";  // older: never applied
  std::string manifest = R"({"schemaVersion":1,"gameVersion":"1.0.0","baseClient":)" +
                         ContentServer::package_json(base_client) + R"(,"patches":[)" + patch;
  std::size_t patches = 1;
  while (manifest.size() + patch.size() + 3 < std::size_t{32} * 1024 * 1024) {
    manifest += "," + patch;
    ++patches;
  }
  manifest += "]}";
  server.http().route("/game/manifest.json", HttpResponse::json(manifest));

  const InvokeRun run = update();
  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.0");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (!invoke_tool_is_windows()) {
    // What the launcher holds besides the document: its code, its threads'
    // stacks, the installation's buffers.
    constexpr std::size_t kEverythingElse = std::size_t{64} * 1024 * 1024;
    EXPECT_LT(run.peak_resident_bytes,
              patches * sizeof(PackageRef) + manifest.size() + kEverythingElse);
    EXPECT_LT(run.peak_resident_bytes, std::size_t{512} * 1024 * 1024);
  }
#endif
}

TEST_F(UpdateGame, HugeRequestTimeoutsWorkAsTheDefault) {
  server.publish_manifest(base_client, {patch1});
  server.http().route("/game/content/news.json", HttpResponse::json(R"({"items":["n"]})"));
  server.http().route("/game/content/events.json", HttpResponse::json(R"({"items":["e"]})"));
  server.http().route("/game/content/bosses.json", HttpResponse::json(R"(["b"])"));
  for (const std::uint64_t timeout_ms :
       {std::uint64_t{10'000'000'000'000}, std::uint64_t{9'223'372'036'854'775'807},
        std::uint64_t{9'223'372'036'854'775'808u}, std::uint64_t{18'446'744'073'709'551'615u}}) {
    SCOPED_TRACE(timeout_ms);
    TempDir folder;
    server.write_launcher_config(folder.path(), timeout_ms);
    const InvokeRun run = run_invoke(folder.path(), {"update_game", "get_content"});
    EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(read_file(folder / "Game/data/common.pak"), "common 1.0.1");
    EXPECT_EQ(run.reply(1).json,
              R"({"news":{"items":["n"]},"events":{"items":["e"]},"bosses":["b"]})");
  }
}

bool process_alive(pid_t pid) {
  // A killed child of ours stays a zombie until reaped; count that as gone.
  const std::string stat = "/proc/" + std::to_string(pid) + "/stat";
  std::error_code error;
  if (!std::filesystem::exists(stat, error))
    return false;
  const std::string text = read_file(stat);
  const auto state = text.find(") ");
  return state != std::string::npos && text[state + 2] != 'Z';
}

// A real program running under the client's name, with a child of its own, is
// ended with its child before the base package is laid down.
TEST_F(UpdateGame, ClosesARunningClientAndItsChildren) {
  server.publish_manifest(base_client, {});
  TempDir elsewhere;
  const auto fake_client = elsewhere / "vorn.exe";
  std::filesystem::copy_file("/bin/sh", fake_client);
  const auto child_pid_file = elsewhere / "child.pid";
  const std::string script = "sleep 300 & echo $! > '" + child_pid_file.string() + "'; wait";

  const pid_t client = fork();
  ASSERT_GE(client, 0);
  if (client == 0) {
    execl(fake_client.c_str(), "vorn.exe", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  while (!std::filesystem::exists(child_pid_file) || read_file(child_pid_file).empty()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  const pid_t grandchild = static_cast<pid_t>(std::stol(read_file(child_pid_file)));

  const InvokeRun run = update();
  int status = 0;
  waitpid(client, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status));
  EXPECT_FALSE(process_alive(grandchild));
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_NE(read_file(base / "Launcher/logs/launcher.log")
                .find("] Processos do cliente finalizados antes da atualizacao.\n"),
            std::string::npos);
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");

  // Nothing running: no log line.
  std::filesystem::remove_all(base / "Game");
  std::filesystem::remove(base / "Launcher/logs/launcher.log");
  ASSERT_EQ(update().exit_code, 0);
  EXPECT_FALSE(std::filesystem::exists(base / "Launcher/logs/launcher.log"));
}

// Answers of in-process calls, waited for by the test.
class Answers {
 public:
  class Resolver : public InvokeResolver {
   public:
    Resolver(Answers& answers, std::size_t n) : answers_(answers), n_(n) {}
    void resolve(std::string json) override { answers_.set(n_, true, std::move(json)); }
    void reject(std::string json) override { answers_.set(n_, false, std::move(json)); }

   private:
    Answers& answers_;
    std::size_t n_;
  };

  std::shared_ptr<InvokeResolver> resolver(std::size_t n) {
    return std::make_shared<Resolver>(*this, n);
  }
  std::pair<bool, std::string> wait(std::size_t n) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return answers_.count(n) > 0; });
    return answers_[n];
  }

 private:
  void set(std::size_t n, bool ok, std::string json) {
    std::lock_guard lock(mutex_);
    answers_[n] = {ok, std::move(json)};
    changed_.notify_all();
  }
  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::size_t, std::pair<bool, std::string>> answers_;
};

// One launcher process: while an update downloads, a second update and a
// repair are refused at once and get_state answers with busy true.
TEST_F(UpdateGame, SecondLongTaskIsRefusedWhileOneRuns) {
  // The base package arrives slowly, so the update is surely still running.
  const std::string zip = read_file(server.published("base.zip"));
  HttpResponse head;
  head.body = zip;
  server.http().route(
      "/files/slow.zip",
      Script().send_head(head).trickle(zip, zip.size() / 10 + 1, std::chrono::milliseconds(150)));
  PackageRef slow = base_client;
  slow.url = server.url("/files/slow.zip");
  server.publish_manifest(slow, {});

  LauncherState state(base.path());
  RecordingApp app;
  FakeProcessControl processes;
  Answers answers;
  {
    platform::TaskRuntime runtime;
    const InvokeContext context{state, app, processes, runtime};
    ASSERT_TRUE(handle_invoke(context, {"update_game", JsonValue::Object{}, answers.resolver(0)}));
    for (;;) {
      const auto progress = app.progress();
      if (!progress.empty() && progress.back().kind == "download")
        break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(handle_invoke(context, {"get_state", JsonValue::Object{}, answers.resolver(1)}));
    ASSERT_TRUE(handle_invoke(context, {"update_game", JsonValue::Object{}, answers.resolver(2)}));
    ASSERT_TRUE(handle_invoke(context, {"repair_game", JsonValue::Object{}, answers.resolver(3)}));

    const auto [state_ok, status] = answers.wait(1);
    EXPECT_TRUE(state_ok);
    EXPECT_NE(status.find("\"busy\":true"), std::string::npos) << status;
    for (std::size_t refused : {2u, 3u}) {
      EXPECT_EQ(
          answers.wait(refused),
          std::make_pair(false, std::string("\"O launcher ja esta executando uma tarefa.\"")));
    }
    const auto [update_ok, update_reply] = answers.wait(0);
    EXPECT_TRUE(update_ok) << update_reply;

    // The flag is cleared before the reply: the next request is accepted.
    ASSERT_TRUE(handle_invoke(context, {"get_state", JsonValue::Object{}, answers.resolver(4)}));
    EXPECT_NE(answers.wait(4).second.find("\"busy\":false"), std::string::npos);
  }
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");
}

// Files the player made read-only: a patch and a new client executable are
// laid over them, and the version record, written whole, stays read-only.
TEST_F(UpdateGame, ReadOnlyFilesAreReplacedAndTheRecordStaysReadOnly) {
  namespace fs = std::filesystem;
  server.publish_manifest(base_client, {});
  ASSERT_TRUE(update().reply(0).ok);
  const PackageRef client_patch = server.publish_package(
      "p1-client", "1.0.1", {{"vorn.exe", "client 1.0.1"}, {"data/common.pak", "common 1.0.1"}});
  server.publish_manifest(base_client, {client_patch});
  // No write permission at all: what Wine shows as the read-only attribute.
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const char* file : {"vorn.exe", "data/common.pak", "version.json"})
    fs::permissions(base / "Game" / file, read_only);

  const InvokeRun run = update();

  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.1");
  EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.1");
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.1");
  EXPECT_EQ(fs::status(base / "Game/version.json").permissions() & fs::perms::all, read_only);

  // Root writes over any mode, and Wine run by root over the read-only
  // attribute: the same again as the player, an ordinary user.
  const OrdinaryUserRun as_player = rerun_current_test_as_ordinary_user();
  EXPECT_TRUE(!as_player.ran || as_player.passed) << as_player.output;
}

// The client is laid down as a new file renamed over the old one, never
// rewritten in place: a launcher stopped during its copy would otherwise leave
// a cut executable that the next update takes for an installed client. A
// second name of the old file (a hard link) shows which of the two happened.
TEST_F(UpdateGame, TheClientIsReplacedByANewFileNotRewrittenInPlace) {
  namespace fs = std::filesystem;
  server.publish_manifest(base_client, {});
  ASSERT_TRUE(update().reply(0).ok);
  fs::create_hard_link(base / "Game/vorn.exe", base / "old-client");
  const PackageRef client_patch =
      server.publish_package("p1-client", "1.0.1", {{"vorn.exe", "client 1.0.1"}});
  server.publish_manifest(base_client, {client_patch});

  const InvokeRun run = update();

  ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.1");
  EXPECT_EQ(read_file(base / "old-client"), "client 1.0.0");
}

// The busy lock as a player's system may leave it. A read-only lock file, in
// a read-only folder too, still serves: a lock needs no write permission. A
// link in its place is never followed (it would make the file wherever it
// points), and the refusal names the lock file.
TEST_F(UpdateGame, TheBusyLockNeedsNoWritePermissionAndFollowsNoLink) {
  namespace fs = std::filesystem;
  server.publish_manifest(base_client, {});
  const fs::path launcher = base / "Launcher";
  const fs::path lock = launcher / "busy.lock";
  TempDir outside;
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  const struct {
    const char* label;
    std::function<void()> prepare;
    bool refused;
  } rows[] = {
      {"a read-only lock file",
       [&] {
         write_file(lock, "");
         fs::permissions(lock, read_only);
       },
       false},
      {"a read-only folder holding a read-only lock file",
       [&] {
         write_file(lock, "");
         fs::permissions(lock, read_only);
         fs::create_directories(launcher / "logs");
         fs::permissions(launcher, read_only | fs::perms::owner_exec | fs::perms::group_exec |
                                       fs::perms::others_exec);
       },
       false},
      {"a link to a missing file outside",
       [&] {
         fs::create_directories(launcher);
         fs::create_symlink(outside / "made-here", lock);
       },
       true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    fs::remove_all(base / "Game");
    row.prepare();

    const InvokeRun run = update();

    fs::permissions(launcher, fs::perms::owner_all);
    if (row.refused) {
      EXPECT_EQ(run.reply(0).json,
                json::quote(file_error_text(FileFault::LinkOpened, invoke_tool_system()) + ": " +
                            tool_path_text(lock)));
      EXPECT_FALSE(fs::exists(base / "Game/vorn.exe"));
    } else {
      EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
      EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");
    }
    EXPECT_TRUE(fs::is_empty(outside.path()));
    fs::remove_all(launcher);
  }

  // Root opens any file for writing whatever its mode: the same again as the
  // player, an ordinary user.
  const OrdinaryUserRun as_player = rerun_current_test_as_ordinary_user();
  EXPECT_TRUE(!as_player.ran || as_player.passed) << as_player.output;
}

// Content compressed by the compressors of the methods libzip cannot write
// here: xz, ZIP's LZMA (the SDK's version, the size of the properties and the
// properties, then the raw stream with its end marker) and zstd.
std::string xz_compressed(const std::string& data) {
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_easy_buffer_encode(6, LZMA_CHECK_CRC64, nullptr,
                                    reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                    reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return out;
}

std::string zip_lzma_compressed(const std::string& data) {
  lzma_options_lzma options{};
  EXPECT_EQ(lzma_lzma_preset(&options, 6), 0);
  const lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::string header = {'\x10', '\x02', '\x05', '\x00', '\0', '\0', '\0', '\0', '\0'};
  EXPECT_EQ(lzma_properties_encode(&filters[0], reinterpret_cast<std::uint8_t*>(&header[4])),
            LZMA_OK);
  std::string out(lzma_stream_buffer_bound(data.size()), '\0');
  std::size_t size = 0;
  EXPECT_EQ(lzma_raw_buffer_encode(filters, nullptr,
                                   reinterpret_cast<const std::uint8_t*>(data.data()), data.size(),
                                   reinterpret_cast<std::uint8_t*>(out.data()), &size, out.size()),
            LZMA_OK);
  out.resize(size);
  return header + out;
}

std::string zstd_compressed(const std::string& data) {
  std::string out(ZSTD_compressBound(data.size()), '\0');
  const std::size_t size = ZSTD_compress(out.data(), out.size(), data.data(), data.size(), 3);
  EXPECT_FALSE(ZSTD_isError(size));
  out.resize(size);
  return out;
}

// A package installs on every build or on none: each method a packager may
// pick, one package each, through the same table natively and under Wine.
// Debian's libzip reads stored, deflate and bzip2 entries; it is built without
// LZMA and xz, and has no zstd.
TEST_F(UpdateGame, EachCompressionMethodInstallsOnEveryBuildOrOnNone) {
  std::string client;
  for (int line = 0; client.size() < 200'000; ++line)
    client += "client line " + std::to_string(line * 7919 % 100'003) + "\n";
  const std::string unsupported =
      "\"Erro ZIP: unsupported Zip archive: Compression method not supported\"";
  const struct {
    const char* method;
    ZipBuilder package;
    bool installs;
  } rows[] = {
      {"stored", ZipBuilder().file("vorn.exe", client, ZipMethod::Store), true},
      {"deflate", ZipBuilder().file("vorn.exe", client, ZipMethod::Deflate), true},
      {"bzip2", ZipBuilder().file("vorn.exe", client, ZipMethod::Bzip2), true},
      {"LZMA", ZipBuilder().precompressed_file("vorn.exe", client, 14, zip_lzma_compressed(client)),
       false},
      {"xz", ZipBuilder().precompressed_file("vorn.exe", client, 95, xz_compressed(client)), false},
      {"zstd", ZipBuilder().precompressed_file("vorn.exe", client, 93, zstd_compressed(client)),
       false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.method);
    TempDir folder;
    server.write_launcher_config(folder.path());
    const std::string bytes = row.package.bytes();
    PackageRef package{
        "1.0.0",           server.publish_file(std::string(row.method) + ".zip", bytes),
        sha256_hex(bytes), bytes.size(),
        std::nullopt,      std::nullopt};
    server.publish_manifest(package, {});

    const InvokeRun run = run_invoke(folder.path(), {"update_game"});

    if (row.installs) {
      ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
      EXPECT_EQ(read_file(folder / "Game/vorn.exe"), client);
    } else {
      EXPECT_EQ(run.reply(0).json, unsupported);
      EXPECT_FALSE(std::filesystem::exists(folder / "Game/vorn.exe"));
    }
  }
}

// The first request for a path waits until the test opens it; later ones
// are answered at once. A launcher whose download waits there is surely
// inside its update, however slowly it started.
class HeldDownload {
 public:
  HeldDownload(ContentServer& server, const std::string& path, const std::string& body)
      : gate_(std::make_shared<Gate>()) {
    HttpResponse response;
    response.body = body;
    server.http().route(path, [gate = gate_, whole = response.serialize()](const ReceivedRequest&) {
      std::unique_lock lock(gate->mutex);
      if (!gate->arrived) {
        gate->arrived = true;
        gate->changed.notify_all();
        gate->changed.wait_for(lock, std::chrono::minutes(2), [&] { return gate->open; });
      }
      return Script().send(whole);
    });
  }
  ~HeldDownload() { open(); }

  bool wait_arrived() {
    std::unique_lock lock(gate_->mutex);
    return gate_->changed.wait_for(lock, std::chrono::minutes(2), [&] { return gate_->arrived; });
  }
  void open() {
    std::lock_guard lock(gate_->mutex);
    gate_->open = true;
    gate_->changed.notify_all();
  }

 private:
  struct Gate {
    std::mutex mutex;
    std::condition_variable changed;
    bool arrived = false;
    bool open = false;
  };
  // Shared with the server's worker, which may still wait after the test.
  std::shared_ptr<Gate> gate_;
};

// Two launchers on one folder, as when the icon is opened twice: while the
// first one's update downloads, the second one's update and repair are
// refused with the busy text and touch nothing; the first installs the client
// whole.
TEST_F(UpdateGame, ASecondLauncherOnTheSameFolderIsRefusedWhileOneUpdates) {
  HeldDownload held(server, "/files/held.zip", read_file(server.published("base.zip")));
  PackageRef package = base_client;
  package.url = server.url("/files/held.zip");
  server.publish_manifest(package, {});

  InvokeRun first;
  std::thread first_launcher([&] { first = update(); });
  const bool arrived = held.wait_arrived();
  InvokeRun second;
  if (arrived)
    second = run_invoke(base.path(), {"update_game", "repair_game"});
  held.open();
  first_launcher.join();
  ASSERT_TRUE(arrived);

  EXPECT_TRUE(first.reply(0).ok) << first.reply(0).json;
  for (std::size_t call : {0u, 1u}) {
    EXPECT_EQ(second.reply(call).json, "\"O launcher ja esta executando uma tarefa.\"");
    EXPECT_FALSE(second.reply(call).ok);
  }
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");
  EXPECT_EQ(read_file(base / "Game/data/common.pak"), "common 1.0.0");
  EXPECT_EQ(read_file(base / "Game/data/maps/map1.pak"), "map one");
  EXPECT_EQ(read_version(base.path()).installedVersion, "1.0.0");
}

// The Linux launcher and the Windows launcher under Wine on one folder, as a
// player who runs both may have: whichever starts second is refused while the
// first updates, and the first installs the client whole.
TEST_F(UpdateGame, ALinuxAndAWindowsLauncherOnOneFolderTakeTurns) {
  if (!invoke_tool_is_windows())
    GTEST_SKIP() << "no Windows build to run beside the Linux launcher (SKARNHOLD_WINDOWS_BUILD)";
  const struct {
    const char* label;
    bool linux_first;
  } rows[] = {{"the Linux launcher first", true}, {"the Windows launcher first", false}};
  int row_number = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.label);
    TempDir folder;
    server.write_launcher_config(folder.path());
    const std::string path = "/files/held-" + std::to_string(row_number++) + ".zip";
    HeldDownload held(server, path, read_file(server.published("base.zip")));
    PackageRef package = base_client;
    package.url = server.url(path);
    server.publish_manifest(package, {});

    InvokeOptions first_tool;
    first_tool.linux_tool = row.linux_first;
    InvokeOptions second_tool;
    second_tool.linux_tool = !row.linux_first;
    InvokeRun first;
    std::thread first_launcher(
        [&] { first = run_invoke(folder.path(), {"update_game"}, first_tool); });
    const bool arrived = held.wait_arrived();
    InvokeRun second;
    if (arrived)
      second = run_invoke(folder.path(), {"update_game", "repair_game"}, second_tool);
    held.open();
    first_launcher.join();
    ASSERT_TRUE(arrived);

    EXPECT_TRUE(first.reply(0).ok) << first.reply(0).json;
    for (std::size_t call : {0u, 1u})
      EXPECT_EQ(second.reply(call).json, "\"O launcher ja esta executando uma tarefa.\"");
    EXPECT_EQ(read_file(folder / "Game/vorn.exe"), "client 1.0.0");
    EXPECT_EQ(read_file(folder / "Game/data/maps/map1.pak"), "map one");
  }
}

// A launcher killed in the middle of its update holds nothing: the next
// update runs and installs the client whole.
TEST_F(UpdateGame, AKilledLauncherLeavesTheNextUpdateFree) {
  HeldDownload held(server, "/files/held.zip", read_file(server.published("base.zip")));
  PackageRef package = base_client;
  package.url = server.url("/files/held.zip");
  server.publish_manifest(package, {});

  const pid_t killed = start_invoke(base.path(), {"update_game"});
  ASSERT_GT(killed, 0);
  const bool arrived = held.wait_arrived();
  ::kill(killed, SIGKILL);
  int status = 0;
  ASSERT_EQ(waitpid(killed, &status, 0), killed);
  ASSERT_TRUE(arrived);
  held.open();

  const InvokeRun next = update();
  EXPECT_TRUE(next.reply(0).ok) << next.reply(0).json;
  EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client 1.0.0");
  EXPECT_EQ(read_file(base / "Game/data/maps/map1.pak"), "map one");
}

}  // namespace
}  // namespace launcher::test
