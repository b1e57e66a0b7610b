#include "install/archive_blocks.hpp"

#include <algorithm>
#include <cstring>

namespace launcher {

ArchiveBlocks::ArchiveBlocks(platform::FileStream& file, std::uint64_t size, std::size_t block,
                             std::size_t least)
    : file_(file), size_(size), block_(block), least_(std::min(least, block)) {}

Result<std::span<const char>> ArchiveBlocks::at(std::uint64_t offset, std::uint64_t wanted) {
  if (wanted == 0)
    return std::span<const char>();
  if (offset < block_start_ || offset >= block_start_ + block_length_) {
    const auto length = static_cast<std::size_t>(
        std::max<std::uint64_t>(std::min<std::uint64_t>(wanted, block_.size()), least_));
    block_length_ = 0;
    block_start_ = offset;
    block_length_ = TRY(file_.read_at(offset, block_.data(), length));
    if (block_length_ == 0)
      return std::span<const char>();
  }
  const auto from = static_cast<std::size_t>(offset - block_start_);
  const auto count =
      static_cast<std::size_t>(std::min<std::uint64_t>(wanted, block_length_ - from));
  return std::span<const char>(block_.data() + from, count);
}

Result<std::size_t> ArchiveBlocks::copy(std::uint64_t offset, char* out, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const std::span<const char> bytes = TRY(at(offset + done, length - done));
    if (bytes.empty())
      break;
    std::memcpy(out + done, bytes.data(), bytes.size());
    done += bytes.size();
  }
  return done;
}

}  // namespace launcher
