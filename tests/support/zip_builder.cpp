#include "support/zip_builder.hpp"

#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <stdexcept>

#include "support/temp_dir.hpp"

namespace launcher::test {

namespace {

[[noreturn]] void fail(const std::string& what, zip_t* archive) {
  std::string text = what;
  if (archive != nullptr)
    text += ": " + std::string(zip_strerror(archive));
  throw std::runtime_error(text);
}

std::uint32_t get_le(const std::string& bytes, std::size_t at, int width) {
  if (at + static_cast<std::size_t>(width) > bytes.size()) {
    throw std::runtime_error("zip fixture: offset past the end of the archive");
  }
  std::uint32_t value = 0;
  for (int i = width - 1; i >= 0; --i) {
    value = (value << 8) | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  }
  return value;
}

void put_le32(std::string& bytes, std::size_t at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xff);
  }
}

void put_le16(std::string& bytes, std::size_t at, std::uint16_t value) {
  bytes[at] = static_cast<char>(value & 0xff);
  bytes[at + 1] = static_cast<char>(value >> 8);
}

// The Unix file types of an entry's external attributes, spelt out: Windows
// has no S_IFLNK.
constexpr zip_uint32_t kUnixRegularFile = 0100000;
constexpr zip_uint32_t kUnixSymbolicLink = 0120000;

struct EntryOffsets {
  std::size_t central = 0;  // start of the central directory record
  std::size_t local = 0;    // start of the local file header
};

// Walks the central directory (no archive comment, no Zip64: what write() makes).
std::vector<EntryOffsets> entry_offsets(const std::string& bytes) {
  if (bytes.size() < 22)
    throw std::runtime_error("zip fixture: archive too short");
  const std::size_t end_record = bytes.size() - 22;
  if (get_le(bytes, end_record, 4) != 0x06054b50) {
    throw std::runtime_error("zip fixture: no end of central directory record");
  }
  const std::uint32_t count = get_le(bytes, end_record + 10, 2);
  std::size_t at = get_le(bytes, end_record + 16, 4);
  std::vector<EntryOffsets> offsets;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (get_le(bytes, at, 4) != 0x02014b50) {
      throw std::runtime_error("zip fixture: bad central directory record");
    }
    offsets.push_back({at, get_le(bytes, at + 42, 4)});
    at += 46 + get_le(bytes, at + 28, 2) + get_le(bytes, at + 30, 2) + get_le(bytes, at + 32, 2);
  }
  return offsets;
}

// Overwrites entry index's recorded name with raw bytes of the same length.
void patch_name(std::string& bytes, std::size_t index, const std::string& raw_name) {
  const EntryOffsets entry = entry_offsets(bytes).at(index);
  if (get_le(bytes, entry.central + 28, 2) != raw_name.size() ||
      get_le(bytes, entry.local + 26, 2) != raw_name.size()) {
    throw std::runtime_error("zip fixture: name length changed");
  }
  bytes.replace(entry.central + 46, raw_name.size(), raw_name);
  bytes.replace(entry.local + 30, raw_name.size(), raw_name);
}

// Labels a stored entry with the method its bytes were compressed with: in
// the local header, then in the central directory record, the flags, the
// method, the CRC-32 and the uncompressed size. An LZMA stream here ends with
// its end marker, which bit 1 of the flags announces.
void label_method(std::string& bytes, const EntryOffsets& at, std::uint16_t method,
                  const std::string& data) {
  const auto crc = static_cast<std::uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
  const auto size = static_cast<std::uint32_t>(data.size());
  const std::uint16_t end_marker = method == ZIP_CM_LZMA ? 2 : 0;
  for (const auto& [header, flags_at, method_at, crc_at, size_at] :
       {std::array<std::size_t, 5>{at.local, 6, 8, 14, 22},
        std::array<std::size_t, 5>{at.central, 8, 10, 16, 24}}) {
    put_le16(bytes, header + flags_at,
             static_cast<std::uint16_t>(get_le(bytes, header + flags_at, 2) | end_marker));
    put_le16(bytes, header + method_at, method);
    put_le32(bytes, header + crc_at, crc);
    put_le32(bytes, header + size_at, size);
  }
}

}  // namespace

ZipBuilder& ZipBuilder::folder(std::string name) {
  entries_.push_back({std::move(name), {}, ZipMethod::Store, false, {}});
  return *this;
}

ZipBuilder& ZipBuilder::file(std::string name, std::string content, ZipMethod method) {
  entries_.push_back({std::move(name), std::move(content), method, false, {}});
  return *this;
}

ZipBuilder& ZipBuilder::precompressed_file(std::string name, std::string content,
                                           std::uint16_t method, std::string compressed) {
  labels_.push_back({entries_.size(), method, std::move(content)});
  entries_.push_back({std::move(name), std::move(compressed), ZipMethod::Store, false, {}});
  return *this;
}

ZipBuilder& ZipBuilder::symlink(std::string name, std::string link_target) {
  entries_.push_back({std::move(name), std::move(link_target), ZipMethod::Store, true, {}});
  return *this;
}

ZipBuilder& ZipBuilder::encrypted_file(std::string name, std::string content,
                                       std::string password) {
  entries_.push_back(
      {std::move(name), std::move(content), ZipMethod::Deflate, false, std::move(password)});
  return *this;
}

void ZipBuilder::write(const std::filesystem::path& archive) const {
  int error_code = 0;
  // libzip takes paths as UTF-8 on every system.
  const std::u8string path = archive.u8string();
  zip_t* writer =
      zip_open(reinterpret_cast<const char*>(path.c_str()), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
  if (writer == nullptr)
    throw std::runtime_error("zip fixture: cannot create " + archive.string());

  // libzip takes names as C strings: a NUL is written as a stand-in byte of the
  // same length and put back into the finished archive.
  std::vector<std::pair<std::size_t, std::string>> raw_names;
  for (std::size_t i = 0; i < entries_.size(); ++i) {
    const Entry& entry = entries_[i];
    std::string name = entry.name;
    if (name.find('\0') != std::string::npos) {
      raw_names.emplace_back(i, name);
      std::replace(name.begin(), name.end(), '\0', '\x01');
    }
    zip_source_t* source = zip_source_buffer(writer, entry.content.data(), entry.content.size(), 0);
    if (source == nullptr)
      fail("zip fixture: source", writer);
    const zip_int64_t index = zip_file_add(writer, name.c_str(), source, 0);
    if (index < 0) {
      zip_source_free(source);
      fail("zip fixture: add " + name, writer);
    }
    const auto position = static_cast<zip_uint64_t>(index);
    const zip_int32_t method = entry.method == ZipMethod::Store   ? ZIP_CM_STORE
                               : entry.method == ZipMethod::Bzip2 ? ZIP_CM_BZIP2
                                                                  : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(writer, position, method, 0) != 0) {
      fail("zip fixture: compression", writer);
    }
    if (!entry.password.empty() &&
        zip_file_set_encryption(writer, position, ZIP_EM_AES_256, entry.password.c_str()) != 0) {
      fail("zip fixture: encryption", writer);
    }
    const zip_uint32_t mode =
        entry.is_symlink ? (kUnixSymbolicLink | 0777) : (kUnixRegularFile | 0644);
    if (zip_file_set_external_attributes(writer, position, 0, ZIP_OPSYS_UNIX, mode << 16) != 0) {
      fail("zip fixture: attributes", writer);
    }
  }
  if (entries_.empty()) {
    // libzip writes no file at all for an archive without entries.
    write_file(archive, std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    zip_discard(writer);
    return;
  }
  if (zip_close(writer) != 0) {
    fail("zip fixture: close", writer);
  }
  if (!raw_names.empty() || !labels_.empty()) {
    std::string bytes = read_file(archive);
    for (const auto& [index, raw_name] : raw_names)
      patch_name(bytes, index, raw_name);
    const std::vector<EntryOffsets> offsets = entry_offsets(bytes);
    for (const Label& label : labels_)
      label_method(bytes, offsets.at(label.index), label.method, label.uncompressed);
    write_file(archive, bytes);
  }
}

std::string ZipBuilder::bytes() const {
  TempDir scratch;
  write(scratch / "archive.zip");
  return read_file(scratch / "archive.zip");
}

void corrupt_crc(const std::filesystem::path& archive, std::size_t index) {
  std::string bytes = read_file(archive);
  const EntryOffsets entry = entry_offsets(bytes).at(index);
  const std::uint32_t wrong = get_le(bytes, entry.central + 16, 4) ^ 0x5a5a5a5au;
  put_le32(bytes, entry.central + 16, wrong);
  put_le32(bytes, entry.local + 14, wrong);
  write_file(archive, bytes);
}

void patch_entry(
    const std::filesystem::path& archive, std::size_t index,
    const std::function<void(std::string& bytes, std::size_t central, std::size_t local)>& change) {
  std::string bytes = read_file(archive);
  const EntryOffsets entry = entry_offsets(bytes).at(index);
  change(bytes, entry.central, entry.local);
  write_file(archive, bytes);
}

void truncate_archive(const std::filesystem::path& archive, std::uintmax_t keep_bytes) {
  std::filesystem::resize_file(archive, keep_bytes);
}

}  // namespace launcher::test
