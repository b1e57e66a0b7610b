// The unpacking floor: a ZIP package unpacked with plain libzip on every
// usable core, as fast as this machine lets it, for the install's critical
// path (bench/floor.py). Every thread opens its own reader over the archive;
// the file entries are dealt out largest first to whichever thread takes the
// next one. The folders are made first. Nothing of the launcher is used: this
// is the yardstick.
//
//   bench-unpack-floor [--read HOW] ARCHIVE FOLDER
//
// HOW is how the readers get the archive's bytes:
//   pread     (the default) `pread` into a 1 MiB block per reader, large
//             reads straight into libzip's buffer
//   mapping   one mapping, its pages faulted in by whichever thread reads them
//   populate  one mapping, its pages mapped in at once
// The default is the fastest measured (bench/README.md): faulting in the
// mapping's pages costs more than copying them out of the page cache.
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
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "first_failure.hpp"

namespace {

namespace fs = std::filesystem;

struct Entry {
  zip_uint64_t index;
  zip_uint64_t size;
  std::string name;
};

// The archive read with pread: small requests served from a 1 MiB block.
struct PreadSource {
  int fd = -1;
  zip_uint64_t size = 0;
  zip_uint64_t position = 0;
  std::vector<char> block = std::vector<char>(std::size_t{1} << 20);
  zip_uint64_t block_start = 0;
  std::size_t block_length = 0;
  zip_error_t error{};

  zip_int64_t read(char* out, std::size_t length) {
    std::size_t done = 0;
    while (done < length && position < size) {
      if (position >= block_start && position < block_start + block_length) {
        const auto from = static_cast<std::size_t>(position - block_start);
        const std::size_t count = std::min(length - done, block_length - from);
        std::memcpy(out + done, block.data() + from, count);
        done += count;
        position += count;
        continue;
      }
      const bool straight = length - done >= block.size();
      const ssize_t count =
          ::pread(fd, straight ? out + done : block.data(), straight ? length - done : block.size(),
                  static_cast<off_t>(position));
      if (count < 0) {
        zip_error_set(&error, ZIP_ER_READ, errno);
        return -1;
      }
      if (count == 0)
        break;
      if (straight) {
        done += static_cast<std::size_t>(count);
        position += static_cast<zip_uint64_t>(count);
      } else {
        block_start = position;
        block_length = static_cast<std::size_t>(count);
      }
    }
    return static_cast<zip_int64_t>(done);
  }

  static zip_int64_t callback(void* user, void* data, zip_uint64_t length,
                              zip_source_cmd_t command) {
    auto* self = static_cast<PreadSource*>(user);
    switch (command) {
      case ZIP_SOURCE_OPEN:
        self->position = 0;
        return 0;
      case ZIP_SOURCE_READ:
        return self->read(static_cast<char*>(data), static_cast<std::size_t>(length));
      case ZIP_SOURCE_CLOSE:
      case ZIP_SOURCE_FREE:
        return 0;
      case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = self->size;
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
      }
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&self->error, data, length);
      case ZIP_SOURCE_SEEK: {
        const zip_int64_t offset =
            zip_source_seek_compute_offset(self->position, self->size, data, length, &self->error);
        if (offset < 0)
          return -1;
        self->position = static_cast<zip_uint64_t>(offset);
        return 0;
      }
      case ZIP_SOURCE_TELL:
        return static_cast<zip_int64_t>(self->position);
      case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
      default:
        zip_error_set(&self->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }
};

// Where the readers get the archive: a mapping (bytes) or pread on fd.
struct Archive {
  const void* bytes = nullptr;
  int fd = -1;
  std::size_t size = 0;
};

zip_t* open_reader(const Archive& archive, std::unique_ptr<PreadSource>& pread_source) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = nullptr;
  if (archive.bytes) {
    source = zip_source_buffer_create(archive.bytes, archive.size, 0, &error);
  } else {
    pread_source = std::make_unique<PreadSource>();
    pread_source->fd = archive.fd;
    pread_source->size = archive.size;
    zip_error_init(&pread_source->error);
    source = zip_source_function_create(&PreadSource::callback, pread_source.get(), &error);
  }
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
  std::string how = "pread";
  if (argc == 5 && std::string(argv[1]) == "--read") {
    how = argv[2];
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || (how != "populate" && how != "mapping" && how != "pread")) {
    std::fprintf(stderr, "usage: %s [--read pread|mapping|populate] ARCHIVE FOLDER\n", argv[0]);
    return 2;
  }
  const fs::path folder = argv[2];
  const int fd = ::open(argv[1], O_RDONLY | O_CLOEXEC);
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) {
    std::perror(argv[1]);
    return 1;
  }
  Archive archive{nullptr, fd, static_cast<std::size_t>(info.st_size)};
  if (how != "pread") {
    void* bytes = ::mmap(nullptr, archive.size, PROT_READ,
                         MAP_PRIVATE | (how == "populate" ? MAP_POPULATE : 0), fd, 0);
    if (bytes == MAP_FAILED) {
      std::perror("mmap");
      return 1;
    }
    archive.bytes = bytes;
  }

  std::unique_ptr<PreadSource> first_source;
  zip_t* first = open_reader(archive, first_source);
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
      std::unique_ptr<PreadSource> source;
      if (zip_t* reader = open_reader(archive, source)) {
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
