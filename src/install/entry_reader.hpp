#pragma once
// One worker's reading of entries: the local header and the content of each
// entry read straight from the archive file, decompressed with zlib (deflate)
// or libbzip2, the CRC-32 and size checked at the end. The ZIP reader has read
// the directory once for all workers; what it would refuse on opening an entry
// (encryption, a method it does not read, a header outside the file) is
// refused here with its own texts, so that an entry gives the same outcome
// whichever way it is unpacked. Private to the unpacking in src/install.
#include <bzlib.h>
#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <vector>

#include "base/result.hpp"
#include "install/archive_blocks.hpp"
#include "install/entry_plan.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

class EntryReader {
 public:
  EntryReader(platform::FileStream& file, std::uint64_t size);
  EntryReader(const EntryReader&) = delete;
  EntryReader& operator=(const EntryReader&) = delete;
  ~EntryReader();

  // Reads the bytes from `start` to `end` at once where they fit one block:
  // the headers and contents of the small entries that lie there.
  void read_ahead(std::uint64_t start, std::uint64_t end);

  // Where the content of the entry whose local header is at `header` starts,
  // as the ZIP reader opens an entry: a failure is a ZIP error.
  Result<std::uint64_t> open(const EntryPlan& plan, std::uint64_t header);

  // The content starting at `start`, written to a new file at `output`; a
  // failure of the content or of its checks is a file error.
  Result<void> write(const EntryPlan& plan, std::uint64_t start,
                     const std::filesystem::path& output);

 private:
  using Sink = platform::FileStream;
  Result<void> copy_stored(const EntryPlan& plan, std::uint64_t start, Sink& sink,
                           std::uint32_t& crc, std::uint64_t& produced);
  template <typename Stream, typename Step>
  Result<void> decompress(Stream& stream, Step step, const EntryPlan& plan, std::uint64_t start,
                          Sink& sink, std::uint32_t& crc, std::uint64_t& produced);
  Result<std::span<const char>> input(std::uint64_t offset, std::uint64_t wanted);

  ArchiveBlocks blocks_;
  std::vector<char> output_;
  z_stream inflater_{};
  bool inflater_ready_ = false;
};

}  // namespace launcher
