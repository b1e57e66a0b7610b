#include "install/zip_reader.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "platform/file_ops.hpp"
#include "platform/os_error.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Large enough that unpacking is bound by decompression, not by system calls.
constexpr std::size_t kSourceBlock = std::size_t{1} << 20;

// A fault met while reading an entry's content (bad CRC, damaged data, a read
// error of the archive) fails the unpacking as a file error.
LauncherError entry_read_failure(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return platform::io_error_from_errno(zip_error_code_system(error));
  }
  return LauncherError::io(zip_short_description(zip_error_code_zip(error)));
}

}  // namespace

std::string zip_short_description(int zip_code) {
  zip_error_t error;
  zip_error_init_with_code(&error, zip_code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

LauncherError zip_failure(const zip_error_t* error) {
  const int code = zip_error_code_zip(error);
  switch (code) {
    case ZIP_ER_NOENT:
    case ZIP_ER_DELETED:
      return LauncherError::zip("specified file not found in archive");
    case ZIP_ER_WRONGPASSWD:
      return LauncherError::zip("provided password is incorrect");
    case ZIP_ER_MULTIDISK:
    case ZIP_ER_COMPNOTSUPP:
    case ZIP_ER_ENCRNOTSUPP:
    case ZIP_ER_NOPASSWD:
    case ZIP_ER_OPNOTSUPP:
      return LauncherError::zip("unsupported Zip archive: " + zip_short_description(code));
    case ZIP_ER_SEEK:
    case ZIP_ER_READ:
    case ZIP_ER_OPEN:
    case ZIP_ER_TELL:
    case ZIP_ER_CLOSE:
      return LauncherError::zip("i/o error");
    default:
      return LauncherError::zip("invalid Zip archive: " + zip_short_description(code));
  }
}

LauncherError zip_failure(int zip_code) {
  zip_error_t error;
  zip_error_init_with_code(&error, zip_code);
  LauncherError failure = zip_failure(&error);
  zip_error_fini(&error);
  return failure;
}

ArchiveSource::ArchiveSource(platform::FileStream& file, std::uint64_t size)
    : file_(file), size_(size), block_(kSourceBlock) {
  zip_error_init(&error_);
}

ArchiveSource::~ArchiveSource() {
  zip_error_fini(&error_);
}

zip_int64_t ArchiveSource::callback(void* user, void* data, zip_uint64_t length,
                                    zip_source_cmd_t command) noexcept {
  auto* self = static_cast<ArchiveSource*>(user);
  try {
    return self->serve(data, length, command);
  } catch (const std::bad_alloc&) {
    zip_error_set(&self->error_, ZIP_ER_MEMORY, 0);
  } catch (...) {
    zip_error_set(&self->error_, ZIP_ER_INTERNAL, 0);
  }
  return -1;
}

zip_int64_t ArchiveSource::serve(void* data, zip_uint64_t length, zip_source_cmd_t command) {
  switch (command) {
    case ZIP_SOURCE_OPEN:
      position_ = 0;
      return 0;
    case ZIP_SOURCE_READ:
      return read(static_cast<char*>(data), length);
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = size_;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&error_, data, length);
    case ZIP_SOURCE_FREE:
      return 0;  // owned by the unpacking, which outlives the reader
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t offset =
          zip_source_seek_compute_offset(position_, size_, data, length, &error_);
      if (offset < 0)
        return -1;
      position_ = static_cast<std::uint64_t>(offset);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(position_);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
          ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
      zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

zip_int64_t ArchiveSource::read(char* out, zip_uint64_t wanted) {
  std::size_t done = 0;
  const auto length =
      static_cast<std::size_t>(std::min<zip_uint64_t>(wanted, std::numeric_limits<int>::max()));
  while (done < length && position_ < size_) {
    if (position_ >= block_start_ && position_ < block_start_ + block_length_) {
      const auto from = static_cast<std::size_t>(position_ - block_start_);
      const std::size_t count = std::min(length - done, block_length_ - from);
      std::memcpy(out + done, block_.data() + from, count);
      done += count;
      position_ += count;
      continue;
    }
    auto count = length - done >= block_.size()
                     ? file_.read_at(position_, out + done, length - done)
                     : file_.read_at(position_, block_.data(), block_.size());
    if (count.is_error()) {
      read_failure_ = count.error();
      zip_error_set(&error_, ZIP_ER_READ, 0);
      return -1;
    }
    if (count.value() == 0)
      break;  // the file is shorter than it was
    if (length - done >= block_.size()) {
      done += count.value();
      position_ += count.value();
    } else {
      block_start_ = position_;
      block_length_ = count.value();
    }
  }
  return static_cast<zip_int64_t>(done);
}

Result<std::unique_ptr<ArchiveView>> ArchiveView::open(platform::FileStream& file,
                                                       std::uint64_t size) {
  auto view = std::unique_ptr<ArchiveView>(new ArchiveView(file, size));
  zip_error_t open_error;
  zip_error_init(&open_error);
  zip_source_t* source =
      zip_source_function_create(&ArchiveSource::callback, &view->source_, &open_error);
  zip_t* opened =
      source != nullptr ? zip_open_from_source(source, ZIP_RDONLY, &open_error) : nullptr;
  if (opened == nullptr) {
    if (source != nullptr)
      zip_source_free(source);
    LauncherError failure = zip_failure(&open_error);
    zip_error_fini(&open_error);
    return failure;
  }
  zip_error_fini(&open_error);
  view->reader_.reset(opened);
  return view;
}

Result<void> copy_entry(zip_file_t* entry, const fs::path& output, std::vector<char>& buffer,
                        const ArchiveSource& source) {
  platform::FileStream file = TRY(platform::FileStream::create_write(output));
  for (;;) {
    const zip_int64_t count = zip_fread(entry, buffer.data(), buffer.size());
    if (count < 0) {
      if (source.read_failure())
        return *source.read_failure();
      return entry_read_failure(zip_file_get_error(entry));
    }
    if (count == 0)
      break;
    TRY(file.write_all(buffer.data(), static_cast<std::size_t>(count)));
  }
  return file.close();
}

std::uint32_t unix_mode(zip_t* archive, zip_uint64_t index) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      system != ZIP_OPSYS_UNIX) {
    return 0;
  }
  return attributes >> 16;
}

Result<void> keep_executable(std::uint32_t mode, const fs::path& output) {
  constexpr std::uint32_t kTypeBits = 0170000;
  constexpr std::uint32_t kRegularFile = 0100000;
  const std::uint32_t type = mode & kTypeBits;
  if ((type != kRegularFile && type != 0) || (mode & 0111) == 0)
    return {};
  return platform::allow_running(output, mode);
}

}  // namespace launcher
