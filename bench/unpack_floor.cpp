// The unpacking floor: a ZIP package unpacked with plain libzip on every
// usable core, as fast as this machine lets it, for the install's critical
// path (bench/floor.py). The archive is mapped into memory once (its pages
// faulted in by whichever thread reads them first) and every
// thread opens its own reader over the mapping, so no reader waits on a
// system call to get its bytes; the file entries are dealt out largest first
// to whichever thread takes the next one. The folders are made first.
// Nothing of the launcher is used: this is the yardstick.
//
//   bench-unpack-floor ARCHIVE FOLDER
//
// Exit status 0 when every entry was written whole (libzip checks each
// entry's CRC-32 as it reads), 1 with a message otherwise.
#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Entry {
  zip_uint64_t index;
  zip_uint64_t size;
  std::string name;
};

std::mutex failure_mutex;
std::string failure;
std::atomic<bool> failed{false};

void fail(const std::string& text) {
  std::lock_guard lock(failure_mutex);
  if (failure.empty())
    failure = text;
  failed = true;
}

zip_t* open_reader(const void* bytes, std::size_t size) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(bytes, size, 0, &error);
  zip_t* reader = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
  if (!reader) {
    fail(std::string("cannot open the archive: ") + zip_error_strerror(&error));
    if (source)
      zip_source_free(source);
  }
  zip_error_fini(&error);
  return reader;
}

bool write_entry(zip_t* reader, const Entry& entry, const fs::path& folder,
                 std::vector<char>& buffer) {
  zip_file_t* in = zip_fopen_index(reader, entry.index, 0);
  if (!in) {
    fail(entry.name + ": " + zip_strerror(reader));
    return false;
  }
  const int out =
      ::open((folder / entry.name).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  bool whole = out >= 0;
  while (whole) {
    const zip_int64_t count = zip_fread(in, buffer.data(), buffer.size());
    if (count < 0) {
      fail(entry.name + ": " + zip_file_strerror(in));
      whole = false;
    }
    if (count <= 0)
      break;
    for (zip_int64_t done = 0; done < count;) {
      const ssize_t written =
          ::write(out, buffer.data() + done, static_cast<std::size_t>(count - done));
      if (written <= 0) {
        fail(entry.name + ": " + std::strerror(errno));
        whole = false;
        break;
      }
      done += written;
    }
  }
  if (out < 0)
    fail(entry.name + ": " + std::strerror(errno));
  else if (::close(out) != 0)
    whole = false;
  zip_fclose(in);
  return whole;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[2];
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  const auto size = static_cast<std::size_t>(info.st_size);
  void* bytes = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
  if (bytes == MAP_FAILED) {
    std::perror("mmap");
    return 1;
  }

  zip_t* first = open_reader(bytes, size);
  if (!first) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  std::vector<Entry> entries;
  std::unordered_set<std::string> folders;
  const zip_int64_t count = zip_get_num_entries(first, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    if (zip_stat_index(first, static_cast<zip_uint64_t>(i), 0, &stat) != 0) {
      std::fprintf(stderr, "entry %lld: %s\n", static_cast<long long>(i), zip_strerror(first));
      return 1;
    }
    const std::string name = stat.name;
    const bool is_folder = !name.empty() && name.back() == '/';
    const fs::path made = is_folder ? folder / name : (folder / name).parent_path();
    if (folders.insert(made.string()).second)
      fs::create_directories(made);
    if (is_folder)
      continue;
    entries.push_back({static_cast<zip_uint64_t>(i), stat.size, name});
  }
  std::stable_sort(entries.begin(), entries.end(),
                   [](const Entry& a, const Entry& b) { return a.size > b.size; });

  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  std::atomic<std::size_t> next{0};
  const auto work = [&](zip_t* reader) {
    std::vector<char> buffer(std::size_t{1} << 20);
    for (std::size_t taken = next++; taken < entries.size() && !failed; taken = next++)
      write_entry(reader, entries[taken], folder, buffer);
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < cores; ++i) {
    threads.emplace_back([&] {
      if (zip_t* reader = open_reader(bytes, size)) {
        work(reader);
        zip_discard(reader);
      }
    });
  }
  work(first);
  for (std::thread& thread : threads)
    thread.join();
  zip_discard(first);
  if (failed) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}
