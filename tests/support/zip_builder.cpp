#include "support/zip_builder.hpp"

#include <zip.h>

#include <algorithm>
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

}  // namespace

ZipBuilder& ZipBuilder::folder(std::string name) {
  entries_.push_back({std::move(name), {}, ZipMethod::Store, false, {}});
  return *this;
}

ZipBuilder& ZipBuilder::file(std::string name, std::string content, ZipMethod method) {
  entries_.push_back({std::move(name), std::move(content), method, false, {}});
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
  zip_t* writer = zip_open(archive.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error_code);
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
    const zip_int32_t method = entry.method == ZipMethod::Store ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(writer, position, method, 0) != 0) {
      fail("zip fixture: compression", writer);
    }
    if (!entry.password.empty() &&
        zip_file_set_encryption(writer, position, ZIP_EM_AES_256, entry.password.c_str()) != 0) {
      fail("zip fixture: encryption", writer);
    }
    // The Unix file types of ZIP's attributes, the same whatever the host.
    const zip_uint32_t mode = entry.is_symlink ? (0120000 | 0777) : (0100000 | 0644);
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
  if (!raw_names.empty()) {
    std::string bytes = read_file(archive);
    for (const auto& [index, raw_name] : raw_names)
      patch_name(bytes, index, raw_name);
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

void truncate_archive(const std::filesystem::path& archive, std::uintmax_t keep_bytes) {
  std::filesystem::resize_file(archive, keep_bytes);
}

}  // namespace launcher::test
