// What a hostile content server can make a command cost: documents and
// packages shaped to take memory (paths tens of thousands of folders deep,
// lists of the shortest records) or disk (a body without end), each answered
// with its refusal or its result while the tool runs within 512 MiB.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "base/json/writer.hpp"
#include "platform/start_thread.hpp"
#include "support/content_server.hpp"
#include "support/invoke_tool.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

constexpr std::size_t kCommandMemory = std::size_t{512} * 1024 * 1024;
constexpr std::size_t kDocumentBytes = std::size_t{32} * 1024 * 1024;

// "a/a/.../a": parts names, one path.
std::string deep_path(std::size_t parts) {
  std::string path;
  for (std::size_t i = 0; i < parts; ++i)
    path += i == 0 ? "a" : "/a";
  return path;
}

// A huge name as the refusal shows it: its first 192 and last 64 bytes.
std::string cut(const std::string& name) {
  return name.substr(0, 192) + "[...]" + name.substr(name.size() - 64);
}

// A list of one element repeated up to (nearly) 32 MiB of text in all.
std::string document_of(const std::string& before, const std::string& element,
                        const std::string& after) {
  std::string text = before + element;
  while (text.size() + element.size() + 1 + after.size() < kDocumentBytes)
    text += "," + element;
  return text + after;
}

// A head announcing ten gigabytes, then a body trickled well past the size
// the documents give, then no end: only a download that stops at the size
// answers before the launcher's own wait for more runs out.
Script endless_body() {
  HttpResponse head;
  head.headers.emplace_back("Content-Length", "10000000000");
  return Script().send_head(head).trickle(std::string(64 * 1024, 'x'), 1024, 5ms).pause(60s);
}

// What a file holds, or "(none)": a check that finds nothing goes on to the
// next case.
std::string content_of(const fs::path& file) {
  return fs::is_regular_file(file) ? read_file(file) : "(none)";
}

std::string index_entry(const std::string& path, const std::string& content,
                        const std::string& url) {
  return "{\"path\":" + json::quote(path) + ",\"sha256\":" + json::quote(sha256_hex(content)) +
         ",\"size\":" + std::to_string(content.size()) + ",\"url\":" + json::quote(url) + "}";
}

// Removes a tree thousands of folders deep. The fixture's own removal names
// each entry by its whole path, which costs the kernel a walk through every
// folder above it (minutes for such a tree); rm goes from folder to folder.
void remove_deep_tree(const fs::path& root) {
  const std::string command = "rm -rf '" + root.string() + "'";
  EXPECT_EQ(std::system(command.c_str()), 0);
}

struct Case {
  const char* name;
  const char* command;
  // Publishes the server's answers; gives the refusal expected (as a JSON
  // text), nothing when the command is to succeed.
  std::function<std::optional<std::string>(ContentServer&, const fs::path& base)> publish;
  // What else must hold afterwards.
  std::function<void(const fs::path& base)> check = [](const fs::path&) {};
  // Whether the Windows tool and the sanitizers' builds run it too. Wine
  // makes each folder of a deep path through its own layer, so 45,000 folders
  // 1,900 deep take it longer than a test may run, and the sanitizers, which
  // measure no memory, take several times as long; the same limits are
  // refused by the rows before it.
  bool everywhere = true;
  // What the answer may take at its peak, when the case needs less than a
  // command's memory to show a cost that grows past any bound.
  std::size_t memory = kCommandMemory;
  // The most files the Linux tool may have open at once, none when 0.
  std::size_t open_files = 0;
};

// The names in folder that begin with prefix.
std::size_t names_starting(const fs::path& folder, const std::string& prefix) {
  std::size_t count = 0;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder))
    count += entry.path().filename().string().starts_with(prefix) ? 1 : 0;
  return count;
}

class HostileAnswers : public ::testing::Test {};

TEST_F(HostileAnswers, EachIsAnsweredWithinTheMemoryOfACommand) {
  const auto with_index = [](ContentServer& server, const std::string& index) {
    const PackageRef base_client = server.publish_package("base", "1.0.0", {{"vorn.exe", "c"}});
    server.http().route("/game/repair-index.json", HttpResponse::json(index));
    server.publish_manifest(base_client, {}, server.url("/game/repair-index.json"), "1.0.2");
  };
  const std::string too_deep = deep_path(100'000);
  // A ZIP name holds at most 65,535 bytes.
  const std::string too_deep_entry = deep_path(30'000) + ".bin";
  // 1,900 folders below the target fit the system's limit, in a chain of its
  // own for each entry. A key or a path object per folder costs the square of
  // the depth, about 5 MiB a chain, where the answer needs under 50 MiB in
  // all: 24 chains pass 96 MiB, as 110 would pass 512 MiB. Fewer chains keep
  // the test short: making each folder walks the kernel through every folder
  // above it.
  const auto chain = [](int i) { return "c" + std::to_string(i) + "/" + deep_path(1'899) + "/f"; };
  constexpr int kChains = 24;
  constexpr std::size_t kDeepTreeMemory = std::size_t{96} * 1024 * 1024;
  constexpr std::size_t kFewOpenFiles = 64;

  const Case cases[] = {
      {"an index path past every limit", "repair_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         with_index(server, "{\"schemaVersion\":1,\"gameVersion\":\"1.0.2\",\"files\":[" +
                                index_entry(too_deep, "x", server.url("/files/none")) + "]}");
         return json::quote("Caminho invalido no indice de reparo: " + cut(too_deep));
       },
       [](const fs::path& base) { EXPECT_FALSE(fs::exists(base / "Game/a")); }},
      {"an index of the shortest entries", "repair_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         with_index(server, document_of(R"({"schemaVersion":1,"gameVersion":"1.0.2","files":[)",
                                        R"(["","",0,""])", "]}"));
         return json::quote("Caminho invalido no indice de reparo: ");
       }},
      {"a manifest of the shortest patches", "update_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         server.http().route(
             "/game/manifest.json",
             HttpResponse::json(document_of(
                 R"({"schemaVersion":1,"gameVersion":"1.0.0","baseClient":["1.0.0","","",0,"",""],"patches":[)",
                 R"(["","","",0,"",""])", "]}")));
         return json::quote("Pacote invalido: base-client");
       }},
      {"a package entry past every limit", "update_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         server.publish_manifest(
             server.publish_package("base", "1.0.0", {{"vorn.exe", "c"}, {too_deep_entry, "x"}}),
             {});
         return json::quote("Entrada insegura no zip: " + cut(too_deep_entry));
       },
       [](const fs::path& base) { EXPECT_FALSE(fs::exists(base / "Game/vorn.exe")); }},
      {"a package of deep entries", "update_game",
       [&](ContentServer& server, const fs::path& base) -> std::optional<std::string> {
         // A game folder already there: the tree is copied into it, not moved.
         write_file(base / "Game/screenshots/shot.png", "player's");
         FileTree files = {{"vorn.exe", "c"}};
         for (int i = 0; i < kChains; ++i)
           files[chain(i)] = "entry " + std::to_string(i);
         server.publish_manifest(server.publish_package("base", "1.0.0", files), {});
         return std::nullopt;
       },
       [&](const fs::path& base) {
         EXPECT_EQ(content_of(base / "Game" / chain(kChains - 1)),
                   "entry " + std::to_string(kChains - 1));
         remove_deep_tree(base / "Game");
       },
       false, kDeepTreeMemory},
      {"a package without end", "update_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         server.http().route("/files/endless.zip", endless_body());
         server.publish_manifest({"1.0.0", server.url("/files/endless.zip"), sha256_hex(""), 339,
                                  std::nullopt, std::nullopt},
                                 {});
         return json::quote(
             "Falha durante o download de base-client. Recebido 339 de 339 bytes. Erro: resposta "
             "maior que o tamanho esperado de 339 bytes");
       },
       [](const fs::path& base) {
         EXPECT_EQ(content_of(base / "temp/downloads/base-client.zip"), std::string(339, 'x'));
       }},
      {"a repaired file without end", "repair_game",
       [&](ContentServer& server, const fs::path&) -> std::optional<std::string> {
         server.http().route("/files/endless", endless_body());
         with_index(server, "{\"schemaVersion\":1,\"gameVersion\":\"1.0.2\",\"files\":[" +
                                index_entry("data/small.pak", "abc", server.url("/files/endless")) +
                                "]}");
         return json::quote(
             "Falha durante o download de data/small.pak. Recebido 3 de 3 bytes. Erro: resposta "
             "maior que o tamanho esperado de 3 bytes");
       },
       [](const fs::path& base) { EXPECT_EQ(content_of(base / "Game/data/small.pak"), "xxx"); }},
      // Killed launchers leave their claims: however many there are, the
      // sweep takes them one by one, within the files a process may open.
      {"more stale claims than the tool may open files", "update_game",
       [&](ContentServer& server, const fs::path& base) -> std::optional<std::string> {
         server.publish_manifest(server.publish_package("base", "1.0.0", {{"vorn.exe", "c"}}), {});
         for (std::size_t i = 0; i < 4 * kFewOpenFiles; ++i) {
           const std::string mark = "999999-" + std::to_string(i);
           write_file(base / ("temp/writing-" + mark), "");
           write_file(base / ("Game/.version.json.tmp-" + mark), "left");
         }
         return std::nullopt;
       },
       [](const fs::path& base) {
         EXPECT_EQ(names_starting(base / "temp", "writing-"), 0u);
         EXPECT_EQ(names_starting(base / "Game", ".version.json.tmp-"), 0u);
       },
       true, kCommandMemory, kFewOpenFiles},
  };

  // The limit is the kernel's on the address space, which counts what is
  // reserved as well as what is touched. The sanitizers reserve terabytes of
  // shadow memory and Wine its whole Windows address space, so there the
  // answers are checked and, under Wine, the peak the process touched.
  bool limited = !invoke_tool_is_windows();
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  limited = false;
  constexpr bool kSanitized = true;
#else
  constexpr bool kSanitized = false;
#endif
  for (const Case& c : cases) {
    if ((invoke_tool_is_windows() || kSanitized) && !c.everywhere)
      continue;
    SCOPED_TRACE(c.name);
    ContentServer server;
    TempDir base;
    server.write_launcher_config(base.path());
    const std::optional<std::string> refusal = c.publish(server, base.path());
    InvokeOptions options;
    if (limited) {
      // glibc maps 64 MiB of address space for each thread's own heap, used
      // or not: a reservation of the C library, not memory the answer costs.
      options.env.emplace_back("MALLOC_ARENA_MAX", "2");
      options.address_space_limit = kCommandMemory;
    }
    if (!invoke_tool_is_windows())
      options.open_file_limit = c.open_files;
    const InvokeRun run = run_invoke(base.path(), {c.command}, options);
    if (refusal)
      EXPECT_EQ(run.reply(0).json, *refusal);
    else
      EXPECT_TRUE(run.reply(0).ok) << run.reply(0).json;
    c.check(base.path());
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    EXPECT_LT(run.peak_resident_bytes, c.memory);
#endif
  }
}

}  // namespace
}  // namespace launcher::test

namespace launcher::test {
namespace {

// The many-entries row: a package of 200,000 empty files, whose directory
// alone is tens of megabytes once read. It is read once and shared by the
// unpacking's workers, so the peak stays within 256 MiB, and more cores (the
// launcher starts a worker per core) add no more than half the peak on two.
TEST_F(HostileAnswers, APackageOfManyEntriesCostsTheSameOnAnyNumberOfCores) {
  constexpr std::size_t kEntries = 200'000;
  [[maybe_unused]] constexpr std::size_t kManyEntriesMemory = std::size_t{256} * 1024 * 1024;
  const std::size_t all = platform::usable_cores();
  if (all < 2)
    GTEST_SKIP() << "one core: no workers to compare";
  ZipBuilder package;
  for (std::size_t i = 0; i < kEntries; ++i)
    package.file("d" + std::to_string(i % 100) + "/f" + std::to_string(i), "", ZipMethod::Store);
  ContentServer server;
  const PackageRef base_client = server.publish_package("base", "1.0.0", package);

  std::map<std::size_t, std::size_t> peaks;  // by cores
  for (const std::size_t cores : {std::size_t{2}, std::size_t{4}, all}) {
    if (cores > all || peaks.contains(cores))
      continue;
    SCOPED_TRACE(cores);
    TempDir base;
    server.write_launcher_config(base.path());
    server.publish_manifest(base_client, {});
    InvokeOptions options;
    options.cores = cores;
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    if (!invoke_tool_is_windows()) {
      options.env.emplace_back("MALLOC_ARENA_MAX", "2");
      options.address_space_limit = kCommandMemory;
    }
#endif
    const InvokeRun run = run_invoke(base.path(), {"update_game"}, options);
    ASSERT_TRUE(run.reply(0).ok) << run.reply(0).json;
    EXPECT_TRUE(fs::is_regular_file(base / "Game/d99/f199999"));
    peaks[cores] = run.peak_resident_bytes;
  }
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  for (const auto& [cores, peak] : peaks) {
    SCOPED_TRACE(cores);
    EXPECT_LT(peak, kManyEntriesMemory);
    EXPECT_LE(peak * 2, peaks.at(2) * 3);
  }
#endif
}

}  // namespace
}  // namespace launcher::test
