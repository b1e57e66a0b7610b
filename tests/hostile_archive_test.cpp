// Archives a hostile or broken server could send, unpacked into a folder
// inside a larger temporary tree: each gives its exact outcome, and nothing
// anywhere outside the target folder changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "install/archive.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

using Snapshot = TreeListing;

// What lies outside the target: the whole tree minus the target's subtree.
Snapshot outside_of(const Snapshot& whole, const std::string& target) {
  Snapshot rest;
  for (const auto& [path, content] : whole) {
    if (path != target && !path.starts_with(target + "/"))
      rest[path] = content;
  }
  return rest;
}

std::uint32_t le32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i)
    value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes.at(at + i))) << (8 * i);
  return value;
}

// Where the central directory starts (the archives here carry no comment, so
// the end record is the last 22 bytes).
std::size_t central_directory_offset(const std::string& bytes) {
  return le32(bytes, bytes.size() - 22 + 16);
}

struct Case {
  const char* label;
  std::function<void(const fs::path& archive)> make;
  std::optional<std::string> error;  // the error's full text; nullopt for success
  Snapshot target_after;             // relative to the target
};

// One hostile entry between two harmless ones: what comes before it is
// written, what comes after is not reached.
std::function<void(const fs::path&)> around(const std::string& hostile_name) {
  return [hostile_name](const fs::path& archive) {
    ZipBuilder()
        .file("before.txt", "b")
        .file(hostile_name, "evil")
        .file("after.txt", "a")
        .write(archive);
  };
}

Snapshot refused_after_before() {
  return {{"client.exe", "binary"}, {"before.txt", "b"}};
}

TEST(HostileArchive, EachGivesItsOutcomeAndNothingOutsideTheTargetChanges) {
  const std::vector<Case> cases = {
      {"parent", around("../x"), "Entrada insegura no zip: ../x", refused_after_before()},
      {"parent after a folder", around("a/../../x"), "Entrada insegura no zip: a/../../x",
       refused_after_before()},
      {"rooted", around("/x"), "Entrada insegura no zip: /x", refused_after_before()},
      {"rooted with a backslash", around("\\x"), "Entrada insegura no zip: \\x",
       refused_after_before()},
      {"drive relative", around("C:x"), "Entrada insegura no zip: C:x", refused_after_before()},
      {"drive rooted", around("C:\\x"), "Entrada insegura no zip: C:\\x", refused_after_before()},
      {"network share", around("//host/share/x"), "Entrada insegura no zip: //host/share/x",
       refused_after_before()},
      // The ZIP reader decodes names without the UTF-8 flag as code page 437,
      // which turns a NUL into a blank: the rule sees the whole name, and a
      // name that stays inside lands there with the blank.
      {"name with a NUL and a way out", around(std::string("x") + '\0' + "/../../../x"),
       "Entrada insegura no zip: x /../../../x", refused_after_before()},
      {"name with a NUL",
       around(std::string("a") + '\0' + "b.txt"),
       std::nullopt,
       {{"client.exe", "binary"}, {"before.txt", "b"}, {"a b.txt", "evil"}, {"after.txt", "a"}}},
      // The link is written as a plain file holding its target text, so the
      // entry that goes through its name finds a file where a folder should be.
      {"link pointing outside, then an entry through it",
       [](const fs::path& archive) {
         ZipBuilder()
             .symlink("link", "../../outside")
             .file("link/x", "evil")
             .file("after.txt", "a")
             .write(archive);
       },
       file_error_text(FileFault::FileOnTheWay),
       {{"client.exe", "binary"}, {"link", "../../outside"}}},
      {"folder entry named like an existing file",
       [](const fs::path& archive) {
         ZipBuilder().folder("client.exe/").file("after.txt", "a").write(archive);
       },
       file_error_text(FileFault::FileOnTheWay),
       {{"client.exe", "binary"}}},
      // Entries are handled in order, so the later one of a name wins.
      {"two entries with one name",
       [](const fs::path& archive) {
         std::string bytes = ZipBuilder()
                                 .file("dup1.txt", "first", ZipMethod::Store)
                                 .file("dup2.txt", "second", ZipMethod::Store)
                                 .bytes();
         for (std::size_t at = bytes.find("dup2.txt"); at != std::string::npos;
              at = bytes.find("dup2.txt", at))
           bytes.replace(at, 8, "dup1.txt");
         write_file(archive, bytes);
       },
       std::nullopt,
       {{"client.exe", "binary"}, {"dup1.txt", "second"}}},
      {"damaged CRC",
       [](const fs::path& archive) {
         ZipBuilder().file("before.txt", "b").file("bad.txt", "payload").write(archive);
         corrupt_crc(archive, 1);
       },
       "Erro de arquivo: CRC error",
       // The entry's file is created before its content is checked.
       {{"client.exe", "binary"}, {"before.txt", "b"}, {"bad.txt", "payload"}}},
      {"central directory cut short",
       [](const fs::path& archive) {
         ZipBuilder().file("before.txt", "b").file("after.txt", "a").write(archive);
         const std::string bytes = read_file(archive);
         truncate_archive(archive, central_directory_offset(bytes) + 30);
       },
       "Erro ZIP: invalid Zip archive: Not a zip archive",
       {{"client.exe", "binary"}}},
      {"central directory shorter than its end record says",
       [](const fs::path& archive) {
         std::string bytes = ZipBuilder().file("before.txt", "b").file("after.txt", "a").bytes();
         const std::size_t directory = central_directory_offset(bytes);
         const std::size_t end_record = bytes.size() - 22;
         bytes.erase(directory + 20, end_record - directory - 40);
         write_file(archive, bytes);
       },
       "Erro ZIP: invalid Zip archive: Zip archive inconsistent",
       {{"client.exe", "binary"}}},
  };

  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir root;
    write_file(root / "outside/keep.txt", "keep");
    const fs::path target = root / "base/Game";
    write_file(target / "client.exe", "binary");
    fs::create_directories(root / "base/temp");
    c.make(root / "base/temp/package.zip");
    const Snapshot before = tree_listing(root.path());

    const Result<void> result = extract_zip(root / "base/temp/package.zip", target);

    if (c.error) {
      ASSERT_TRUE(result.is_error());
      EXPECT_EQ(result.error().text(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    }
    const Snapshot after = tree_listing(root.path());
    EXPECT_EQ(outside_of(after, "base/Game"), outside_of(before, "base/Game"));
    EXPECT_EQ(tree_listing(target), c.target_after);
  }
}

}  // namespace
}  // namespace launcher::test
