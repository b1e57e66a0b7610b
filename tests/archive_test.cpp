/*
 * Checks how an entry's name becomes a path under the target, and what unpacking a whole archive
 * leaves on disk. The table tests call the path functions directly, while the fixture tests build
 * a small zip in a temporary folder, unpack it and compare the outcome with the exact files
 * expected. Successful runs are judged by content and by a full listing, so a stray file fails
 * them as much as a missing one. Failing runs are judged by the error and by what the earlier
 * entries left behind, because unpacking does not undo them.
 */
#include "install/archive.hpp"

#include <gtest/gtest.h>

#include <set>

#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::ZipBuilder;

// Every path under root (folders with a trailing "/"), relative and sorted, so a
// check sees anything that landed anywhere, not just where it was expected.
std::set<std::string> tree(const fs::path& root) {
  std::set<std::string> paths;
  // The iterator lists a link to a folder but does not descend into it, so files outside root
  // never show up here. It throws when root does not exist.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string relative = entry.path().lexically_relative(root).generic_string();
    // is_directory() follows links, so without the second test a link to a folder would be listed
    // as a real one.
    if (entry.is_directory() && !entry.is_symlink())
      relative += "/";
    paths.insert(relative);
  }
  return paths;
}

// A ".." may only take back a folder named earlier in the same entry: "a/../b.txt" enters a,
// leaves it and gives "b.txt", while "a/../../b" steps back once too often and is refused. "a/.."
// ends at the target itself, which is an empty path and not a refusal.
TEST(SafeEntryPath, KeepsNamesInsideTheTargetAndRefusesTheRest) {
  struct Case {
    std::string name;
    std::optional<std::string> path;  // generic form; nothing when unsafe
  };
  const Case cases[] = {
      {"data/a.bin", "data/a.bin"},
      {"a\\b\\c.txt", "a/b/c.txt"},
      {"data/", "data"},
      {"a/../b.txt", "b.txt"},
      {"./a/./b", "a/b"},
      {"a/b/../../c", "c"},
      {"a/..", ""},
      {"S\xC3\xA3o Paulo/a\xC3\xA7\xC3\xA3o.txt", "S\xC3\xA3o Paulo/a\xC3\xA7\xC3\xA3o.txt"},
      {"1:b", std::nullopt},
      {"data/C:./evil", std::nullopt},
      {"vorn.exe:evil", std::nullopt},
      {"data/aux.txt", std::nullopt},
      {"a/.../b", std::nullopt},
      {"..", std::nullopt},
      {"../evil.dll", std::nullopt},
      {"..\\evil.dll", std::nullopt},
      {"a/../../b", std::nullopt},
      // Empty parts are no folders: they cannot pay for a later "..".
      {"a//../../b", std::nullopt},
      {"a/.//../../b", std::nullopt},
      {"/b", std::nullopt},
      {"\\b", std::nullopt},
      {"//server/share/b", std::nullopt},
      {"\\\\server\\share\\b", std::nullopt},
      {"C:b", std::nullopt},
      {"c:\\b", std::nullopt},
      {"Z:/b", std::nullopt},
      {std::string("a\0b", 3), std::nullopt},
  };
  for (const Case& c : cases) {
    const auto path = safe_entry_path(c.name);
    if (c.path) {
      ASSERT_TRUE(path.has_value()) << c.name;
      // UTF-8 with forward slashes on every platform, so the accented name compares byte for byte;
      // the copy below is needed because u8string holds char8_t, not char.
      const std::u8string generic = path->generic_u8string();
      EXPECT_EQ(std::string(generic.begin(), generic.end()), *c.path) << c.name;
    } else {
      // The streamed message is evaluated only when the expectation fails, which is when path
      // holds a value to dereference.
      EXPECT_FALSE(path.has_value()) << c.name << " -> " << path->generic_string();
    }
  }
}

TEST(ExtractRoot, IsTempExtractUnderTheBase) {
  // Paths compare part by part, so the kind of separator used in joining them does not matter.
  EXPECT_EQ(extract_root("/games/L"), fs::path("/games/L/temp/extract"));
}

// Each test gets its own fixture object and so its own folder; within one test, repeated calls of
// extract() share the target and find what earlier calls left there.
class ExtractZip : public ::testing::Test {
 protected:
  fs::path archive() const { return dir_ / "package.zip"; }
  // Two levels down, so that an escape by one or two ".." still lands inside dir_.
  fs::path target() const { return dir_ / "work/target"; }

  Result<void> extract(const ZipBuilder& zip) {
    zip.write(archive());
    return extract_zip(archive(), target());
  }

  TempDir dir_;
};

TEST_F(ExtractZip, WritesFoldersAndFilesWithTheirContent) {
  // Larger than any copy buffer, so the streaming loop goes round more than once.
  std::string big(3 * 1024 * 1024 + 17, '\0');
  // A varying pattern, so that lost or shifted bytes show up in the comparison. The odd size,
  // 3145745 bytes, also leaves a short last read for any buffer of even size.
  for (std::size_t i = 0; i < big.size(); ++i)
    big[i] = static_cast<char>((i * 131) >> 7);
  const auto result = extract(ZipBuilder()
                                  .folder("data/")
                                  .file("data/a.bin", big)
                                  .file("b.txt", "bee", test::ZipMethod::Store)
                                  .file("win\\style.ini", "k=v")
                                  .file("a/../c.txt", "sea"));
  ASSERT_TRUE(result.has_value()) << result.error().text();

  // No "a/" here: "a/../c.txt" is reduced to "c.txt" before any folder is made.
  EXPECT_EQ(tree(target()), (std::set<std::string>{"data/", "data/a.bin", "b.txt", "win/",
                                                   "win/style.ini", "c.txt"}));
  EXPECT_EQ(test::read_file(target() / "data/a.bin"), big);
  EXPECT_EQ(test::read_file(target() / "b.txt"), "bee");
  EXPECT_EQ(test::read_file(target() / "win/style.ini"), "k=v");
  EXPECT_EQ(test::read_file(target() / "c.txt"), "sea");
}

TEST_F(ExtractZip, CreatesMissingFoldersAndTheTargetItself) {
  ASSERT_FALSE(fs::exists(target().parent_path()));
  const auto result = extract(ZipBuilder().file("x/y/z.bin", "zed"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  EXPECT_EQ(tree(target()), (std::set<std::string>{"x/", "x/y/", "x/y/z.bin"}));
}

TEST_F(ExtractZip, OverwritesFilesAlreadyInTheTarget) {
  // The old content must be the longer one: without truncation the file would read "newolder and
  // longer content".
  test::write_file(target() / "b.txt", "an older and longer content");
  test::write_file(target() / "keep.txt", "kept");
  ASSERT_TRUE(extract(ZipBuilder().file("b.txt", "new")).has_value());
  EXPECT_EQ(test::read_file(target() / "b.txt"), "new");
  EXPECT_EQ(test::read_file(target() / "keep.txt"), "kept");
}

TEST_F(ExtractZip, WritesASymbolicLinkEntryAsARegularFile) {
  const auto result = extract(ZipBuilder().symlink("passwd", "../../../../etc/passwd"));
  ASSERT_TRUE(result.has_value()) << result.error().text();
  // symlink_status looks at the entry itself, where status would follow a link and report on what
  // it points to.
  EXPECT_EQ(fs::symlink_status(target() / "passwd").type(), fs::file_type::regular);
  EXPECT_EQ(test::read_file(target() / "passwd"), "../../../../etc/passwd");
}

TEST_F(ExtractZip, AnArchiveWithoutEntriesWritesNothing) {
  ASSERT_TRUE(extract(ZipBuilder()).has_value());
  // Not even the target folder is made.
  EXPECT_EQ(tree(dir_.path()), std::set<std::string>{"package.zip"});
}

TEST_F(ExtractZip, StopsAtAnUnsafeEntryAfterWritingTheEarlierOnes) {
  const std::string unsafe_names[] = {
      "../evil.dll", "../../evil.dll", "a/../../evil.dll", "..\\evil.dll",
      "C:evil.dll",  "\\evil.dll",     "/evil.dll",        "//server/share/evil.dll",
  };
  for (const std::string& name : unsafe_names) {
    SCOPED_TRACE(name);
    // Starts each name from nothing, or files left by the previous pass could satisfy the listing
    // below.
    fs::remove_all(dir_ / "work");
    const auto result =
        extract(ZipBuilder().file("one.txt", "1").file("two/two.txt", "2").file(name, "evil"));

    ASSERT_TRUE(result.is_error());
    // The message carries the name as stored in the archive, backslashes included, not a
    // cleaned-up form.
    EXPECT_EQ(result.error(), LauncherError::message("Entrada insegura no zip: " + name));
    EXPECT_EQ(tree(dir_.path()),
              (std::set<std::string>{"package.zip", "work/", "work/target/", "work/target/one.txt",
                                     "work/target/two/", "work/target/two/two.txt"}));
  }
}

TEST_F(ExtractZip, NeverWritesThroughASymbolicLinkAlreadyInTheTarget) {
  const fs::path outside = dir_ / "outside";
  test::write_file(outside / "victim.dll", "original");
  fs::create_directories(target());
  fs::create_directory_symlink(outside, target() / "linked");
  fs::create_symlink(outside / "victim.dll", target() / "victim.dll");

  // Two names pass through a linked folder, one onto an existing file and one onto a new one; the
  // third is itself a link. The new file would leave victim.dll intact, so only the listing of
  // outside can reveal it.
  for (const char* name : {"linked/victim.dll", "linked/new.dll", "victim.dll"}) {
    SCOPED_TRACE(name);
    const auto result = extract(ZipBuilder().file(name, "evil"));
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io);
    EXPECT_EQ(tree(outside), std::set<std::string>{"victim.dll"});
    EXPECT_EQ(test::read_file(outside / "victim.dll"), "original");
  }
}

TEST_F(ExtractZip, AFolderEntryNamedLikeAnExistingFileFails) {
  test::write_file(target() / "client.exe", "binary");
  const auto result = extract(ZipBuilder().folder("client.exe/").file("client.exe/x", "x"));
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().kind(), LauncherError::Kind::Io);
  // The existing file is neither replaced by a folder nor emptied.
  EXPECT_EQ(test::read_file(target() / "client.exe"), "binary");
}

TEST_F(ExtractZip, ADamagedEntryFailsItsChecksumAsAFileError) {
  for (test::ZipMethod method : {test::ZipMethod::Store, test::ZipMethod::Deflate}) {
    ZipBuilder().file("good.txt", "fine").file("bad.txt", "payload", method).write(archive());
    // Entries count from 0, so this hits bad.txt and leaves good.txt sound.
    test::corrupt_crc(archive(), 1);
    const auto result = extract_zip(archive(), target());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error(), LauncherError::io("CRC error"));
    EXPECT_EQ(test::read_file(target() / "good.txt"), "fine");
  }
}

TEST_F(ExtractZip, ArchiveFaultsAreZipErrors) {
  // The directory of a zip is found through a record at its end, so the half kept below is no
  // longer recognised as an archive.
  const std::string full = ZipBuilder().file("a.txt", std::string(4000, 'a')).bytes();
  struct Case {
    const char* label;
    std::string bytes;
    const char* text;
  };
  const Case cases[] = {
      {"not a zip", "this is plain text, not an archive",
       "Erro ZIP: invalid Zip archive: Not a zip archive"},
      {"empty file", "", "Erro ZIP: invalid Zip archive: Not a zip archive"},
      {"cut short", full.substr(0, full.size() / 2),
       "Erro ZIP: invalid Zip archive: Not a zip archive"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    test::write_file(archive(), c.bytes);
    const auto result = extract_zip(archive(), target());
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().text(), c.text);
    // The archive has to open before the target folder is created.
    EXPECT_FALSE(fs::exists(target()));
  }
}

TEST_F(ExtractZip, AnEncryptedEntryIsUnsupported) {
  const auto result =
      extract(ZipBuilder().file("a.txt", "a").encrypted_file("b.txt", "secret", "pass"));
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().text(), "Erro ZIP: unsupported Zip archive: No password provided");
  // The entry before the encrypted one stays, and b.txt is not left behind even as an empty file.
  EXPECT_EQ(tree(target()), std::set<std::string>{"a.txt"});
}

TEST_F(ExtractZip, AMissingArchiveIsAFileError) {
  const auto result = extract_zip(dir_ / "absent.zip", target());
  ASSERT_TRUE(result.is_error());
  EXPECT_EQ(result.error().text(), test::file_error_text(test::FileFault::Missing));
}

}  // namespace
}  // namespace launcher
