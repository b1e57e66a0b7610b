// Unpacking with several workers: whatever entry finishes first, the outcome is
// the one that the single-threaded order gives, and on one core that order is
// what runs.
#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <sched.h>
#endif

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "install/archive.hpp"
#include "platform/path_text.hpp"
#include "platform/start_thread.hpp"
#include "support/os_error_texts.hpp"
#include "support/temp_dir.hpp"
#include "support/zip_builder.hpp"

namespace launcher::test {
namespace {

namespace fs = std::filesystem;

// Bytes that deflate cannot shrink, so an entry stays as large to read as it is.
std::string noise(std::size_t size, std::uint32_t seed) {
  std::string bytes(size, '\0');
  std::uint32_t state = seed * 2654435761u + 1;
  for (char& byte : bytes) {
    state = state * 1664525u + 1013904223u;
    byte = static_cast<char>(state >> 24);
  }
  return bytes;
}

constexpr std::size_t kEntries = 40;
constexpr std::size_t kLarge = 6 << 20;

enum class Fault { None, DamagedLarge, Encrypted, Unsafe, BlockedFolder, OntoAFolder };

// Forty entries f0.bin … f39.bin, with the given faults at the given places.
// A damaged entry is the largest of the archive, so the workers take it first
// and the small faulty ones after it fail long before it does.
void write_archive(const fs::path& archive,
                   const std::vector<std::pair<std::size_t, Fault>>& faults) {
  auto fault_at = [&faults](std::size_t index) {
    for (const auto& [at, fault] : faults) {
      if (at == index)
        return fault;
    }
    return Fault::None;
  };
  ZipBuilder zip;
  std::vector<std::size_t> damaged;
  for (std::size_t i = 0; i < kEntries; ++i) {
    const std::string name = "f" + std::to_string(i) + ".bin";
    switch (fault_at(i)) {
      case Fault::None:
        zip.file(name, noise(4096, static_cast<std::uint32_t>(i)));
        break;
      case Fault::DamagedLarge:
        zip.file(name, noise(kLarge, static_cast<std::uint32_t>(i)));
        damaged.push_back(i);
        break;
      case Fault::Encrypted:
        zip.encrypted_file(name, "secret", "pass");
        break;
      case Fault::Unsafe:
        zip.file("../" + name, "evil");
        break;
      case Fault::BlockedFolder:
        zip.file("blocked/" + name, "x");  // the target holds a file named blocked
        break;
      case Fault::OntoAFolder:
        zip.file("taken", "x");  // the target holds a folder named taken
        break;
    }
  }
  zip.write(archive);
  for (std::size_t index : damaged)
    corrupt_crc(archive, index);
}

struct Unpacking {
  TempDir dir;
  fs::path target() const { return dir / "work"; }

  Result<void> run(const std::vector<std::pair<std::size_t, Fault>>& faults) {
    write_file(target() / "blocked", "a file");
    fs::create_directories(target() / "taken");
    write_archive(dir / "p.zip", faults);
    return extract_zip(dir / "p.zip", target());
  }
};

TEST(UnpackingWithWorkers, ReportsTheFaultOfTheEarliestFailingEntry) {
  const std::string crc = "Erro de arquivo: CRC error";
  const std::string encrypted = "Erro ZIP: unsupported Zip archive: No password provided";
  const std::string not_a_folder = file_error_text(FileFault::FileOnTheWay);
  struct Case {
    const char* label;
    std::vector<std::pair<std::size_t, Fault>> faults;
    std::string error;
  };
  const Case cases[] = {
      {"damaged, then encrypted", {{1, Fault::DamagedLarge}, {30, Fault::Encrypted}}, crc},
      {"damaged, then unsafe", {{2, Fault::DamagedLarge}, {35, Fault::Unsafe}}, crc},
      {"damaged, then a folder that cannot be made",
       {{3, Fault::DamagedLarge}, {20, Fault::BlockedFolder}},
       crc},
      {"damaged, then a file onto a folder",
       {{0, Fault::DamagedLarge}, {39, Fault::OntoAFolder}},
       crc},
      {"encrypted, then damaged", {{5, Fault::Encrypted}, {6, Fault::DamagedLarge}}, encrypted},
      {"a folder that cannot be made, then damaged",
       {{4, Fault::BlockedFolder}, {10, Fault::DamagedLarge}},
       not_a_folder},
      {"unsafe, then damaged",
       {{7, Fault::Unsafe}, {8, Fault::DamagedLarge}},
       "Entrada insegura no zip: ../f7.bin"},
      {"encrypted, then unsafe", {{12, Fault::Encrypted}, {13, Fault::Unsafe}}, encrypted},
      {"file onto a folder, then encrypted",
       {{9, Fault::OntoAFolder}, {11, Fault::Encrypted}},
       file_error_text(FileFault::FolderWrittenAsFile)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Unpacking unpacking;
    const Result<void> result = unpacking.run(c.faults);
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().text(), c.error);
    // Nothing of an unsafe entry lands anywhere, whatever else was written.
    EXPECT_FALSE(fs::exists(unpacking.dir / "f35.bin"));
    EXPECT_FALSE(fs::exists(unpacking.dir / "f7.bin"));
  }
}

TEST(UnpackingWithWorkers, EntriesThatShareAPathKeepTheirOrder) {
  // The first entry of a name is large and would be written last by workers
  // that take the large entries first; the later, small one must still win.
  const std::string large = noise(kLarge, 1);
  struct Case {
    const char* label;
    ZipBuilder zip;
    std::optional<std::string> error;
    std::vector<std::pair<std::string, std::string>> files;  // path, content
    std::vector<std::string> untouched = {};
  };
  ZipBuilder twice;
  twice.file("dup.bin", large);
  for (int i = 0; i < 20; ++i)
    twice.file("x" + std::to_string(i), "x");
  twice.file("sub/../dup.bin", "second");
  ZipBuilder file_then_folder;
  file_then_folder.file("thing", large);
  for (int i = 0; i < 20; ++i)
    file_then_folder.file("x" + std::to_string(i), "x");
  file_then_folder.file("thing/inside", "y");
  // Small entries planned as depending on each other, then one that cannot be
  // opened, then larger ones that workers would take first: unpacked in
  // order, the archive ends before any of those is touched.
  std::vector<std::string> after;
  for (int i = 0; i < 20; ++i)
    after.push_back("after" + std::to_string(i));
  const auto before_a_failure = [&after](std::vector<const char*> names) {
    ZipBuilder zip;
    for (const std::string name : names) {
      if (name.ends_with('/'))
        zip.folder(name);
      else
        zip.file(name, name == names.back() ? "second" : "first");
    }
    zip.encrypted_file("locked.bin", "secret", "pass");
    for (std::size_t i = 0; i < after.size(); ++i)
      zip.file(after[i], noise(4096, static_cast<std::uint32_t>(i)));
    return zip;
  };
  const std::string encrypted = "Erro ZIP: unsupported Zip archive: No password provided";
  const Case cases[] = {
      {"one name twice", twice, std::nullopt, {{"dup.bin", "second"}, {"x19", "x"}}},
      {"a file, then a folder of that name",
       file_then_folder,
       file_error_text(FileFault::FileOnTheWay),
       {{"thing", large}, {"x19", "x"}}},
      {"a folder, then a file of that name",
       before_a_failure({"x/", "x"}),
       file_error_text(FileFault::FolderWrittenAsFile),
       {},
       after},
      // Names Windows takes for one file are planned as one everywhere, here
      // where they are two files as well.
      {"letters Windows takes for one",
       before_a_failure({"\xC3\x84.bin", "\xC3\xA4.bin"}),
       encrypted,
       {{"\xC3\xA4.bin", "second"}},
       after},
      {"a trailing dot Windows drops",
       before_a_failure({"readme.", "readme"}),
       encrypted,
       {{"readme", "second"}},
       after},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    TempDir dir;
    c.zip.write(dir / "p.zip");
    const Result<void> result = extract_zip(dir / "p.zip", dir / "work");
    if (c.error) {
      ASSERT_TRUE(result.is_error());
      EXPECT_EQ(result.error().text(), *c.error);
    } else {
      EXPECT_TRUE(result.has_value()) << result.error().text();
    }
    for (const auto& [path, content] : c.files) {  // no dump of megabytes when it differs
      EXPECT_TRUE(read_file(dir / "work" / platform::path_from_utf8(path)) == content) << path;
    }
    for (const std::string& path : c.untouched)
      EXPECT_FALSE(fs::exists(dir / "work" / path)) << path;
  }
}

// Runs body with the launcher allowed on the first `cores` of the cores this
// process may use, as `taskset` (Linux: this thread; Windows: the process,
// whose mask is what the launcher counts there) would start it.
#ifdef _WIN32
void on_cores(std::size_t cores, const std::function<void()>& body) {
  DWORD_PTR allowed = 0;
  DWORD_PTR system = 0;
  ASSERT_TRUE(::GetProcessAffinityMask(::GetCurrentProcess(), &allowed, &system));
  DWORD_PTR narrowed = 0;
  std::size_t kept = 0;
  for (unsigned cpu = 0; cpu < sizeof(DWORD_PTR) * 8 && kept < cores; ++cpu) {
    const DWORD_PTR bit = DWORD_PTR{1} << cpu;
    if ((allowed & bit) != 0) {
      narrowed |= bit;
      ++kept;
    }
  }
  ASSERT_TRUE(::SetProcessAffinityMask(::GetCurrentProcess(), narrowed));
  body();
  ::SetProcessAffinityMask(::GetCurrentProcess(), allowed);
}
#else
void on_cores(std::size_t cores, const std::function<void()>& body) {
  std::thread([&] {
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof(allowed), &allowed), 0);
    cpu_set_t narrowed;
    CPU_ZERO(&narrowed);
    std::size_t kept = 0;
    for (int cpu = 0; cpu < CPU_SETSIZE && kept < cores; ++cpu) {
      if (CPU_ISSET(cpu, &allowed)) {
        CPU_SET(cpu, &narrowed);
        ++kept;
      }
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof(narrowed), &narrowed), 0);
    body();
  }).join();
}
#endif

TEST(UnpackingWithWorkers, OnOneCoreEntriesAreWrittenStrictlyInOrder) {
  on_cores(1, [] {
    EXPECT_EQ(platform::usable_cores(), 1u);
    Unpacking unpacking;
    const Result<void> result = unpacking.run({{3, Fault::DamagedLarge}});
    ASSERT_TRUE(result.is_error());
    EXPECT_EQ(result.error().text(), "Erro de arquivo: CRC error");
    // The first failure ends the unpacking: no entry after it is touched.
    for (std::size_t i = 0; i < kEntries; ++i) {
      EXPECT_EQ(fs::exists(unpacking.target() / ("f" + std::to_string(i) + ".bin")), i <= 3) << i;
    }
  });
}

TEST(UsableCores, FollowsTheAffinity) {
  const std::size_t all = platform::usable_cores();
  ASSERT_GE(all, 1u);
  if (all >= 2)
    on_cores(2, [] { EXPECT_EQ(platform::usable_cores(), 2u); });
}

}  // namespace
}  // namespace launcher::test

namespace launcher::test {
namespace {

void put32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (std::size_t i = 0; i < 4; ++i)
    bytes[at + i] = static_cast<char>(value >> (8 * i));
}

// The first byte of an entry's content, past its local header.
std::size_t content_at(const std::string& bytes, std::size_t local) {
  const auto u16 = [&bytes](std::size_t at) {
    return static_cast<std::size_t>(static_cast<unsigned char>(bytes[at])) |
           static_cast<std::size_t>(static_cast<unsigned char>(bytes[at + 1])) << 8;
  };
  return local + 30 + u16(local + 26) + u16(local + 28);
}

// The outcome of `unpack` into `many` on the usable cores and into `one` on
// one core, each as its text (empty for success).
std::pair<std::string, std::string> outcomes_both_ways(
    const std::function<Result<void>(const fs::path&)>& unpack, const fs::path& many,
    const fs::path& one) {
  const auto text_of = [](const Result<void>& result) {
    return result.is_error() ? result.error().text() : std::string();
  };
  const std::string on_workers = text_of(unpack(many));
  std::string on_one_core;
  on_cores(1, [&] { on_one_core = text_of(unpack(one)); });
  return {on_workers, on_one_core};
}

// The workers read each entry's bytes without the ZIP reader that one core
// uses: a fault in an entry, of its content or of where its bytes lie, must
// give the same outcome both ways.
TEST(UnpackingWithWorkers, AFaultyEntryGivesTheOutcomeOfOneCore) {
  const std::string text(50'000, 'v');
  using Patch = std::function<void(std::string&, std::size_t central, std::size_t local)>;
  struct Case {
    const char* label;
    ZipMethod method;
    Patch patch;
    std::string error;  // empty for success
  };
  const Case cases[] = {
      {"sound, deflate", ZipMethod::Deflate, nullptr, ""},
      {"sound, bzip2", ZipMethod::Bzip2, nullptr, ""},
      {"damaged deflate data", ZipMethod::Deflate,
       [](std::string& bytes, std::size_t, std::size_t local) {
         bytes[content_at(bytes, local)] = '\xff';
       },
       "Erro de arquivo: Zlib error: "},
      {"damaged bzip2 data", ZipMethod::Bzip2,
       [](std::string& bytes, std::size_t, std::size_t local) {
         bytes[content_at(bytes, local) + 20] ^= 0x55;
       },
       "Erro de arquivo: Compressed data invalid"},
      {"stored, a size the content does not have", ZipMethod::Store,
       [](std::string& bytes, std::size_t central, std::size_t) { put32(bytes, central + 24, 7); },
       "Erro de arquivo: Zip archive inconsistent"},
      {"deflate cut short by its stored size", ZipMethod::Deflate,
       [](std::string& bytes, std::size_t central, std::size_t) { put32(bytes, central + 20, 9); },
       "Erro de arquivo: CRC error"},
      {"content past the end of the archive", ZipMethod::Store,
       [](std::string& bytes, std::size_t central, std::size_t) {
         put32(bytes, central + 20, 1 << 30);
       },
       "Erro de arquivo: Premature end of file"},
      {"local header in the last bytes", ZipMethod::Store,
       [](std::string& bytes, std::size_t central, std::size_t) {
         put32(bytes, central + 42, static_cast<std::uint32_t>(bytes.size() - 28));
       },
       "Erro ZIP: invalid Zip archive: Premature end of file"},
      {"local header past the end", ZipMethod::Store,
       [](std::string& bytes, std::size_t central, std::size_t) {
         put32(bytes, central + 42, static_cast<std::uint32_t>(bytes.size() + 100));
       },
       "Erro ZIP: invalid Zip archive: Invalid argument"},
      {"local header naming content past the end", ZipMethod::Store,
       [](std::string& bytes, std::size_t, std::size_t local) {
         bytes[local + 28] = '\xff';
         bytes[local + 29] = '\xff';
       },
       ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const auto unpack = [&](const fs::path& folder) {
      ZipBuilder zip;
      for (int i = 0; i < 8; ++i)
        zip.file("before" + std::to_string(i), noise(3000, static_cast<std::uint32_t>(i)));
      zip.file("faulty.bin", text, c.method);
      zip.file("after.bin", "a");
      zip.write(folder / "p.zip");
      if (c.patch)
        patch_entry(folder / "p.zip", 8, c.patch);
      return extract_zip(folder / "p.zip", folder / "work");
    };
    TempDir many;
    TempDir one;
    const auto [on_workers, on_one_core] = outcomes_both_ways(unpack, many.path(), one.path());
    EXPECT_EQ(on_workers, on_one_core);
    if (!c.error.empty() || c.patch == nullptr) {
      EXPECT_EQ(on_workers, c.error);
    }
    if (on_workers.empty()) {
      EXPECT_TRUE(read_file(many / "work/faulty.bin") == read_file(one / "work/faulty.bin"));
    }
  }
}

// An archive that reads two ways: its end record's comment holds a second
// archive whose directory names the same entries (names, sizes, CRCs) at
// other places, one of them damaged. The ZIP reader takes one of the two
// directories; the workers must read each entry where it does, or leave the
// archive to it.
TEST(UnpackingWithWorkers, AnArchiveThatReadsTwoWaysGivesTheOutcomeOfOneCore) {
  const auto u32 = [](const std::string& bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i)
      value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
  };
  const auto unpack = [&](const fs::path& folder) {
    ZipBuilder zip;
    for (int i = 0; i < 4; ++i)
      zip.file("f" + std::to_string(i) + ".bin", noise(2000, static_cast<std::uint32_t>(i)),
               ZipMethod::Store);
    zip.write(folder / "first.zip");
    zip.write(folder / "second.zip");
    const std::string first = read_file(folder / "first.zip");
    for (std::size_t index = 0; index < 4; ++index) {
      patch_entry(folder / "second.zip", index,
                  [&](std::string& bytes, std::size_t central, std::size_t local) {
                    put32(bytes, central + 42,
                          u32(bytes, central + 42) + static_cast<std::uint32_t>(first.size()));
                    if (index == 2)
                      bytes[content_at(bytes, local)] ^= 0x55;
                  });
    }
    std::string second = read_file(folder / "second.zip");
    const std::size_t second_end = second.size() - 22;
    put32(second, second_end + 16,
          u32(second, second_end + 16) + static_cast<std::uint32_t>(first.size()));
    std::string archive = first;
    archive[first.size() - 2] = static_cast<char>(second.size() & 0xff);
    archive[first.size() - 1] = static_cast<char>(second.size() >> 8);
    write_file(folder / "p.zip", archive + second);
    return extract_zip(folder / "p.zip", folder / "work");
  };
  TempDir many;
  TempDir one;
  const auto [on_workers, on_one_core] = outcomes_both_ways(unpack, many.path(), one.path());
  EXPECT_EQ(on_workers, on_one_core);
  if (on_workers.empty() && on_one_core.empty()) {
    EXPECT_TRUE(read_file(many / "work/f2.bin") == read_file(one / "work/f2.bin"));
  }
}

}  // namespace
}  // namespace launcher::test
