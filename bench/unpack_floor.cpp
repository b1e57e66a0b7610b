// The unpacking floor: a ZIP package unpacked on every usable core as fast as
// this machine lets it, for the install's critical path (bench/floor.py).
// Nothing of the launcher is used: this is the yardstick.
//
//   bench-unpack-floor ARCHIVE FOLDER
//
// The directory is read once, with one `pread`, and shared by the threads.
// The entries, in the order they lie in the archive, are cut into shares:
// small entries side by side, about 1 MiB of them, read with one `pread`, or
// one large entry read in 1 MiB blocks. The largest shares go first, each to
// whichever thread is free, so memory is a few blocks per thread whatever the
// number of entries, and a small entry costs its own bytes, not a block. The
// folders are made first. Each entry is inflated with zlib (or copied when
// stored) and its CRC-32 and size checked, as any unpacker must.
//
// It reads what the benchmark's packages hold (stored and deflated entries,
// Zip64 or not, no encryption) and fails on anything else: it is a floor for
// those packages, not an unpacker.
//
// Exit status 0 when every entry was written whole, 1 with a message
// otherwise.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "first_failure.hpp"

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kBlock = std::size_t{1} << 20;
constexpr std::size_t kOutput = std::size_t{256} << 10;
constexpr std::uint64_t kShare = std::uint64_t{1} << 20;

std::uint64_t le(const char* bytes, int count) {
  std::uint64_t value = 0;
  for (int i = 0; i < count; ++i)
    value |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return value;
}

// Exactly `length` bytes at `offset`, or false.
bool read_exactly(int fd, std::uint64_t offset, char* out, std::size_t length) {
  while (length > 0) {
    const ssize_t count = ::pread(fd, out, length, static_cast<off_t>(offset));
    if (count <= 0)
      return false;
    out += count;
    offset += static_cast<std::uint64_t>(count);
    length -= static_cast<std::size_t>(count);
  }
  return true;
}

struct Entry {
  std::string name;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint64_t stored = 0;
  std::uint64_t size = 0;
  std::uint64_t header = 0;
};

struct Directory {
  std::vector<Entry> entries;
  std::uint64_t start = 0;  // where the entries' bytes end
};

bool read_directory(int fd, std::uint64_t file_size, Directory& directory) {
  const std::uint64_t tail_start = file_size - std::min<std::uint64_t>(file_size, 65535 + 22);
  std::string tail(file_size - tail_start, '\0');
  if (tail.size() < 22 || !read_exactly(fd, tail_start, tail.data(), tail.size()))
    return false;
  std::size_t end = tail.size() - 22 + 1;
  while (end-- > 0 && le(tail.data() + end, 4) != 0x06054b50) {
  }
  if (end > tail.size())
    return false;
  const char* record = tail.data() + end;
  std::uint64_t count = le(record + 10, 2);
  std::uint64_t length = le(record + 12, 4);
  std::uint64_t start = le(record + 16, 4);
  char locator[20];
  char zip64[56];
  const std::uint64_t at = tail_start + end;
  if (at >= 20 && read_exactly(fd, at - 20, locator, 20) && le(locator, 4) == 0x07064b50) {
    if (!read_exactly(fd, le(locator + 8, 8), zip64, 56) || le(zip64, 4) != 0x06064b50)
      return false;
    count = le(zip64 + 32, 8);
    length = le(zip64 + 40, 8);
    start = le(zip64 + 48, 8);
  }
  if (start > file_size || length > file_size - start)
    return false;
  std::string bytes(length, '\0');
  if (!read_exactly(fd, start, bytes.data(), bytes.size()))
    return false;
  directory.start = start;
  directory.entries.reserve(count);
  for (std::size_t at_entry = 0; directory.entries.size() < count;) {
    if (at_entry + 46 > bytes.size() || le(bytes.data() + at_entry, 4) != 0x02014b50)
      return false;
    const char* record_at = bytes.data() + at_entry;
    const std::size_t name_length = le(record_at + 28, 2);
    const std::size_t extra_length = le(record_at + 30, 2);
    const std::size_t next = at_entry + 46 + name_length + extra_length + le(record_at + 32, 2);
    if (next > bytes.size())
      return false;
    Entry& entry = directory.entries.emplace_back();
    entry.method = static_cast<std::uint16_t>(le(record_at + 10, 2));
    entry.crc = static_cast<std::uint32_t>(le(record_at + 16, 4));
    entry.stored = le(record_at + 20, 4);
    entry.size = le(record_at + 24, 4);
    entry.header = le(record_at + 42, 4);
    entry.name.assign(record_at + 46, name_length);
    if ((le(record_at + 8, 2) & 1) != 0)
      return false;  // encrypted
    const char* extra = record_at + 46 + name_length;
    for (std::size_t field = 0; field + 4 <= extra_length;) {
      const std::size_t data = field + 4;
      field = data + le(extra + field + 2, 2);
      if (le(extra + data - 4, 2) != 0x0001 || field > extra_length)
        continue;
      std::size_t value = data;
      for (std::uint64_t* known : {&entry.size, &entry.stored, &entry.header}) {
        if (*known == 0xffffffff && value + 8 <= field) {
          *known = le(extra + value, 8);
          value += 8;
        }
      }
      break;
    }
    at_entry = next;
  }
  return true;
}

// One thread's view of the archive: the bytes asked for, from the block it
// holds or from a block read anew, at most 1 MiB and no more than asked.
class Reader {
 public:
  explicit Reader(int fd) : fd_(fd), block_(kBlock) {}

  std::span<const char> at(std::uint64_t offset, std::uint64_t wanted) {
    if (offset < start_ || offset >= start_ + length_) {
      const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, kBlock));
      const ssize_t count = ::pread(fd_, block_.data(), length, static_cast<off_t>(offset));
      start_ = offset;
      length_ = count > 0 ? static_cast<std::size_t>(count) : 0;
    }
    const auto from = static_cast<std::size_t>(offset - start_);
    const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(wanted, length_ - from));
    return {block_.data() + from, count};
  }

  bool copy(std::uint64_t offset, char* out, std::size_t length) {
    while (length > 0) {
      const std::span<const char> bytes = at(offset, length);
      if (bytes.empty())
        return false;
      std::memcpy(out, bytes.data(), bytes.size());
      out += bytes.size();
      offset += bytes.size();
      length -= bytes.size();
    }
    return true;
  }

 private:
  int fd_;
  std::vector<char> block_;
  std::uint64_t start_ = 0;
  std::size_t length_ = 0;
};

bool write_all(int out, const char* bytes, std::size_t length) {
  while (length > 0) {
    const ssize_t written = ::write(out, bytes, length);
    if (written <= 0)
      return false;
    bytes += written;
    length -= static_cast<std::size_t>(written);
  }
  return true;
}

// Entry's content, from its local header on, into `path`; fails with a message.
void write_entry(Reader& reader, z_stream& inflater, std::vector<char>& output, const Entry& entry,
                 const fs::path& path) {
  char header[30];
  if (!reader.copy(entry.header, header, sizeof header) || le(header, 4) != 0x04034b50)
    return fail(entry.name + ": no local header");
  if (entry.method != 0 && entry.method != 8)
    return fail(entry.name + ": compression method " + std::to_string(entry.method));
  const std::uint64_t data = entry.header + 30 + le(header + 26, 2) + le(header + 28, 2);
  const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (out < 0)
    return fail(entry.name + ": " + std::strerror(errno));
  std::uint32_t crc = static_cast<std::uint32_t>(crc32(0, nullptr, 0));
  std::uint64_t produced = 0;
  std::uint64_t consumed = 0;
  bool whole = true;
  const auto put = [&](const char* bytes, std::size_t length) {
    crc = static_cast<std::uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(length)));
    produced += length;
    if (!write_all(out, bytes, length)) {
      fail(entry.name + ": " + std::strerror(errno));
      whole = false;
    }
  };
  if (entry.method == 0) {
    while (whole && consumed < entry.stored) {
      const std::span<const char> bytes = reader.at(data + consumed, entry.stored - consumed);
      if (bytes.empty()) {
        fail(entry.name + ": cut short");
        whole = false;
        break;
      }
      put(bytes.data(), bytes.size());
      consumed += bytes.size();
    }
  } else {
    inflateReset(&inflater);
    inflater.avail_in = 0;
    for (int status = Z_OK; whole && status != Z_STREAM_END;) {
      if (inflater.avail_in == 0) {
        const std::span<const char> bytes = reader.at(data + consumed, entry.stored - consumed);
        if (bytes.empty()) {
          fail(entry.name + ": cut short");
          whole = false;
          break;
        }
        inflater.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
        inflater.avail_in = static_cast<uInt>(bytes.size());
        consumed += bytes.size();
      }
      inflater.next_out = reinterpret_cast<Bytef*>(output.data());
      inflater.avail_out = static_cast<uInt>(output.size());
      status = inflate(&inflater, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END) {
        fail(entry.name + ": damaged deflate data");
        whole = false;
        break;
      }
      put(output.data(), output.size() - inflater.avail_out);
    }
  }
  if (::close(out) != 0 && whole)
    fail(entry.name + ": " + std::strerror(errno));
  else if (whole && (crc != entry.crc || produced != entry.size))
    fail(entry.name + ": CRC or size does not match");
}

// Entries side by side in the archive (indices into `by_offset`), read with
// one call, or one large entry.
struct Share {
  std::size_t first = 0;
  std::size_t count = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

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
  Directory directory;
  if (!read_directory(fd, static_cast<std::uint64_t>(info.st_size), directory)) {
    std::fprintf(stderr, "%s: a directory this floor does not read\n", argv[1]);
    return 1;
  }

  std::vector<std::size_t> by_offset;
  std::unordered_set<std::string> folders;
  const std::vector<Entry>& entries = directory.entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    const bool is_folder = !name.empty() && name.back() == '/';
    const fs::path made = is_folder ? folder / name : (folder / name).parent_path();
    if (folders.insert(made.string()).second)
      fs::create_directories(made);
    if (!is_folder)
      by_offset.push_back(i);
  }
  std::stable_sort(by_offset.begin(), by_offset.end(), [&](std::size_t a, std::size_t b) {
    return entries[a].header < entries[b].header;
  });
  std::vector<Share> shares;
  for (std::size_t k = 0; k < by_offset.size(); ++k) {
    const std::uint64_t start = entries[by_offset[k]].header;
    const std::uint64_t end =
        k + 1 < by_offset.size() ? entries[by_offset[k + 1]].header : directory.start;
    if (!shares.empty() && end - shares.back().start <= kShare) {
      ++shares.back().count;
      shares.back().end = end;
      continue;
    }
    shares.push_back({k, 1, start, end});
  }
  std::stable_sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) {
    return a.end - a.start > b.end - b.start;
  });

  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    Reader reader(fd);
    std::vector<char> output(kOutput);
    z_stream inflater{};
    if (inflateInit2(&inflater, -MAX_WBITS) != Z_OK)
      return fail("zlib: no inflater");
    for (std::size_t taken = next++; taken < shares.size() && !failed; taken = next++) {
      const Share& share = shares[taken];
      reader.at(share.start, std::min(share.end - share.start, kShare));
      for (std::size_t k = share.first; k < share.first + share.count; ++k) {
        const Entry& entry = entries[by_offset[k]];
        write_entry(reader, inflater, output, entry, folder / entry.name);
      }
    }
    inflateEnd(&inflater);
  };
  std::vector<std::thread> threads;
  for (int i = 1; i < cores; ++i)
    threads.emplace_back(work);
  work();
  for (std::thread& thread : threads)
    thread.join();
  if (failed) {
    std::fprintf(stderr, "%s\n", failure.c_str());
    return 1;
  }
  return 0;
}
