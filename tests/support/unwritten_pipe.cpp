#include "support/unwritten_pipe.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

namespace launcher::test {

UnwrittenPipe::UnwrittenPipe(std::filesystem::path path) : path_(std::move(path)) {
  std::filesystem::create_directories(path_.parent_path());
  std::filesystem::remove(path_);
  EXPECT_EQ(::mkfifo(path_.c_str(), 0644), 0) << path_;
  guard_ = std::thread([this] { guard(); });
}

UnwrittenPipe::~UnwrittenPipe() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  stop_changed_.notify_all();
  guard_.join();
}

bool UnwrittenPipe::was_waited_on() const {
  std::lock_guard lock(mutex_);
  return waited_on_;
}

void UnwrittenPipe::guard() {
  using namespace std::chrono_literals;
  // Far longer than any reader that does not wait needs; the pipe is free
  // of readers until then.
  std::unique_lock lock(mutex_);
  if (stop_changed_.wait_for(lock, 20s, [this] { return stop_; }))
    return;
  while (!stop_) {
    // Opening for writing without waiting succeeds only while a reader has
    // it open; closing it again ends that reader's read.
    const int writer = ::open(path_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (writer >= 0) {
      // The pipe itself, not a file that took its name meanwhile.
      struct stat status {};
      if (::fstat(writer, &status) == 0 && S_ISFIFO(status.st_mode))
        waited_on_ = true;
      ::close(writer);
    }
    stop_changed_.wait_for(lock, 100ms, [this] { return stop_; });
  }
}

}  // namespace launcher::test
