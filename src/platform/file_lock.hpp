#pragma once
// A hold on a file that every process on the machine sees: one holder at a
// time, and the system lets go of it when the holder ends, however it ends,
// so that a killed process never leaves it taken.
//
// The Linux build and the Windows build under Wine see each other's hold, as
// with the claims: both take it as first_byte_lock.hpp says, limits included.
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace launcher::platform {

class FileLock {
 public:
  // Takes the lock on path, creating the file when it is missing, without
  // waiting: nothing when another holder has it. The file stays after release;
  // removing it would let a second taker lock a file of the same name that a
  // third no longer sees.
  static Result<std::optional<FileLock>> try_take(const std::filesystem::path& path);

  FileLock(FileLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  FileLock& operator=(FileLock&& other) noexcept {
    if (this != &other) {
      release();
      handle_ = other.handle_;
      other.handle_ = kNoHandle;
    }
    return *this;
  }
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  // Lets go of the lock.
  ~FileLock() { release(); }

 private:
  // A descriptor or a Windows handle; -1 is neither.
  static constexpr std::intptr_t kNoHandle = -1;
  explicit FileLock(std::intptr_t handle) : handle_(handle) {}
  // The one part that differs by platform.
  void release();
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace launcher::platform
