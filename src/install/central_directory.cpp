#include "install/central_directory.hpp"

#include <algorithm>
#include <cstring>
#include <string>

#include "install/archive_blocks.hpp"

namespace launcher {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint32_t kEntrySignature = 0x02014b50;
constexpr std::size_t kEndLength = 22;
constexpr std::size_t kZip64LocatorLength = 20;
constexpr std::size_t kZip64EndLength = 56;
constexpr std::size_t kEntryLength = 46;
constexpr std::uint64_t kMostComment = 65535;
constexpr std::uint16_t kZip64Extra = 0x0001;
constexpr std::uint32_t kInZip64 = 0xffffffff;
// The directory is read from start to end: large blocks, few calls, while the
// reader holds its own copy of the directory.
constexpr std::size_t kDirectoryBlock = std::size_t{256} << 10;

std::uint64_t little_endian(const char* bytes, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i)
    value |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i])) << (8 * i);
  return value;
}
std::uint16_t le16(const char* bytes) {
  return static_cast<std::uint16_t>(little_endian(bytes, 2));
}
std::uint32_t le32(const char* bytes) {
  return static_cast<std::uint32_t>(little_endian(bytes, 4));
}
std::uint64_t le64(const char* bytes) {
  return little_endian(bytes, 8);
}

bool read_exactly(ArchiveBlocks& blocks, std::uint64_t offset, char* out, std::size_t length) {
  const auto copied = blocks.copy(offset, out, length);
  return copied.has_value() && copied.value() == length;
}

// Where the directories that an end record at `end` announces may start: the
// Zip64 one first, when a Zip64 locator comes before the record.
std::vector<std::uint64_t> announced_starts(ArchiveBlocks& blocks, std::uint64_t end) {
  std::vector<std::uint64_t> starts;
  char locator[kZip64LocatorLength];
  if (end >= kZip64LocatorLength &&
      read_exactly(blocks, end - kZip64LocatorLength, locator, sizeof locator) &&
      le32(locator) == kZip64LocatorSignature) {
    char zip64_end[kZip64EndLength];
    if (read_exactly(blocks, le64(locator + 8), zip64_end, sizeof zip64_end) &&
        le32(zip64_end) == kZip64EndSignature) {
      starts.push_back(le64(zip64_end + 48));
    }
  }
  char record[kEndLength];
  if (read_exactly(blocks, end, record, sizeof record))
    starts.push_back(le32(record + 16));
  return starts;
}

// Whether the name recorded (`length` bytes at `recorded`) is the one the
// reader gives, which ends at a NUL the recorded name may hold.
bool same_name(const char* known, const char* recorded, std::size_t length) {
  const std::size_t known_length = std::strlen(known);
  return known_length <= length && std::memcmp(known, recorded, known_length) == 0 &&
         (known_length == length || recorded[known_length] == '\0');
}

// The offsets of the directory at `start`, if each of its first entries is the
// reader's entry of that place.
bool read_agreeing(ArchiveBlocks& blocks, std::uint64_t start, zip_t* reader,
                   const std::vector<EntryPlan>& plans, std::vector<std::uint64_t>& offsets) {
  offsets.clear();
  offsets.reserve(plans.size());
  std::string variable;
  std::uint64_t at = start;
  for (std::size_t index = 0; index < plans.size(); ++index) {
    char entry[kEntryLength];
    if (!read_exactly(blocks, at, entry, sizeof entry) || le32(entry) != kEntrySignature)
      return false;
    std::uint64_t crc = le32(entry + 16);
    std::uint64_t stored_size = le32(entry + 20);
    std::uint64_t size = le32(entry + 24);
    const std::size_t name_length = le16(entry + 28);
    const std::size_t extra_length = le16(entry + 30);
    const std::size_t comment_length = le16(entry + 32);
    std::uint64_t offset = le32(entry + 42);
    variable.resize(name_length + extra_length);
    if (!read_exactly(blocks, at + kEntryLength, variable.data(), variable.size()))
      return false;
    const char* known = zip_get_name(reader, index, ZIP_FL_ENC_RAW);
    if (known == nullptr || !same_name(known, variable.data(), name_length))
      return false;
    // Each field too large for its place is in the Zip64 field, in this order.
    for (std::size_t field = name_length; field + 4 <= variable.size();) {
      const std::uint16_t id = le16(variable.data() + field);
      const std::size_t length = le16(variable.data() + field + 2);
      const std::size_t data = field + 4;
      field = data + length;
      if (id != kZip64Extra || field > variable.size())
        continue;
      std::size_t next = data;
      for (std::uint64_t* value : {&size, &stored_size, &offset}) {
        if (*value == kInZip64 && next + 8 <= field) {
          *value = le64(variable.data() + next);
          next += 8;
        }
      }
      break;
    }
    const EntryPlan& plan = plans[index];
    if (plan.stored_size != stored_size || plan.size != size || plan.crc != crc)
      return false;
    offsets.push_back(offset);
    at += kEntryLength + name_length + extra_length + comment_length;
  }
  return true;
}

}  // namespace

std::optional<std::vector<std::uint64_t>> local_header_offsets(
    platform::FileStream& file, std::uint64_t size, zip_t* reader,
    const std::vector<EntryPlan>& plans) {
  std::vector<std::uint64_t> offsets;
  if (plans.empty())
    return offsets;
  if (size < kEndLength)
    return std::nullopt;
  ArchiveBlocks blocks(file, size, kDirectoryBlock, kDirectoryBlock);
  // The end record lies in the last bytes, before a comment of at most 65,535
  // bytes. Every record found there is tried, not only the first: the reader
  // picks among several by rules of its own, so where two directories agree
  // with it but place the entries apart, which one it read is unknown.
  const std::uint64_t tail_start = size - std::min<std::uint64_t>(size, kMostComment + kEndLength);
  std::string tail(static_cast<std::size_t>(size - tail_start), '\0');
  if (!read_exactly(blocks, tail_start, tail.data(), tail.size()))
    return std::nullopt;
  std::optional<std::vector<std::uint64_t>> agreed;
  std::vector<std::uint64_t> tried;
  for (std::size_t at = tail.size() - kEndLength + 1; at-- > 0;) {
    if (le32(tail.data() + at) != kEndSignature)
      continue;
    for (const std::uint64_t start : announced_starts(blocks, tail_start + at)) {
      if (std::find(tried.begin(), tried.end(), start) != tried.end())
        continue;
      tried.push_back(start);
      if (!read_agreeing(blocks, start, reader, plans, offsets))
        continue;
      if (!agreed)
        agreed = std::move(offsets);
      else if (*agreed != offsets)
        return std::nullopt;
    }
  }
  return agreed;
}

}  // namespace launcher
