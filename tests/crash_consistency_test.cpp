// Players kill the launcher in the middle of updates. Whatever moment the
// process dies at, "version.json" reads as a whole record the whole time, and
// the next update ends with the right files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/config.hpp"
#include "core/paths.hpp"
#include "core/records/local_version.hpp"
#include "install/leftovers.hpp"
#include "platform/file_ops.hpp"
#include "support/content_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"

extern char** environ;

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

std::string noise(std::size_t size, std::mt19937& random) {
  std::string bytes(size, '\0');
  for (char& byte : bytes)
    byte = static_cast<char>(random() & 0xff);
  return bytes;
}

std::optional<std::string> read_if_present(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return std::nullopt;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every regular file under root with the digest of its content (digests keep
// a failure's report short). A temporary file that a killed writer left is
// among them until the next update removes it.
std::map<std::string, std::string> files_under(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file())
      files[entry.path().lexically_relative(root).generic_string()] =
          sha256_hex(read_file(entry.path()));
  }
  return files;
}

// launcher-invoke running update_game, its output thrown away.
class UpdateProcess {
 public:
  explicit UpdateProcess(const fs::path& base) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    const std::string program = LAUNCHER_INVOKE_PATH;
    const std::string base_text = base.string();
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>("--base"),
                               const_cast<char*>(base_text.c_str()),
                               const_cast<char*>("update_game"), nullptr};
    const int failed = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
      throw std::runtime_error("cannot start launcher-invoke");
  }
  ~UpdateProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      reap();
    }
  }

  // The exit status once it has ended, nothing while it runs.
  std::optional<int> poll() {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_)
      return std::nullopt;
    pid_ = -1;
    return status;
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    reap();
  }

 private:
  void reap() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
  }
  pid_t pid_ = -1;
};

class CrashConsistency : public ::testing::Test {
 protected:
  void SetUp() override {
    std::mt19937 random(1234);
    // Several small packages, so that the steps of an update (fetch,
    // download, unpack, copy, record) each take a share of its time.
    FileTree base = {{"vorn.exe", "client 1.0.0"}};
    for (int i = 0; i < 8; ++i)
      base["data/pack" + std::to_string(i) + ".pak"] = noise(24 * 1024, random);
    base_client_ = server_.publish_package("base", "1.0.0", base);
    for (const auto& [path, content] : base)
      expected_[path] = sha256_hex(content);
    for (int n = 1; n <= 4; ++n) {
      const std::string version = "1.0." + std::to_string(n);
      FileTree patch = {{"vorn.exe", "client " + version},
                        {"data/pack" + std::to_string(n) + ".pak", noise(16 * 1024, random)},
                        {"data/new" + std::to_string(n) + ".pak", noise(8 * 1024, random)}};
      patches_.push_back(server_.publish_package("p" + std::to_string(n), version, patch));
      for (const auto& [path, content] : patch)
        expected_[path] = sha256_hex(content);
    }
    server_.publish_manifest(base_client_, patches_);
  }

  // Starts an update and reads "version.json" over and over until the process
  // ends or the kill time comes; gives how long it ran.
  Clock::duration run_and_watch(const fs::path& base, std::optional<Clock::duration> kill_after) {
    UpdateProcess update(base);
    const Clock::time_point start = Clock::now();
    for (;;) {
      if (const auto text = read_if_present(base / "Game/version.json")) {
        const auto record = parse_local_version(*text);
        EXPECT_TRUE(record.has_value()) << "version.json read as: " << *text << "\n"
                                        << (record.has_value() ? "" : record.error().text());
        if (!record.has_value())
          break;
      }
      if (kill_after && Clock::now() - start >= *kill_after) {
        update.kill();
        break;
      }
      if (const auto status = update.poll()) {
        EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
        break;
      }
    }
    return Clock::now() - start;
  }

  void expect_updated(const fs::path& base) {
    std::map<std::string, std::string> files = files_under(base / "Game");
    const auto record = parse_local_version(read_file(base / "Game/version.json"));
    ASSERT_TRUE(record.has_value()) << read_file(base / "Game/version.json");
    EXPECT_EQ(record.value().installedVersion, "1.0.4");
    // Null when the client was there before any record was: the next update
    // then takes it as installed from elsewhere.
    EXPECT_TRUE(record.value().baseVersion == std::optional<std::string>("1.0.0") ||
                !record.value().baseVersion.has_value());
    files.erase("version.json");
    EXPECT_EQ(files, expected_);
    // Nothing of the killed run's work is left either.
    EXPECT_TRUE(fs::is_empty(base / "temp/extract"));
    EXPECT_FALSE(fs::exists(base / "temp/held-client"));
    for (const auto& entry : fs::directory_iterator(base / "temp"))
      EXPECT_FALSE(entry.path().filename().string().starts_with("writing-")) << entry.path();
  }

  ContentServer server_;
  PackageRef base_client_;
  std::vector<PackageRef> patches_;
  std::map<std::string, std::string> expected_;  // path -> digest
};

TEST_F(CrashConsistency, AnUpdateKilledAtAnyMomentIsFinishedByTheNextOne) {
  // An update that runs to its end sets the time scale of the kills.
  Clock::duration whole;
  {
    TempDir base;
    server_.write_launcher_config(base.path());
    whole = run_and_watch(base.path(), std::nullopt);
    expect_updated(base.path());
  }

  std::mt19937 random(20240611);
  std::uniform_int_distribution<long> moment(
      0, std::chrono::duration_cast<std::chrono::microseconds>(whole).count());
  for (int run = 0; run < 20; ++run) {
    const std::chrono::microseconds kill_after(moment(random));
    SCOPED_TRACE("run " + std::to_string(run) + ", killed after " +
                 std::to_string(kill_after.count()) + " us");
    TempDir base;
    server_.write_launcher_config(base.path());
    run_and_watch(base.path(), kill_after);

    const InvokeRun next = run_invoke(base.path(), {"update_game"});
    EXPECT_EQ(next.exit_code, 0) << next.reply(0).json << "\n" << next.error_output;
    expect_updated(base.path());
  }
}

// The kill above lands anywhere; here the copy of the full client is made to
// stop half-way on purpose, by a folder standing where one of its files goes.
TEST_F(CrashConsistency, AClientCopiedHalfWayIsNotTakenForInstalled) {
  TempDir base;
  server_.write_launcher_config(base.path());
  fs::create_directories(base / "Game/data/pack3.pak/obstacle");

  const InvokeRun stopped = run_invoke(base.path(), {"update_game"});
  EXPECT_EQ(stopped.exit_code, 1);
  EXPECT_TRUE(stopped.reply(0).json.starts_with("\"Erro de arquivo: ")) << stopped.reply(0).json;
  EXPECT_FALSE(fs::exists(base / "Game/vorn.exe"));
  EXPECT_FALSE(fs::exists(base / "Game/version.json"));

  fs::remove_all(base / "Game/data/pack3.pak");
  const InvokeRun next = run_invoke(base.path(), {"update_game"});
  EXPECT_EQ(next.exit_code, 0) << next.reply(0).json;
  expect_updated(base.path());
}

// A process of its own writing a file whole, held half-way through its
// content until it is let go or killed.
class HalfWayWriter {
 public:
  HalfWayWriter(const fs::path& target, const fs::path& claims) {
    int halfway[2];
    int go[2];
    if (::pipe(halfway) != 0 || ::pipe(go) != 0)
      throw std::runtime_error("no pipe");
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(halfway[0]);
      ::close(go[1]);
      const auto content = [&](const platform::ContentPiece& write) -> Result<void> {
        TRY(write("new "));
        char byte = 0;
        if (::write(halfway[1], "h", 1) != 1 || ::read(go[0], &byte, 1) != 1)
          ::_exit(2);
        return write("content");
      };
      ::_exit(platform::replace_file_streamed(target, content, claims).has_value() ? 0 : 1);
    }
    ::close(halfway[1]);
    ::close(go[0]);
    go_ = go[1];
    char byte = 0;
    if (::read(halfway[0], &byte, 1) != 1)
      throw std::runtime_error("the writer did not get half-way");
    ::close(halfway[0]);
  }
  ~HalfWayWriter() {
    if (pid_ > 0)
      kill();
    ::close(go_);
  }
  void kill() {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }
  // Lets the write end; gives the writer's exit status.
  int finish() {
    if (::write(go_, "g", 1) != 1)
      return -1;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return status;
  }

 private:
  pid_t pid_ = -1;
  int go_ = -1;
};

std::set<std::string> names_in(const fs::path& folder) {
  std::set<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.insert(entry.path().filename().string());
  return names;
}

// The system lets go of a killed writer's claim: the sweep takes what it left,
// and leaves the file of a writer still at work, whose write then ends whole.
TEST(KilledWriters, TheSweepTakesAKilledWritersFileAndLeavesALiveOnes) {
  TempDir base;
  const LauncherConfig config = default_launcher_config();
  ASSERT_TRUE(ensure_dirs(base.path(), config).has_value());
  write_file(base / "Game/version.json", "old");
  const std::set<std::string> temp_before = names_in(base / "temp");

  HalfWayWriter killed(base / "Game/version.json", claims_dir(base.path()));
  killed.kill();
  const std::set<std::string> left = names_in(base / "Game");
  ASSERT_EQ(left.size(), 2u);
  HalfWayWriter live(base / "Game/version.json", claims_dir(base.path()));
  const std::set<std::string> with_live = names_in(base / "Game");
  ASSERT_EQ(with_live.size(), 3u);
  const std::set<std::string> claims_with_live = names_in(base / "temp");
  ASSERT_EQ(claims_with_live.size(), temp_before.size() + 2);

  const Result<void> swept = remove_leftovers(base.path(), config);
  ASSERT_TRUE(swept.has_value()) << swept.error().text();
  std::set<std::string> expected = with_live;
  for (const std::string& name : left) {
    if (name != "version.json")
      expected.erase(name);
  }
  EXPECT_EQ(names_in(base / "Game"), expected);
  EXPECT_EQ(names_in(base / "temp").size(), temp_before.size() + 1);

  EXPECT_EQ(live.finish(), 0);
  EXPECT_EQ(read_file(base / "Game/version.json"), "new content");
  EXPECT_EQ(names_in(base / "Game"), std::set<std::string>{"version.json"});
  EXPECT_EQ(names_in(base / "temp"), temp_before);
}

}  // namespace
}  // namespace launcher::test
