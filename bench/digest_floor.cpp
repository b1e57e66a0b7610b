// The repair check's floor: the SHA-256 of every file of a list, with
// OpenSSL on every usable core, each thread taking the largest file left and
// reading it in blocks of BYTES (64 KiB unless told). Nothing of the launcher
// is used: this is the yardstick (bench/floor.py).
//
//   bench-digest-floor [--block BYTES] SUMS FOLDER
//
// SUMS holds "DIGEST  PATH" lines as `sha256sum` writes them, PATH relative
// to FOLDER. Exit status 0 when every file has its digest, 1 with a message
// naming the first that does not.
#include <fcntl.h>
#include <openssl/evp.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "first_failure.hpp"

namespace {

struct File {
  std::string path;
  std::string digest;
  off_t size = 0;
};

std::string hex(const unsigned char* bytes, unsigned int length) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned int i = 0; i < length; ++i) {
    text.push_back(kHex[bytes[i] >> 4]);
    text.push_back(kHex[bytes[i] & 0x0f]);
  }
  return text;
}

void check(int folder, const File& file, EVP_MD_CTX* context, std::vector<char>& buffer) {
  const int fd = ::openat(folder, file.path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    fail(file.path + ": " + std::strerror(errno));
    return;
  }
  EVP_DigestInit_ex(context, EVP_sha256(), nullptr);
  for (;;) {
    const ssize_t count = ::read(fd, buffer.data(), buffer.size());
    if (count < 0) {
      fail(file.path + ": " + std::strerror(errno));
      ::close(fd);
      return;
    }
    if (count == 0)
      break;
    EVP_DigestUpdate(context, buffer.data(), static_cast<std::size_t>(count));
  }
  ::close(fd);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_DigestFinal_ex(context, digest, &length);
  if (hex(digest, length) != file.digest)
    fail(file.path + ": digest differs");
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t block = 65536;
  if (argc == 5 && std::string(argv[1]) == "--block") {
    block = std::strtoul(argv[2], nullptr, 10);
    argv += 2;
    argc -= 2;
  }
  if (argc != 3 || block == 0) {
    std::fprintf(stderr, "usage: %s [--block BYTES] SUMS FOLDER\n", argv[0]);
    return 2;
  }
  const int folder = ::open(argv[2], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) {
    std::perror(argv[2]);
    return 1;
  }
  std::vector<File> files;
  std::ifstream sums(argv[1]);
  for (std::string line; std::getline(sums, line);) {
    const std::size_t gap = line.find("  ");
    if (gap == std::string::npos) {
      std::fprintf(stderr, "%s: not a sums line: %s\n", argv[1], line.c_str());
      return 1;
    }
    File file{line.substr(gap + 2), line.substr(0, gap)};
    struct stat info {};
    if (::fstatat(folder, file.path.c_str(), &info, 0) != 0) {
      std::perror(file.path.c_str());
      return 1;
    }
    file.size = info.st_size;
    files.push_back(std::move(file));
  }
  std::stable_sort(files.begin(), files.end(),
                   [](const File& a, const File& b) { return a.size > b.size; });

  cpu_set_t usable;
  CPU_ZERO(&usable);
  const int cores = sched_getaffinity(0, sizeof usable, &usable) == 0 ? CPU_COUNT(&usable) : 1;
  std::atomic<std::size_t> next{0};
  const auto work = [&] {
    EVP_MD_CTX* context = EVP_MD_CTX_new();
    std::vector<char> buffer(block);
    for (std::size_t taken = next++; taken < files.size() && !failed; taken = next++)
      check(folder, files[taken], context, buffer);
    EVP_MD_CTX_free(context);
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
