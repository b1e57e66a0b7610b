#pragma once
// A named pipe that nobody writes to, in the place of a file the launcher
// reads: a read that waits for a writer would hang the test for good, so a
// guard releases such a reader after a while (it then reads an empty file)
// and the test fails with it instead. Linux hosts only.
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

namespace launcher::test {

class UnwrittenPipe {
 public:
  explicit UnwrittenPipe(std::filesystem::path path);
  ~UnwrittenPipe();
  UnwrittenPipe(const UnwrittenPipe&) = delete;
  UnwrittenPipe& operator=(const UnwrittenPipe&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // Whether someone waited on the pipe until the guard released them.
  bool was_waited_on() const;

 private:
  void guard();

  std::filesystem::path path_;
  mutable std::mutex mutex_;
  std::condition_variable stop_changed_;
  bool stop_ = false;
  bool waited_on_ = false;
  std::thread guard_;
};

}  // namespace launcher::test
