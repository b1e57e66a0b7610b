// Execute marks of unpacked entries: a client program packed on a Unix system
// must still start once the launcher has unpacked it.
#include <sys/stat.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "install/archive.hpp"
#include "support/temp_dir.hpp"

namespace launcher {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct ModeCase {
  const char* name;
  zip_uint8_t system;
  zip_uint32_t mode;      // as recorded in the entry
  unsigned written_mode;  // of the unpacked file, under the umask 022
};

const std::vector<ModeCase> kCases = {
    {"vorn.exe", ZIP_OPSYS_UNIX, 0100755, 0755},
    {"data.bin", ZIP_OPSYS_UNIX, 0100644, 0644},
    {"owner-only", ZIP_OPSYS_UNIX, 0100700, 0744},
    {"link", ZIP_OPSYS_UNIX, 0120777, 0644},
    {"dos.exe", ZIP_OPSYS_DOS, 0100755, 0644},
    // Permissions without a file type, as Python's zipfile writes them.
    {"typeless.sh", ZIP_OPSYS_UNIX, 0755, 0755},
    {"typeless-data", ZIP_OPSYS_UNIX, 0644, 0644},
    {"fifo", ZIP_OPSYS_UNIX, 0010755, 0644},
};

void write_archive(const fs::path& path) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const ModeCase& entry : kCases) {
    zip_source_t* source = zip_source_buffer(zip, "#!/bin/sh\n", 10, 0);
    const zip_int64_t index = zip_file_add(zip, entry.name, source, 0);
    ASSERT_GE(index, 0);
    ASSERT_EQ(zip_file_set_external_attributes(zip, static_cast<zip_uint64_t>(index), 0,
                                               entry.system, entry.mode << 16),
              0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

TEST(ExtractZipModes, AddsTheExecuteBitsThatAUnixEntryAsksFor) {
  const mode_t previous = umask(022);
  TempDir dir;
  write_archive(dir / "package.zip");
  const auto result = extract_zip(dir / "package.zip", dir / "target");
  umask(previous);
  ASSERT_TRUE(result.has_value()) << result.error().text();

  for (const ModeCase& entry : kCases) {
    const fs::path file = dir / "target" / entry.name;
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(file))) << entry.name;
    EXPECT_EQ(static_cast<unsigned>(fs::status(file).permissions()), entry.written_mode)
        << entry.name;
  }
}

}  // namespace
}  // namespace launcher
