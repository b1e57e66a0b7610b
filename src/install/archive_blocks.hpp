#pragma once
// The archive file read in blocks by one reader: the reads of an entry's
// header and content, or of the directory, come one after another from
// nearby places, so one system call serves many of them. A block is read only
// as far as its reader asks, so small entries cost only their own bytes.
// Private to the unpacking in src/install.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "base/result.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

class ArchiveBlocks {
 public:
  // Reads name their offset and leave no position behind, so several
  // ArchiveBlocks may share the one open file. A block read anew holds at
  // least `least` bytes where the file has them (a reader that goes on from
  // where it stopped), at most `block`.
  ArchiveBlocks(platform::FileStream& file, std::uint64_t size, std::size_t block,
                std::size_t least = 0);

  std::uint64_t size() const { return size_; }

  // Some of the `wanted` bytes at `offset`, at least one unless the file ends
  // there: from the block held when it covers `offset`, otherwise from a block
  // read anew at `offset`, as long as `wanted` (or the least) and the block
  // allow.
  Result<std::span<const char>> at(std::uint64_t offset, std::uint64_t wanted);

  // Exactly `length` bytes at `offset` into `out`; fewer only where the file
  // ends. Gives how many were copied.
  Result<std::size_t> copy(std::uint64_t offset, char* out, std::size_t length);

 private:
  platform::FileStream& file_;
  std::uint64_t size_;
  std::vector<char> block_;
  std::size_t least_;
  std::uint64_t block_start_ = 0;
  std::size_t block_length_ = 0;
};

}  // namespace launcher
