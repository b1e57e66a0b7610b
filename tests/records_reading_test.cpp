// Reading the launcher's records from documents: member kinds, both forms,
// integer ranges, the order of checks and the exact fault texts with positions.
#include <gtest/gtest.h>

#include <string>

#include "core/records/game_manifest.hpp"
#include "core/records/launcher_config.hpp"
#include "core/records/local_version.hpp"
#include "core/records/repair_index.hpp"

namespace launcher {
namespace {

template <typename T>
std::string outcome(const Result<T, JsonError>& result) {
  return result ? std::string("ok") : result.error().text();
}

struct Case {
  std::string text;
  std::string outcome;
};

// A well-formed package, for documents that need one.
const std::string kPackage = R"({"version":"1.0.0","url":"https://h/b.zip","sha256":"ab"})";

std::string manifest_with(const std::string& members) {
  return R"({"schemaVersion":1,"gameVersion":"1.0.2","baseClient":)" + kPackage + members + "}";
}

TEST(LocalVersionReading, FaultsTellTheFirstProblemAndWhereItWasNoticed) {
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {"  \n", "EOF while parsing a value at line 2 column 0"},
      {"\xEF\xBB\xBF{}", "expected value at line 1 column 1"},
      {"{}", "missing field `installedVersion` at line 1 column 2"},
      // Only the first missing member, in declaration order.
      {R"({"installedVersion":"1"})", "missing field `lastUpdateAt` at line 1 column 24"},
      {"{\n  \"lastUpdateAt\": \"1\",\n  \"installedVersion\": \"1\"\n}",
       "missing field `installedByLauncher` at line 4 column 1"},
      // Names are matched byte for byte, letter case included.
      {R"({"InstalledVersion":"1","lastUpdateAt":"1","installedByLauncher":true})",
       "missing field `installedVersion` at line 1 column 70"},
      {R"({"installedVersion":"1","installedVersion":"1","lastUpdateAt":"1"})",
       "duplicate field `installedVersion` at line 1 column 42"},
      {R"({"baseVersion":null,"baseVersion":"1"})",
       "duplicate field `baseVersion` at line 1 column 33"},
      {R"({"installedVersion":"1","lastUpdateAt":17,"installedByLauncher":true})",
       "invalid type: integer `17`, expected a string at line 1 column 41"},
      {R"({"installedVersion":"1","lastUpdateAt":"1","installedByLauncher":"yes"})",
       "invalid type: string \"yes\", expected a boolean at line 1 column 70"},
      {R"({"installedVersion":["1"]})",
       "invalid type: sequence, expected a string at line 1 column 21"},
      {R"({"installedVersion":null})", "invalid type: null, expected a string at line 1 column 24"},
      {R"("1.0.2")",
       "invalid type: string \"1.0.2\", expected struct LocalVersion at line 1 column 7"},
      {"5", "invalid type: integer `5`, expected struct LocalVersion at line 1 column 1"},
      {"[]", "invalid length 0, expected struct LocalVersion with 4 elements at line 1 column 2"},
      {R"(["1",null,"2"])",
       "invalid length 3, expected struct LocalVersion with 4 elements at line 1 column 14"},
      {R"(["1",null,"2",true,false])", "trailing characters at line 1 column 20"},
      {R"(["1",null,"2",true,])", "trailing comma at line 1 column 20"},
      {R"(["1",null,"2",true)", "EOF while parsing a list at line 1 column 18"},
      {R"({"installedVersion":"1","lastUpdateAt":"1","installedByLauncher":true} {})",
       "trailing characters at line 1 column 72"},
      {R"({"installedVersion":"1","lastUpdateAt":"1","installedByLauncher":true,})",
       "trailing comma at line 1 column 71"},
      {R"({"installedVersion":"1" "lastUpdateAt":"1"})", "expected `,` or `}` at line 1 column 25"},
      {R"({"installedVersion" "1"})", "expected `:` at line 1 column 21"},
      {R"({installedVersion:"1"})", "key must be a string at line 1 column 2"},
      {R"({"installedVersion":"1")", "EOF while parsing an object at line 1 column 23"},
      {R"({"installedVersion":"1)", "EOF while parsing a string at line 1 column 22"},
      {R"({"installedVersion":"1","lastUpdateAt":"1","installedByLauncher":tru})",
       "expected ident at line 1 column 69"},
      {R"({"installedVersion":"\q"})", "invalid escape at line 1 column 23"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_local_version(c.text)), c.outcome) << "text: " << c.text;
  }
}

TEST(LocalVersionReading, ObjectAndArrayFormsGiveTheSameRecord) {
  const LocalVersion expected{"1.0.2", "1.0.0", "1700000000", false};
  const std::string texts[] = {
      R"({"installedVersion":"1.0.2","baseVersion":"1.0.0","lastUpdateAt":"1700000000","installedByLauncher":false})",
      R"( [ "1.0.2" , "1.0.0" , "1700000000" , false ] )",
      R"({"note":{"a":[1,2,{"b":null}]},"installedByLauncher":false,"lastUpdateAt":"1700000000",
          "baseVersion":"1.0.0","installedVersion":"1.0.2","note":"again"})",
  };
  for (const std::string& text : texts) {
    auto record = parse_local_version(text);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(*record, expected);
  }
}

TEST(LocalVersionReading, AnOptionalMemberGivenAsNullOrLeftOutIsAbsent) {
  for (
      const std::string text : {
          R"({"installedVersion":"1","baseVersion":null,"lastUpdateAt":"0","installedByLauncher":true})",
          R"({"installedVersion":"1","lastUpdateAt":"0","installedByLauncher":true})",
          R"(["1",null,"0",true])",
      }) {
    auto record = parse_local_version(text);
    ASSERT_TRUE(record.has_value()) << record.error().text();
    EXPECT_EQ(record->baseVersion, std::nullopt);
  }
}

TEST(GameManifestReading, AcceptsTheMinimalDocumentAndDefaultsItsLists) {
  auto manifest = parse_game_manifest(manifest_with(R"(,"repairIndex":null)"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(manifest->schemaVersion, 1u);
  EXPECT_EQ(manifest->gameVersion, "1.0.2");
  EXPECT_EQ(manifest->baseClient, (PackageRef{"1.0.0", "https://h/b.zip", "ab", {}, {}, {}}));
  EXPECT_TRUE(manifest->patches.empty());
  EXPECT_FALSE(manifest->repairIndex.has_value());
  EXPECT_FALSE(manifest->minimumLauncherVersion.has_value());
}

TEST(GameManifestReading, ReadsEveryMemberInBothForms) {
  const std::string object_form = R"({
    "schemaVersion": 4294967295,
    "gameVersion": "1.0.2",
    "minimumLauncherVersion": "99.0.0",
    "baseClient": {"version": "1.0.0", "url": "https://h/b.zip", "sha256": "AB", "size": 0,
                   "extractTo": "sub", "notes": "first"},
    "patches": [
      {"version": "1.0.2", "url": "https://h/p2.zip", "sha256": "cd", "changelog": [[["x"]]]},
      ["1.0.1", "https://h/p1.zip", "ef", 18446744073709551615, null, null]
    ],
    "repairIndex": {"url": "https://h/repair.json", "sha256": "99"}
  })";
  const std::string array_form = R"([4294967295, "1.0.2", "99.0.0",
    ["1.0.0", "https://h/b.zip", "AB", 0, "sub", "first"],
    [{"version": "1.0.2", "url": "https://h/p2.zip", "sha256": "cd"},
     {"version": "1.0.1", "url": "https://h/p1.zip", "sha256": "ef", "size": 18446744073709551615}],
    ["https://h/repair.json", "99"]])";
  const GameManifest expected{
      4294967295u,
      "1.0.2",
      "99.0.0",
      PackageRef{"1.0.0", "https://h/b.zip", "AB", 0, "sub", "first"},
      {PackageRef{"1.0.2", "https://h/p2.zip", "cd", {}, {}, {}},
       PackageRef{"1.0.1", "https://h/p1.zip", "ef", 18446744073709551615u, {}, {}}},
      RepairIndexRef{"https://h/repair.json", "99"},
  };
  for (const std::string& text : {object_form, array_form}) {
    auto manifest = parse_game_manifest(text);
    ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
    EXPECT_EQ(*manifest, expected);
  }
}

TEST(GameManifestReading, RefusesDocumentsThatBreakTheRules) {
  const Case cases[] = {
      {R"({"schemaVersion":1,"gameVersion":"1","patches":[]})",
       "missing field `baseClient` at line 1 column 50"},
      {R"({"gameVersion":"1","baseClient":)" + kPackage + "}",
       "missing field `schemaVersion` at line 1 column 90"},
      {manifest_with(R"(,"patches":null)"),
       "invalid type: null, expected a sequence at line 1 column 126"},
      {manifest_with(R"(,"patches":{})"),
       "invalid type: map, expected a sequence at line 1 column 123"},
      {R"({"schemaVersion":1,"gameVersion":"1","baseClient":"b.zip"})",
       "invalid type: string \"b.zip\", expected struct PackageRef at line 1 column 57"},
      {R"({"schemaVersion":1,"gameVersion":"1","baseClient":[]})",
       "invalid length 0, expected struct PackageRef with 6 elements at line 1 column 52"},
      // A missing member deep inside reads like one anywhere, only the position differs.
      {manifest_with(R"(,"patches":[)" + kPackage + "," + kPackage + R"(,{"version":"2"}])"),
       "missing field `url` at line 1 column 254"},
      {manifest_with(R"(,"patches":[{"version":"2","url":"u","sha256":"s","size":"12"}])"),
       "invalid type: string \"12\", expected u64 at line 1 column 172"},
      {manifest_with(R"(,"repairIndex":{"sha256":"s"})"),
       "missing field `url` at line 1 column 140"},
      {manifest_with(R"(,"repairIndex":"u")"),
       "invalid type: string \"u\", expected struct RepairIndexRef at line 1 column 129"},
      // Four elements: patches defaults to empty, then the sixth member is missing.
      {R"([1,"1",null,)" + kPackage + "]",
       "invalid length 5, expected struct GameManifest with 6 elements at line 1 column 70"},
      {R"([1,"1",null,)" + kPackage + ",[],null,null]", "trailing characters at line 1 column 79"},
      {R"({"schemaVersion":1,"gameVersion":"1","baseClient":["v","u","s",null,null]})",
       "invalid length 5, expected struct PackageRef with 6 elements at line 1 column 73"},
      {manifest_with(R"(,"comment":[1,])"), "expected value at line 1 column 126"},
      {manifest_with(R"(,"comment":{"a":1,})"), "key must be a string at line 1 column 130"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_game_manifest(c.text)), c.outcome) << "text: " << c.text;
  }
}

TEST(GameManifestReading, IntegerMembersAcceptOnlyWholeNumbersInRange) {
  const Case cases[] = {
      {"0", "ok"},
      {"4294967295", "ok"},
      {"4294967296", "invalid value: integer `4294967296`, expected u32 at line 1 column 27"},
      {"-1", "invalid value: integer `-1`, expected u32 at line 1 column 19"},
      {"-0", "invalid type: floating point `-0.0`, expected u32 at line 1 column 19"},
      {"1.0", "invalid type: floating point `1.0`, expected u32 at line 1 column 20"},
      {"1e3", "invalid type: floating point `1000.0`, expected u32 at line 1 column 20"},
      {"1.5", "invalid type: floating point `1.5`, expected u32 at line 1 column 20"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u32 at line 1 column 37"},
      {"\"1\"", "invalid type: string \"1\", expected u32 at line 1 column 20"},
      {"true", "invalid type: boolean `true`, expected u32 at line 1 column 21"},
      {"null", "invalid type: null, expected u32 at line 1 column 21"},
      {"[1]", "invalid type: sequence, expected u32 at line 1 column 18"},
      {"01", "invalid number at line 1 column 19"},
  };
  for (const Case& c : cases) {
    const std::string text =
        R"({"schemaVersion":)" + c.text + R"(,"gameVersion":"1","baseClient":)" + kPackage + "}";
    EXPECT_EQ(outcome(parse_game_manifest(text)), c.outcome) << "schemaVersion " << c.text;
  }
  const Case sizes[] = {
      {"0", "ok"},
      {"18446744073709551615", "ok"},
      {"18446744073709551616",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 78"},
      {"-5", "invalid value: integer `-5`, expected u64 at line 1 column 60"},
  };
  for (const Case& c : sizes) {
    const std::string text = R"({"schemaVersion":1,"gameVersion":"1","baseClient":{"size":)" +
                             c.text + R"(,"version":"v","url":"u","sha256":"s"}})";
    EXPECT_EQ(outcome(parse_game_manifest(text)), c.outcome) << "size " << c.text;
  }
  auto zero = parse_game_manifest(
      R"({"schemaVersion":1,"gameVersion":"1","baseClient":["v","u","s",0,null,null]})");
  ASSERT_TRUE(zero.has_value());
  EXPECT_EQ(zero->baseClient.size, std::optional<std::uint64_t>(0));
}

TEST(GameManifestReading, SkipsUnknownMembersWhateverTheirDepth) {
  const std::string deep = std::string(5000, '[') + "{\"a\":\"]\"}" + std::string(5000, ']');
  auto manifest = parse_game_manifest(manifest_with(",\"extra\":" + deep));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(*manifest, *parse_game_manifest(manifest_with("")));

  std::string unclosed = manifest_with(",\"extra\":" + std::string(5000, '['));
  unclosed.pop_back();
  EXPECT_EQ(outcome(parse_game_manifest(unclosed)),
            "EOF while parsing a list at line 1 column " + std::to_string(unclosed.size()));
}

TEST(RepairIndexReading, ReadsFilesInTheirOwnMemberOrder) {
  auto index = parse_repair_index(R"({"schemaVersion":1,"gameVersion":"1.0.2","files":[
    {"path":"bin/vorn.exe","sha256":"AA","url":"https://h/vorn.exe","date":"2024-01-01"},
    ["data/a.pak","bb",12,"https://h/a.pak"],
    ["data/b.pak","cc",null,"https://h/b.pak"]]})");
  ASSERT_TRUE(index.has_value()) << index.error().text();
  EXPECT_EQ(index->files, (std::vector<RepairFile>{{"bin/vorn.exe", "AA", {}, "https://h/vorn.exe"},
                                                   {"data/a.pak", "bb", 12, "https://h/a.pak"},
                                                   {"data/b.pak", "cc", {}, "https://h/b.pak"}}));
  for (const std::string text :
       {R"({"schemaVersion":1,"gameVersion":"1"})",
        R"({"schemaVersion":1,"gameVersion":"1","files":[]})", R"([1,"1"])"}) {
    auto empty = parse_repair_index(text);
    ASSERT_TRUE(empty.has_value()) << text << ": " << empty.error().text();
    EXPECT_TRUE(empty->files.empty());
  }
}

TEST(RepairIndexReading, RefusesDocumentsThatBreakTheRules) {
  const Case cases[] = {
      {R"({"schemaVersion":1,"files":[]})", "missing field `gameVersion` at line 1 column 30"},
      {R"({"schemaVersion":1,"gameVersion":"1","files":null})",
       "invalid type: null, expected a sequence at line 1 column 49"},
      // The package order (address before size) puts a text where the size belongs.
      {R"({"schemaVersion":1,"gameVersion":"1","files":[["p","s","https://h/p",5]]})",
       "invalid type: string \"https://h/p\", expected u64 at line 1 column 68"},
      {R"({"schemaVersion":1,"gameVersion":"1","files":[{"path":"p","url":"u"}]})",
       "missing field `sha256` at line 1 column 68"},
      {R"([1])",
       "invalid length 1, expected struct RepairIndex with 3 elements at line 1 column 3"},
      {R"({"schemaVersion":1,"gameVersion":"1","files":[["p","s",null]]})",
       "invalid length 3, expected struct RepairFile with 4 elements at line 1 column 60"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_repair_index(c.text)), c.outcome) << "text: " << c.text;
  }
}

// A list is given its room once: one of the shortest valid records, repeated,
// never outgrows it (a list that grows holds its old block and one twice as
// large at once, which a 32 MiB document of such records cannot afford).
TEST(RecordListReading, ListsOfTheShortestRecordsAreReadAtTheirExactSize) {
  constexpr std::size_t kCount = 1000;
  const auto repeated = [](const std::string& element) {
    std::string list = element;
    for (std::size_t i = 1; i < kCount; ++i)
      list += "," + element;
    return list;
  };
  const auto index = parse_repair_index(R"({"schemaVersion":1,"gameVersion":"1","files":[)" +
                                        repeated(R"(["","",0,""])") + "]}");
  ASSERT_TRUE(index.has_value()) << index.error().text();
  EXPECT_EQ(index->files.size(), kCount);
  EXPECT_EQ(index->files.capacity(), kCount);

  const auto manifest = parse_game_manifest(
      manifest_with(R"(,"patches":[)" + repeated(R"(["","","",0,"",""])") + "]"));
  ASSERT_TRUE(manifest.has_value()) << manifest.error().text();
  EXPECT_EQ(manifest->patches.size(), kCount);
  EXPECT_EQ(manifest->patches.capacity(), kCount);
}

TEST(LauncherConfigReading, ReadsTheWrittenDefaultsAndIgnoresUnknownMembers) {
  const LauncherConfig defaults = default_launcher_config();
  auto read = parse_launcher_config(launcher_config_file_text(defaults));
  ASSERT_TRUE(read.has_value()) << read.error().text();
  EXPECT_EQ(*read, defaults);

  auto extended =
      parse_launcher_config(R"({"theme":"dark","gameTitle":"T","gameDirName":"D:\\Jogos",
      "gameExecutable":"g.exe","manifestUrl":"m","contentUrls":["n","e","b"],"requestTimeoutMs":0})");
  ASSERT_TRUE(extended.has_value()) << extended.error().text();
  EXPECT_EQ(*extended, (LauncherConfig{"T", "D:\\Jogos", "g.exe", "m", {"n", "e", "b"}, 0}));
  auto array_form = parse_launcher_config(R"(["T","D:\\Jogos","g.exe","m",{"news":"n",
      "events":"e","bosses":"b"},0])");
  ASSERT_TRUE(array_form.has_value()) << array_form.error().text();
  EXPECT_EQ(*array_form, *extended);
}

TEST(LauncherConfigReading, RefusesBadMembersWithTheReadersMessage) {
  const auto with_timeout = [](const std::string& timeout) {
    return R"({"gameTitle":"T","gameDirName":"G","gameExecutable":"g","manifestUrl":"m",)"
           R"("contentUrls":{"news":"n","events":"e","bosses":"b"},"requestTimeoutMs":)" +
           timeout + "}";
  };
  const Case cases[] = {
      {with_timeout("-1"), "invalid value: integer `-1`, expected u64 at line 1 column 148"},
      {with_timeout("1.5"),
       "invalid type: floating point `1.5`, expected u64 at line 1 column 149"},
      {with_timeout("\"30000\""),
       "invalid type: string \"30000\", expected u64 at line 1 column 153"},
      {R"({"gameTitle":"T","gameDirName":"G","gameExecutable":"g","manifestUrl":"m","requestTimeoutMs":1})",
       "missing field `contentUrls` at line 1 column 95"},
      {R"({"contentUrls":["n","e"]})",
       "invalid length 2, expected struct ContentUrls with 3 elements at line 1 column 24"},
      {R"({"contentUrls":"n"})",
       "invalid type: string \"n\", expected struct ContentUrls at line 1 column 18"},
      {R"(["T","G","g","m",{"news":"n","events":"e","bosses":"b"}])",
       "invalid length 5, expected struct LauncherConfig with 6 elements at line 1 column 56"},
      {"\xEF\xBB\xBF" + with_timeout("1"), "expected value at line 1 column 1"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outcome(parse_launcher_config(c.text)), c.outcome) << "text: " << c.text;
  }
}

}  // namespace
}  // namespace launcher
