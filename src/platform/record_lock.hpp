#pragma once
// A hold on a file that the Linux build and the Windows build both see, even
// side by side under Wine: a write lock on the file's first byte
// (first_byte_lock.hpp). The system lets go of it when the holder ends,
// however it ends. One implementation per platform (record_lock_posix.cpp,
// record_lock_windows.cpp).
#include <cstdint>
#include <filesystem>
#include <optional>

#include "base/result.hpp"

namespace launcher::platform {

class RecordLock {
 public:
  // Makes the file path and takes the lock on it. Nothing when the name is
  // taken (by a link too) or another holder took the new file first: the
  // file is then not the caller's.
  static Result<std::optional<RecordLock>> take_new(const std::filesystem::path& path);
  // Takes the lock on the existing file path without waiting: nothing when
  // another holder has it. Never through a link, never making the file.
  static Result<std::optional<RecordLock>> try_take(const std::filesystem::path& path);

  RecordLock(RecordLock&& other) noexcept : handle_(other.handle_) { other.handle_ = kNoHandle; }
  RecordLock& operator=(RecordLock&&) = delete;
  RecordLock(const RecordLock&) = delete;
  RecordLock& operator=(const RecordLock&) = delete;
  // Lets go of the lock.
  ~RecordLock();

 private:
  // A descriptor or a Windows handle; -1 is neither.
  static constexpr std::intptr_t kNoHandle = -1;
  explicit RecordLock(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_ = kNoHandle;
};

}  // namespace launcher::platform
