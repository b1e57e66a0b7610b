#include "install/entry_reader.hpp"

#include <zip.h>

#include <algorithm>
#include <limits>

#include "install/zip_reader.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// A block holds the small entries that lie together, or a part of a large one.
constexpr std::size_t kReadBlock = std::size_t{1} << 20;
constexpr std::size_t kOutputBlock = std::size_t{256} << 10;
constexpr std::uint16_t kStored = 0;
constexpr std::uint16_t kDeflated = 8;
constexpr std::uint16_t kBzip2 = 12;
// The two lengths of a local header, and the header's fixed part.
constexpr std::uint64_t kLengthsAt = 26;
constexpr std::uint64_t kLocalHeaderLength = 30;
constexpr std::uint64_t kMostOffset = std::numeric_limits<std::int64_t>::max();

// A fault of the content (damaged data, a bad CRC, a short archive) fails the
// unpacking as a file error, with the ZIP reader's text for it.
LauncherError content_failure(int zip_code) {
  return LauncherError::io(zip_short_description(zip_code));
}

std::uint32_t add_to_crc(std::uint32_t crc, std::span<const char> bytes) {
  while (!bytes.empty()) {
    const auto count = static_cast<uInt>(std::min<std::size_t>(bytes.size(), 1u << 30));
    crc =
        static_cast<std::uint32_t>(crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), count));
    bytes = bytes.subspan(count);
  }
  return crc;
}

// One step of a decompressor: zlib's inflate and libbzip2 as one shape. Gives
// whether the stream has ended, or the ZIP reader's code for its fault.
struct Inflate {
  z_stream& stream;
  Result<bool, int> operator()() {
    switch (inflate(&stream, Z_SYNC_FLUSH)) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: the input has run out
        return false;
      case Z_STREAM_END:
        return true;
      default:
        return ZIP_ER_ZLIB;  // the ZIP reader's one code for any fault of zlib's
    }
  }
};

struct Bunzip2 {
  bz_stream& stream;
  Result<bool, int> operator()() {
    switch (BZ2_bzDecompress(&stream)) {
      case BZ_OK:
        return false;
      case BZ_STREAM_END:
        return true;
      case BZ_DATA_ERROR:
      case BZ_DATA_ERROR_MAGIC:
      case BZ_UNEXPECTED_EOF:
        return ZIP_ER_COMPRESSED_DATA;
      case BZ_MEM_ERROR:
        return ZIP_ER_MEMORY;
      default:
        return ZIP_ER_INTERNAL;
    }
  }
};

// Where a stream keeps its input and output, for both libraries.
void give_input(z_stream& stream, std::span<const char> bytes) {
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
}
void give_input(bz_stream& stream, std::span<const char> bytes) {
  stream.next_in = const_cast<char*>(bytes.data());
  stream.avail_in = static_cast<unsigned>(bytes.size());
}
void give_output(z_stream& stream, std::vector<char>& out) {
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
}
void give_output(bz_stream& stream, std::vector<char>& out) {
  stream.next_out = out.data();
  stream.avail_out = static_cast<unsigned>(out.size());
}

}  // namespace

EntryReader::EntryReader(platform::FileStream& file, std::uint64_t size)
    : blocks_(file, size, kReadBlock), output_(kOutputBlock) {}

EntryReader::~EntryReader() {
  if (inflater_ready_)
    inflateEnd(&inflater_);
}

void EntryReader::read_ahead(std::uint64_t start, std::uint64_t end) {
  // A read that fails here fails again, and is reported, when an entry needs it.
  if (end > start)
    static_cast<void>(blocks_.at(start, end - start));
}

Result<std::uint64_t> EntryReader::open(const EntryPlan& plan, std::uint64_t header) {
  if (plan.encrypted)
    return zip_failure(ZIP_ER_NOPASSWD);
  // The methods read here, each only where the ZIP reader of this build reads
  // it too: every entry gets one answer whichever way it is unpacked.
  const bool readable = plan.method == kStored || plan.method == kDeflated || plan.method == kBzip2;
  if (plan.method != kStored &&
      (!readable || zip_compression_method_supported(plan.method, 0) == 0))
    return zip_failure(ZIP_ER_COMPNOTSUPP);
  const std::uint64_t size = blocks_.size();
  if (header > size || size - header < kLengthsAt)
    return zip_failure(ZIP_ER_INVAL);
  char lengths[4];
  const auto copied = blocks_.copy(header + kLengthsAt, lengths, sizeof lengths);
  if (copied.is_error())
    return zip_failure(ZIP_ER_READ);
  if (copied.value() < sizeof lengths)
    return zip_failure(ZIP_ER_EOF);
  const auto byte = [&lengths](std::size_t i) {
    return static_cast<std::uint64_t>(static_cast<unsigned char>(lengths[i]));
  };
  const std::uint64_t start =
      header + kLocalHeaderLength + (byte(0) | byte(1) << 8) + (byte(2) | byte(3) << 8);
  if (plan.stored_size > kMostOffset - start)
    return zip_failure(ZIP_ER_INVAL);
  return start;
}

Result<std::span<const char>> EntryReader::input(std::uint64_t offset, std::uint64_t wanted) {
  if (offset > blocks_.size())
    return content_failure(ZIP_ER_INVAL);
  const std::span<const char> bytes = TRY(blocks_.at(offset, wanted));
  if (bytes.empty())
    return content_failure(ZIP_ER_EOF);
  return bytes;
}

Result<void> EntryReader::copy_stored(const EntryPlan& plan, std::uint64_t start, Sink& sink,
                                      std::uint32_t& crc, std::uint64_t& produced) {
  while (produced < plan.stored_size) {
    const std::span<const char> bytes = TRY(input(start + produced, plan.stored_size - produced));
    TRY(sink.write_all(bytes.data(), bytes.size()));
    crc = add_to_crc(crc, bytes);
    produced += bytes.size();
  }
  return {};
}

template <typename Stream, typename Step>
Result<void> EntryReader::decompress(Stream& stream, Step step, const EntryPlan& plan,
                                     std::uint64_t start, Sink& sink, std::uint32_t& crc,
                                     std::uint64_t& produced) {
  std::uint64_t consumed = 0;
  give_input(stream, {});
  for (;;) {
    if (stream.avail_in == 0 && consumed < plan.stored_size) {
      const std::span<const char> bytes = TRY(input(start + consumed, plan.stored_size - consumed));
      give_input(stream, bytes);
      consumed += bytes.size();
    }
    give_output(stream, output_);
    const Result<bool, int> ended = step();
    const std::size_t count = output_.size() - stream.avail_out;
    if (count > 0) {
      TRY(sink.write_all(output_.data(), count));
      crc = add_to_crc(crc, std::span<const char>(output_.data(), count));
      produced += count;
    }
    if (ended.is_error())
      return content_failure(ended.error());
    // A stream cut short ends with its input, as with the ZIP reader: the
    // checks below tell whether what came out is the content.
    if (ended.value() || (stream.avail_in == 0 && consumed == plan.stored_size && count == 0))
      return {};
  }
}

Result<void> EntryReader::write(const EntryPlan& plan, std::uint64_t start,
                                const fs::path& output) {
  platform::FileStream sink = TRY(platform::FileStream::create_write(output));
  std::uint32_t crc = add_to_crc(0, {});
  std::uint64_t produced = 0;
  if (plan.method == kStored) {
    TRY(copy_stored(plan, start, sink, crc, produced));
  } else if (plan.method == kDeflated) {
    if (!inflater_ready_) {
      if (inflateInit2(&inflater_, -MAX_WBITS) != Z_OK)
        return content_failure(ZIP_ER_MEMORY);
      inflater_ready_ = true;
    } else {
      inflateReset(&inflater_);
    }
    TRY(decompress(inflater_, Inflate{inflater_}, plan, start, sink, crc, produced));
  } else {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
      return content_failure(ZIP_ER_MEMORY);
    auto done = decompress(stream, Bunzip2{stream}, plan, start, sink, crc, produced);
    BZ2_bzDecompressEnd(&stream);
    TRY(std::move(done));
  }
  if (crc != plan.crc)
    return content_failure(ZIP_ER_CRC);
  if (produced != plan.size)
    return content_failure(ZIP_ER_INCONS);
  return sink.close();
}

}  // namespace launcher
