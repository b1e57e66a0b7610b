// repair_game end to end: launcher-invoke against a loopback content server.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <optional>

#include "base/json/writer.hpp"
#include "base/text.hpp"
#include "core/records/local_version.hpp"
#include "support/content_server.hpp"
#include "support/entry_names.hpp"
#include "support/invoke_tool.hpp"
#include "support/ordinary_user.hpp"
#include "support/os_error_texts.hpp"
#include "support/recording_app.hpp"
#include "support/temp_dir.hpp"

namespace launcher::test {
namespace {

using Progress = RecordingApp::Progress;

std::vector<Progress> progress_of(const InvokeRun& run) {
  RecordingApp app;
  for (const std::string& payload : run.progress_payloads())
    app.emit("launcher-progress", payload);
  return app.progress();
}

std::vector<Progress> of_kind(const std::vector<Progress>& all, const std::string& kind) {
  std::vector<Progress> picked;
  std::copy_if(all.begin(), all.end(), std::back_inserter(picked),
               [&](const Progress& p) { return p.kind == kind; });
  return picked;
}

struct IndexedFile {
  std::string path;
  std::string content;      // what the server publishes
  std::string sha256 = "";  // the index's digest; the content's when empty
  bool use_given_digest = false;
  // The index's size: the content's, unless this says otherwise ("null" for
  // none).
  std::string size_json = "";
};

class RepairGame : public ::testing::Test {
 protected:
  void SetUp() override {
    base_client =
        server.publish_package("base", "1.0.0", {{"vorn.exe", "client"}, {"data/a.pak", "aaa"}});
    server.write_launcher_config(base.path());
  }

  // Publishes the files and an index naming them; the manifest points at it.
  void publish_index(const std::vector<IndexedFile>& files) {
    std::string index = R"({"schemaVersion":1,"gameVersion":"1.0.2","files":[)";
    for (std::size_t i = 0; i < files.size(); ++i) {
      const IndexedFile& file = files[i];
      const std::string url = server.publish_file("repair/" + std::to_string(i), file.content);
      const std::string digest = file.use_given_digest ? file.sha256 : sha256_hex(file.content);
      index += (i ? "," : "") + std::string("{\"path\":") + json::quote(file.path) +
               ",\"sha256\":" + json::quote(digest) + ",\"size\":" +
               (file.size_json.empty() ? std::to_string(file.content.size()) : file.size_json) +
               ",\"url\":" + json::quote(url) + "}";
    }
    index += "]}";
    server.http().route("/game/repair-index.json", HttpResponse::json(index));
    server.publish_manifest(base_client, {}, server.url("/game/repair-index.json"), "1.0.2");
  }

  InvokeRun repair() { return run_invoke(base.path(), {"repair_game"}); }

  LocalVersion recorded() {
    auto record = parse_local_version(read_file(base / "Game/version.json"));
    EXPECT_TRUE(record.has_value());
    return record.has_value() ? record.value() : LocalVersion{};
  }

  ContentServer server;
  TempDir base;
  PackageRef base_client;
};

TEST_F(RepairGame, WithoutIndexReinstallsTheBaseClient) {
  server.publish_manifest(base_client, {}, "", "1.0.7");
  write_file(base / "Game/data/a.pak", "damaged");
  const InvokeRun run = repair();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.reply(0).json, "\"base-package\"");
  const auto events = progress_of(run);
  std::vector<Progress> steps;
  std::copy_if(events.begin(), events.end(), std::back_inserter(steps),
               [](const Progress& p) { return p.kind != "download"; });
  const std::vector<Progress> expected = {
      {"prepare", "Fechando cliente aberto", 0, 0, 0},
      {"repair", "Reinstalando cliente base", 0, *base_client.size, 0},
      {"done", "Reparo concluido", 1, 1, 100},
  };
  EXPECT_EQ(steps, expected);
  EXPECT_EQ(read_file(base / "Game/data/a.pak"), "aaa");
  EXPECT_EQ(recorded().installedVersion, "1.0.0");
  EXPECT_EQ(recorded().baseVersion, "1.0.0");
  EXPECT_TRUE(std::filesystem::exists(base / "temp/downloads/repair-base-client.zip"));
}

TEST_F(RepairGame, IntactFilesAreLeftAloneAndTheVersionIsStillRecorded) {
  write_file(base / "Game/a.txt", "A");
  write_file(base / "Game/b.txt", "B");
  // The index may spell its digests in capitals.
  std::string upper = sha256_hex("B");
  std::transform(upper.begin(), upper.end(), upper.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  publish_index({{"a.txt", "A"}, {"b.txt", "B", upper, true}});
  const InvokeRun run = repair();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  EXPECT_EQ(run.reply(0).json, "\"repair-index\"");
  const auto events = progress_of(run);
  const std::vector<Progress> expected = {
      {"prepare", "Fechando cliente aberto", 0, 0, 0},
      {"repair", "Carregando indice de reparo", 0, 0, 0},
      {"done", "Arquivos reparados", 1, 1, 100},
  };
  EXPECT_EQ(events, expected);
  EXPECT_EQ(recorded().installedVersion, "1.0.2");
  EXPECT_EQ(recorded().baseVersion, "1.0.0");
}

TEST_F(RepairGame, OnlyDamagedOrMissingFilesAreDownloaded) {
  std::vector<IndexedFile> files;
  for (int i = 1; i <= 10; ++i) {
    const std::string path = "data\\file" + std::to_string(i) + ".pak";
    files.push_back({path, "content " + std::to_string(i)});
    if (i != 7)
      write_file(base / ("Game/data/file" + std::to_string(i) + ".pak"), files.back().content);
  }
  write_file(base / "Game/data/file3.pak", "damaged");
  publish_index(files);
  const InvokeRun run = repair();
  ASSERT_EQ(run.exit_code, 0) << run.error_output;
  const std::vector<Progress> repairs = of_kind(progress_of(run), "repair");
  const std::vector<Progress> expected = {
      {"repair", "Carregando indice de reparo", 0, 0, 0},
      {"repair", "Reparando data\\file3.pak", 3, 10, 30},
      {"repair", "Reparando data\\file7.pak", 7, 10, 70},
  };
  EXPECT_EQ(repairs, expected);
  EXPECT_EQ(read_file(base / "Game/data/file3.pak"), "content 3");
  EXPECT_EQ(read_file(base / "Game/data/file7.pak"), "content 7");
  const auto downloads = of_kind(progress_of(run), "download");
  ASSERT_FALSE(downloads.empty());
  EXPECT_EQ(downloads.back().message, "Baixando data\\file7.pak");
}

// A publisher that knows no size writes 0 or null: the file is downloaded
// with no bound, and told the length the server announces.
TEST_F(RepairGame, AFileOfSize0OrNoneHasNoSize) {
  for (const char* size : {"0", "null"}) {
    SCOPED_TRACE(size);
    write_file(base / "Game/data/a.pak", "damaged");
    publish_index({{"data/a.pak", "aaa", "", false, size}});
    const InvokeRun run = repair();
    ASSERT_EQ(run.exit_code, 0) << run.error_output;
    EXPECT_EQ(read_file(base / "Game/data/a.pak"), "aaa");
    const auto downloads = of_kind(progress_of(run), "download");
    ASSERT_FALSE(downloads.empty());
    EXPECT_EQ(downloads.back(), (Progress{"download", "Baixando data/a.pak", 3, 3, 100}));
  }
}

TEST_F(RepairGame, DigestFailures) {
  struct Case {
    std::string name;
    IndexedFile file;
    std::string reply;
  };
  const Case cases[] = {
      {"empty expected digest", {"x.bin", "x", "", true}, "\"Hash invalido ao reparar x.bin.\""},
      {"server sends other bytes",
       {"y.bin", "y", sha256_hex("not y"), true},
       "\"Hash invalido ao reparar y.bin.\""},
  };
  for (const Case& c : cases) {
    publish_index({c.file});
    const InvokeRun run = repair();
    EXPECT_EQ(run.exit_code, 1) << c.name;
    EXPECT_EQ(run.reply(0).json, c.reply) << c.name;
    // The downloaded file stays; version.json is not written.
    EXPECT_EQ(read_file(base / "Game" / c.file.path), c.file.content) << c.name;
    EXPECT_FALSE(std::filesystem::exists(base / "Game/version.json")) << c.name;
  }
}

TEST_F(RepairGame, MissingIndexFailsAfterTheClientWasClosed) {
  server.publish_manifest(base_client, {}, server.url("/game/missing-index.json"));
  const InvokeRun run = repair();
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(run.reply(0).json.starts_with("\"Falha HTTP 404 em " +
                                            server.url("/game/missing-index.json")))
      << run.reply(0).json;
  const auto events = progress_of(run);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[1].message, "Carregando indice de reparo");
}

TEST_F(RepairGame, PathsLeavingTheGameFolderAreRefusedBeforeAnythingIsWritten) {
  // A parent part refuses the path even where it would stay inside.
  for (const std::string path :
       {"../evil.dll", "data/../../evil.dll", "C:\\evil.dll", "C:evil.dll", "\\evil.dll",
        "/tmp/evil.dll", "data\\..\\..\\evil.dll", "data/../evil.dll"}) {
    publish_index({{"good.txt", "good"}, {path, "evil"}});
    const InvokeRun run = repair();
    EXPECT_EQ(run.exit_code, 1) << path;
    EXPECT_EQ(run.reply(0).json, json::quote("Caminho invalido no indice de reparo: " + path))
        << path;
    EXPECT_FALSE(std::filesystem::exists(base / "evil.dll")) << path;
    EXPECT_FALSE(std::filesystem::exists(base.path().parent_path() / "evil.dll")) << path;
    EXPECT_FALSE(std::filesystem::exists(base / "Game/evil.dll")) << path;
    EXPECT_FALSE(std::filesystem::exists(base / "Game/version.json")) << path;
    EXPECT_FALSE(std::filesystem::exists(base / "Game/good.txt")) << path;
  }
}

// The index serves every player: a path Windows would read as a drive, a
// stream or a device is refused before any file is read or written, here and
// there alike; other paths, those beyond ASCII among them, are repaired under
// their true names.
TEST_F(RepairGame, IndexPathsAreJudgedAsWindowsReadsThem) {
  for (const EntryNameCase& c : entry_name_cases()) {
    SCOPED_TRACE(c.name);
    TempDir root;
    const std::filesystem::path launcher = root / "launcher";
    server.write_launcher_config(launcher);
    publish_index({{"good.txt", "good"}, {c.name, "named"}});
    place_long_named_files(launcher / "Game");
    const OutsideWatch outside(launcher);

    const InvokeRun run = run_invoke(launcher, {"repair_game"});
    expect_judged(run, c, launcher, "Caminho invalido no indice de reparo: ", "good.txt");
    EXPECT_EQ(outside.appeared(), std::vector<std::string>());
    expect_long_named_files_kept(launcher / "Game");
  }
}

// Tells when a file was read by a given name: opened for reading and closed
// again, as its folder reports it.
class ReadByName {
 public:
  explicit ReadByName(const std::filesystem::path& file)
      : watch_(inotify_init1(IN_CLOEXEC)), name_(file.filename().native()) {
    EXPECT_GE(inotify_add_watch(watch_, file.parent_path().c_str(), IN_CLOSE_NOWRITE), 0);
  }
  ~ReadByName() { close(watch_); }
  ReadByName(const ReadByName&) = delete;
  ReadByName& operator=(const ReadByName&) = delete;

  // Returns once the file was read, or after `bound`.
  void wait(std::chrono::milliseconds bound) {
    const auto end = std::chrono::steady_clock::now() + bound;
    while (!read_) {
      const auto left =
          std::chrono::ceil<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      pollfd ready{watch_, POLLIN, 0};
      if (left.count() <= 0 || poll(&ready, 1, static_cast<int>(left.count())) <= 0)
        return;
      alignas(inotify_event) char events[4096];
      const ssize_t got = ::read(watch_, events, sizeof events);
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        read_ = read_ || (event->len > 0 && event->name == name_);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
  }

 private:
  int watch_;
  std::string name_;
  bool read_ = false;
};

// Paths that Windows takes for one file: the later one is checked after the
// earlier was repaired, not by a digest read before (which found it intact).
TEST_F(RepairGame, PathsWindowsTakesForOneFileAreCheckedInOrder) {
  for (const NamePairCase& c : name_pair_cases()) {
    // The index is JSON text, which carries no invalid bytes.
    if (!is_valid_utf8(c.first) || !is_valid_utf8(c.second))
      continue;
    SCOPED_TRACE(c.first + " then " + c.second);
    TempDir root;
    const std::filesystem::path launcher = root / "launcher";
    server.write_launcher_config(launcher);
    publish_index({{c.first, "first"}, {c.second, "second"}});
    write_file(reached_by(launcher / "Game", c.second), "second");

    const InvokeRun run = run_invoke(launcher, {"repair_game"});
    expect_later_wins(run, c, launcher / "Game", "first", "second");
  }
}

// Two paths of the index that name one file here as well (it is given both
// names) end as on Windows, with the later content: names Windows takes for
// one file, and a file named like a folder of the later path. A digest read
// ahead of the later path is read again once the earlier was repaired.
TEST_F(RepairGame, PathsNamingOneFileEndWithTheLaterContent) {
  namespace fs = std::filesystem;
  std::vector<std::pair<std::string, std::string>> pairs = {{"Dados", "dados/a.pak"}};
  for (const NamePairCase& c : name_pair_cases()) {
    // The index is JSON text, which carries no invalid bytes.
    if (c.one_file_on_windows && is_valid_utf8(c.first) && is_valid_utf8(c.second))
      pairs.emplace_back(c.first, c.second);
  }
  // The earlier file is served once the later name was digested, so that its
  // digest is surely read before the earlier is repaired (unless a single
  // core leaves nothing to read ahead).
  std::optional<ReadByName> later_read;
  server.http().route("/files/repair/0", [&later_read](const ReceivedRequest&) {
    if (later_read)
      later_read->wait(std::chrono::seconds(5));
    HttpResponse first;
    first.body = "first";
    return Script().send(first.serialize());
  });
  for (const auto& [first, second] : pairs) {
    SCOPED_TRACE(first + " then " + second);
    TempDir root;
    const fs::path game = root / "launcher/Game";
    server.write_launcher_config(root / "launcher");
    publish_index({{first, "first"}, {second, "second"}});
    write_file(game / second, "second");
    fs::create_directories((game / first).parent_path());
    fs::create_hard_link(game / second, game / first);
    later_read.emplace(game / second);

    const InvokeRun run = run_invoke(root / "launcher", {"repair_game"});
    later_read.reset();
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(read_file(game / first), "second");
    EXPECT_EQ(read_file(game / second), "second");
  }
}

// The files are digested ahead on several cores; what is repaired, its events
// and the first failure still follow the index order, also for a file that the
// index lists again (once as it was, once spelt with a backslash) after it was
// repaired.
TEST_F(RepairGame, ManyFilesKeepTheIndexOrder) {
  constexpr int kFiles = 60;
  auto path_at = [](int position) {
    if (position == 12)
      return std::string("d/f5.pak");
    if (position == 31)
      return std::string("d\\f23.pak");
    return "d/f" + std::to_string(position) + ".pak";
  };
  auto content_at = [](int position) {
    const int file = position == 12 ? 5 : position == 31 ? 23 : position;
    return "content " + std::to_string(file) +
           std::string(static_cast<std::size_t>(file) * 997, '.');
  };
  struct Case {
    const char* label;
    std::vector<int> damaged;
    std::vector<int> missing;
    int unreadable = 0;  // a folder stands where this position's file should be
    std::vector<int> repaired;
    std::string reply;
  };
  const Case cases[] = {
      {"damaged and missing files", {5, 23, 44}, {60}, 0, {5, 23, 44, 60}, "\"repair-index\""},
      {"an unreadable file ends the repair before later damage",
       {5, 50},
       {},
       40,
       {5},
       json::quote(file_error_text(FileFault::FolderReadAsFile, invoke_tool_system()))},
      {"all intact", {}, {}, 0, {}, "\"repair-index\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(base / "Game");
    std::vector<IndexedFile> files;
    for (int position = 1; position <= kFiles; ++position)
      files.push_back({path_at(position), content_at(position)});
    for (int position = 1; position <= kFiles; ++position) {
      const std::filesystem::path target =
          base / "Game" / ("d/f" + std::to_string(position) + ".pak");
      if (std::count(c.missing.begin(), c.missing.end(), position) || position == 12 ||
          position == 31)
        continue;
      if (position == c.unreadable)
        std::filesystem::create_directories(target);
      else if (std::count(c.damaged.begin(), c.damaged.end(), position))
        write_file(target, "damaged");
      else
        write_file(target, content_at(position));
    }
    publish_index(files);

    const InvokeRun run = repair();
    EXPECT_EQ(run.reply(0).json, c.reply);
    std::vector<Progress> expected = {{"repair", "Carregando indice de reparo", 0, 0, 0}};
    for (int position : c.repaired) {
      expected.push_back({"repair", "Reparando " + path_at(position),
                          static_cast<std::uint64_t>(position), kFiles,
                          static_cast<std::uint64_t>(position * 100 / kFiles)});
    }
    EXPECT_EQ(of_kind(progress_of(run), "repair"), expected);
    for (int position : c.damaged) {
      const bool reached = std::count(c.repaired.begin(), c.repaired.end(), position) > 0;
      EXPECT_EQ(read_file(base / "Game" / ("d/f" + std::to_string(position) + ".pak")),
                reached ? content_at(position) : "damaged")
          << position;
    }
  }
}

// An index of 32 MiB made of the shortest entries is nearly two million files:
// it is read whole and checked from its first file without running out of
// memory (the first file's download then fails: it has no address).
TEST_F(RepairGame, IndexOfMillionsOfTinyEntriesFitsInMemory) {
  const std::string entry = R"(["a","",null,""])";
  std::string index = R"({"schemaVersion":1,"gameVersion":"1.0.2","files":[)" + entry;
  std::uint64_t entries = 1;
  while (index.size() + entry.size() + 3 < std::size_t{32} * 1024 * 1024) {
    index += "," + entry;
    ++entries;
  }
  index += "]}";
  server.http().route("/game/repair-index.json", HttpResponse::json(index));
  server.publish_manifest(base_client, {}, server.url("/game/repair-index.json"), "1.0.2");

  const InvokeRun run = repair();
  ASSERT_TRUE(run.reply(0).answered);
  EXPECT_FALSE(run.reply(0).ok);
  EXPECT_EQ(run.reply(0).json.find("Memoria insuficiente"), std::string::npos) << run.reply(0).json;
  const std::vector<Progress> expected = {{"repair", "Carregando indice de reparo", 0, 0, 0},
                                          {"repair", "Reparando a", 1, entries, 0}};
  EXPECT_EQ(of_kind(progress_of(run), "repair"), expected);
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  if (!invoke_tool_is_windows()) {
    EXPECT_LT(run.peak_resident_bytes, std::size_t{512} * 1024 * 1024);
  }
#endif
}

// Files the player made read-only are repaired by either road: downloaded
// over by the index, laid over by the base package. The version record,
// written whole, stays read-only.
TEST_F(RepairGame, ReadOnlyFilesAreRepairedAndTheRecordStaysReadOnly) {
  namespace fs = std::filesystem;
  // No write permission at all: what Wine shows as the read-only attribute.
  const fs::perms read_only =
      fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read;
  for (const bool indexed : {true, false}) {
    SCOPED_TRACE(indexed ? "repair index" : "base package");
    fs::remove_all(base / "Game");
    if (indexed)
      publish_index({{"vorn.exe", "client"}, {"data/a.pak", "aaa"}});
    else
      server.publish_manifest(base_client, {}, "", "1.0.2");
    ASSERT_TRUE(repair().reply(0).ok);
    for (const char* file : {"vorn.exe", "data/a.pak", "version.json"}) {
      write_file(base / "Game" / file, "damaged");
      fs::permissions(base / "Game" / file, read_only);
    }

    const InvokeRun run = repair();

    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_EQ(read_file(base / "Game/vorn.exe"), "client");
    EXPECT_EQ(read_file(base / "Game/data/a.pak"), "aaa");
    EXPECT_EQ(recorded().baseVersion, "1.0.0");
    EXPECT_EQ(fs::status(base / "Game/version.json").permissions() & fs::perms::all, read_only);
  }

  // Root writes over any mode, and Wine run by root over the read-only
  // attribute: the same again as the player, an ordinary user.
  const OrdinaryUserRun as_player = rerun_current_test_as_ordinary_user();
  EXPECT_TRUE(!as_player.ran || as_player.passed) << as_player.output;
}

}  // namespace
}  // namespace launcher::test
