#pragma once
// Real ZIP archives for tests, written with libzip. Entry names are recorded
// exactly as given, so archives can carry the names a hostile or careless
// server might send: "..", rooted names, backslashes, drive letters, even NUL.
//
//   ZipBuilder().folder("data/").file("data/a.bin", "abc").write(dir / "p.zip");
//
// Failures throw std::runtime_error: a fixture that cannot be built is a
// broken test, not a result.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace launcher::test {

enum class ZipMethod { Deflate, Store, Bzip2 };

class ZipBuilder {
 public:
  // A folder entry: an empty entry whose name should end with "/" or "\".
  ZipBuilder& folder(std::string name);
  ZipBuilder& file(std::string name, std::string content, ZipMethod method = ZipMethod::Deflate);
  // An entry marked the Unix way as a symbolic link (S_IFLNK in its external
  // attributes); its stored content is the link's target text.
  ZipBuilder& symlink(std::string name, std::string link_target);
  // An entry of a method libzip may not write itself (LZMA, xz, zstd):
  // compressed is content already compressed that way, stored as it is and
  // then labelled with the method's number and content's CRC-32 and size.
  ZipBuilder& precompressed_file(std::string name, std::string content, std::uint16_t method,
                                 std::string compressed);
  // An entry encrypted with AES-256 under password.
  ZipBuilder& encrypted_file(std::string name, std::string content, std::string password);

  // Writes the archive, replacing any file at that path. With no entries this
  // is the 22-byte archive that holds nothing.
  void write(const std::filesystem::path& archive) const;
  // The archive's bytes, for serving it over HTTP.
  std::string bytes() const;

 private:
  struct Entry {
    std::string name;
    std::string content;
    ZipMethod method = ZipMethod::Deflate;
    bool is_symlink = false;
    std::string password;  // encrypted when not empty
  };
  std::vector<Entry> entries_;
  // The precompressed entries: index, method and what each holds uncompressed.
  struct Label {
    std::size_t index = 0;
    std::uint16_t method = 0;
    std::string uncompressed;
  };
  std::vector<Label> labels_;
};

// Changes the recorded CRC-32 of entry number index (local header and central
// directory alike), so its content reads back whole but fails the check.
void corrupt_crc(const std::filesystem::path& archive, std::size_t index);
// Changes entry number index by hand: change gets the archive's bytes and
// where the entry's central directory record and local header start.
void patch_entry(
    const std::filesystem::path& archive, std::size_t index,
    const std::function<void(std::string& bytes, std::size_t central, std::size_t local)>& change);
// Keeps only the first keep_bytes bytes of the file (an interrupted download).
void truncate_archive(const std::filesystem::path& archive, std::uintmax_t keep_bytes);

}  // namespace launcher::test
