#include "install/archive.hpp"

#include <zip.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <limits>
#include <memory>
#include <new>
#include <unordered_set>
#include <vector>

#include "platform/file_ops.hpp"
#include "platform/file_stream.hpp"
#include "platform/folder_tree.hpp"
#include "platform/long_path.hpp"
#include "platform/os_error.hpp"
#include "platform/path_parts.hpp"
#include "platform/start_thread.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Large enough that unpacking is bound by decompression, not by system calls.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
constexpr std::size_t kSourceBlock = std::size_t{1} << 20;
// Each worker holds its own blocks and reader; past this many, a disk gives no
// more and memory would only grow with the machine.
constexpr std::size_t kMostWorkers = 16;

std::string zip_short_description(int zip_code) {
  zip_error_t error;
  zip_error_init_with_code(&error, zip_code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

// The one place where the reader's faults become the launcher's ZIP texts.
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

// A fault met while reading an entry's content (bad CRC, damaged data, a read
// error of the archive) fails the unpacking as a file error.
LauncherError entry_read_failure(zip_error_t* error) {
  if (zip_error_system_type(error) == ZIP_ET_SYS && zip_error_code_system(error) != 0) {
    return io_error_from_errno(zip_error_code_system(error));
  }
  return LauncherError::io(zip_short_description(zip_error_code_zip(error)));
}

// The archive as one ZIP reader sees it. The reader asks for a few kilobytes
// at a time, seeking before most reads; serving those from one large block
// read at once keeps unpacking bound by decompression rather than by system
// calls. A read failure is kept here with the system's own error, since the
// reader passes on only that something failed. Several sources may share the
// one open file: reads name their offset and leave no position behind.
class ArchiveSource {
 public:
  ArchiveSource(FileStream& file, std::uint64_t size)
      : file_(file), size_(size), block_(kSourceBlock) {
    zip_error_init(&error_);
  }
  ArchiveSource(const ArchiveSource&) = delete;
  ArchiveSource& operator=(const ArchiveSource&) = delete;
  ~ArchiveSource() { zip_error_fini(&error_); }

  const std::optional<LauncherError>& read_failure() const { return read_failure_; }

  // The ZIP reader is C: nothing may be thrown through it, so whatever throws
  // here fails the one request instead.
  static zip_int64_t callback(void* user, void* data, zip_uint64_t length,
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

 private:
  zip_int64_t serve(void* data, zip_uint64_t length, zip_source_cmd_t command) {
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

  zip_int64_t read(char* out, zip_uint64_t wanted) {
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

  FileStream& file_;
  std::uint64_t size_;
  std::uint64_t position_ = 0;
  std::vector<char> block_;
  std::uint64_t block_start_ = 0;
  std::size_t block_length_ = 0;
  zip_error_t error_;
  std::optional<LauncherError> read_failure_;
};

struct ArchiveClose {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct EntryClose {
  void operator()(zip_file_t* entry) const { zip_fclose(entry); }
};

bool is_separator(char c) {
  return c == '/' || c == '\\';
}
// Creates the entry folders part by part below the target, never passing
// through a symbolic link or over a file that is already there. Folders made
// or checked once are remembered, so deep trees cost one check per folder.
class FolderMaker {
 public:
  explicit FolderMaker(fs::path root) : root_(std::move(root)) {}

  Result<void> make(const std::vector<std::string_view>& parts, std::size_t count) {
    if (!root_ready_) {
      TRY(native::make_folders(root_));
      root_ready_ = true;
    }
    fs::path folder = root_;
    std::string key;
    for (std::size_t i = 0; i < count; ++i) {
      folder = join_part(std::move(folder), parts[i]);
      key.append(parts[i]).push_back('/');
      if (known_.contains(key))
        continue;
      const native::EntryKind kind = TRY(native::entry_kind(folder));
      if (kind == native::EntryKind::Missing) {
        auto made = native::make_dir(folder);
        if (made.is_error())
          return io_error_from_errno(made.error());
      } else if (kind == native::EntryKind::Link) {
        return io_error_from(std::make_error_code(std::errc::too_many_symbolic_link_levels));
      } else if (kind != native::EntryKind::Folder) {
        return io_error_from(std::make_error_code(std::errc::not_a_directory));
      }
      known_.insert(key);
    }
    return {};
  }

  fs::path path_of(const std::vector<std::string_view>& parts) const {
    return join_parts(root_, parts);
  }

 private:
  fs::path root_;
  bool root_ready_ = false;
  std::unordered_set<std::string> known_;
};

Result<void> copy_entry(zip_file_t* entry, const fs::path& output, std::vector<char>& buffer,
                        const ArchiveSource& source) {
  FileStream file = TRY(FileStream::create_write(output));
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

// A regular file that the archive marks executable the Unix way (a program or
// a script of the client) stays executable once unpacked: the execute bits it
// asks for are added for whoever may read the written file. Entries without
// such a mark, links and special files among them, keep the file as written.
Result<void> keep_executable(zip_t* archive, zip_uint64_t index, const fs::path& output) {
  zip_uint8_t system = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &system, &attributes) != 0 ||
      system != ZIP_OPSYS_UNIX) {
    return {};
  }
  const zip_uint32_t mode = attributes >> 16;
  constexpr zip_uint32_t kTypeBits = 0170000;
  constexpr zip_uint32_t kRegularFile = 0100000;
  if ((mode & kTypeBits) != kRegularFile || (mode & 0111) == 0)
    return {};
  std::error_code error;
  const fs::path at = native::extended_path(output);
  const auto readable = static_cast<unsigned>(
      fs::status(at, error).permissions() &
      (fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read));
  if (error)
    return io_error_from(error);
  const auto execute = static_cast<fs::perms>((readable >> 2) & mode & 0111);
  fs::permissions(at, execute, fs::perm_options::add, error);
  if (error)
    return io_error_from(error);
  return {};
}

// One ZIP reader over the shared archive file, with a source of its own: a
// reader keeps a position and caches, so each worker has its own view.
class ArchiveView {
 public:
  static Result<std::unique_ptr<ArchiveView>> open(FileStream& file, std::uint64_t size) {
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

  zip_t* reader() const { return reader_.get(); }
  const ArchiveSource& source() const { return source_; }

 private:
  ArchiveView(FileStream& file, std::uint64_t size) : source_(file, size) {}

  ArchiveSource source_;
  std::unique_ptr<zip_t, ArchiveClose> reader_;
};

// What the central directory says of one entry, read before anything is
// written: where it goes, or why it cannot be unpacked once it is reached.
struct EntryPlan {
  std::vector<std::string_view> parts;  // views into the reader's own copy of the name
  bool is_folder = false;
  std::uint64_t stored_size = 0;
  std::optional<LauncherError> failure;  // for the one entry at which unpacking stops
};

// The entries' plans up to and including the first that cannot be unpacked
// (its name unreadable or unsafe); the entries after it are never reached.
std::vector<EntryPlan> plan_entries(zip_t* reader, const FolderMaker& folders) {
  std::vector<EntryPlan> plans;
  const zip_int64_t count = zip_get_num_entries(reader, 0);
  plans.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto position = static_cast<zip_uint64_t>(index);
    EntryPlan& plan = plans.emplace_back();
    const char* raw_name = zip_get_name(reader, position, 0);
    if (raw_name == nullptr) {
      plan.failure = zip_failure(zip_get_error(reader));
      break;
    }
    const std::string_view name(raw_name);
    auto parts = parts_below_target(name, ParentParts::ResolveInside);
    if (!parts) {
      plan.failure = LauncherError::message("Entrada insegura no zip: " + std::string(name));
      break;
    }
    plan.parts = std::move(*parts);
    // Refused before anything is written, naming the entry: the system's own
    // error would name nothing.
    if (!native::path_fits(folders.path_of(plan.parts))) {
      plan.failure = native::name_too_long_error(std::string(name));
      break;
    }
    plan.is_folder = !name.empty() && is_separator(name.back());
    zip_stat_t stat;
    if (zip_stat_index(reader, position, 0, &stat) == 0 && (stat.valid & ZIP_STAT_COMP_SIZE))
      plan.stored_size = stat.comp_size;
  }
  return plans;
}

// Whether one entry's outcome may depend on another's having been written: two
// entries for one file (the later one wins), or a file where another entry
// needs a folder (which of the two fails depends on the order). Such archives
// are unpacked strictly in order; the packages of the service have none.
bool entries_depend_on_each_other(const std::vector<EntryPlan>& plans, std::size_t count) {
  std::unordered_set<std::string> files;
  std::unordered_set<std::string> folders;
  for (std::size_t i = 0; i < count; ++i) {
    const EntryPlan& plan = plans[i];
    if (!plan.is_folder && plan.parts.empty())
      return true;  // a file entry that names the target itself
    const std::size_t folder_depth = plan.is_folder ? plan.parts.size() : plan.parts.size() - 1;
    for (std::size_t depth = 1; depth <= folder_depth; ++depth)
      folders.insert(path_key(plan.parts, depth));
    if (!plan.is_folder && !files.insert(path_key(plan.parts, plan.parts.size())).second)
      return true;
  }
  for (const std::string& file : files) {
    if (folders.contains(file))
      return true;
  }
  return false;
}

// Entry `index` as the single-threaded order handles it: opened first (the
// reader's own checks), then its planned failure if it has one, then its
// folders (unless already made) and its content.
Result<void> unpack_entry(const ArchiveView& view, zip_uint64_t index, const EntryPlan& plan,
                          FolderMaker& folders, bool make_folders, std::vector<char>& buffer) {
  std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(view.reader(), index, 0));
  if (!entry)
    return zip_failure(zip_get_error(view.reader()));
  if (plan.failure)
    return *plan.failure;
  if (plan.is_folder) {
    if (make_folders)
      TRY(folders.make(plan.parts, plan.parts.size()));
    return {};
  }
  if (make_folders)
    TRY(folders.make(plan.parts, plan.parts.empty() ? 0 : plan.parts.size() - 1));
  const fs::path output = folders.path_of(plan.parts);
  TRY(copy_entry(entry.get(), output, buffer, view.source()));
  TRY(keep_executable(view.reader(), index, output));
  return {};
}

Result<void> unpack_in_order(const ArchiveView& view, const std::vector<EntryPlan>& plans,
                             FolderMaker& folders) {
  std::vector<char> buffer(kCopyBlock);
  for (std::size_t index = 0; index < plans.size(); ++index)
    TRY(unpack_entry(view, index, plans[index], folders, true, buffer));
  return {};
}

// Several workers, each with its own view of the archive, write the entries'
// contents side by side. The folders are made first, in entry order, and an
// entry whose folders cannot be made ends the plan there as its failure would
// have. The error reported is the one of the earliest entry that fails, as in
// the single-threaded order; entries after it may have been written meanwhile,
// which is harmless in a work folder that is removed before the next try.
Result<void> unpack_side_by_side(FileStream& file, std::uint64_t size, const ArchiveView& main_view,
                                 std::vector<EntryPlan>& plans, FolderMaker& folders,
                                 std::size_t workers) {
  std::size_t reached = 0;  // entries before the one at which unpacking stops
  for (; reached < plans.size(); ++reached) {
    EntryPlan& plan = plans[reached];
    if (plan.failure)
      break;
    const std::size_t depth = plan.is_folder ? plan.parts.size() : plan.parts.size() - 1;
    if (auto made = folders.make(plan.parts, depth); made.is_error()) {
      plan.failure = made.release_error();
      break;
    }
  }

  // The largest entries first, so that no long entry is left for the end.
  std::vector<std::size_t> order(reached);
  for (std::size_t i = 0; i < reached; ++i)
    order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&plans](std::size_t a, std::size_t b) {
    return plans[a].stored_size > plans[b].stored_size;
  });

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> earliest_failure{reached};
  std::vector<std::optional<LauncherError>> failures(reached);
  const auto work = [&](const ArchiveView& view) {
    std::vector<char> buffer(kCopyBlock);
    try {
      for (std::size_t taken = next++; taken < order.size(); taken = next++) {
        const std::size_t index = order[taken];
        // An entry after one that already failed cannot change the outcome.
        if (index > earliest_failure.load())
          continue;
        auto done = unpack_entry(view, index, plans[index], folders, false, buffer);
        if (done.is_error()) {
          failures[index] = done.release_error();
          std::size_t seen = earliest_failure.load();
          while (index < seen && !earliest_failure.compare_exchange_weak(seen, index)) {
          }
        }
      }
    } catch (...) {
      earliest_failure = 0;  // the others stop: the unpacking has ended abnormally
      throw;
    }
  };
  // The views are opened here, one after the other: opening one converts every
  // entry's date with the C library's time-zone state, which is not for
  // several threads at once. A view that cannot be opened leaves its share to
  // the other workers.
  std::vector<std::unique_ptr<ArchiveView>> views;
  for (std::size_t i = 1; i < workers; ++i) {
    auto view = ArchiveView::open(file, size);
    if (view.has_value())
      views.push_back(std::move(*view));
  }
  {
    platform::WorkerThreads helpers(views.size(), "unpack",
                                    [&](std::size_t worker) { work(*views[worker - 1]); });
    work(main_view);
    helpers.join();
  }

  if (const std::size_t index = earliest_failure.load(); index < reached)
    return *failures[index];
  if (reached < plans.size()) {
    std::vector<char> buffer(kCopyBlock);
    return unpack_entry(main_view, reached, plans[reached], folders, false, buffer);
  }
  return {};
}

}  // namespace

std::optional<fs::path> safe_entry_path(std::string_view entry_name) {
  const auto parts = parts_below_target(entry_name, ParentParts::ResolveInside);
  if (!parts)
    return std::nullopt;
  return join_parts(fs::path(), *parts);
}

Result<void> extract_zip(const fs::path& archive, const fs::path& target) {
  // Opened here rather than by the reader so that a missing or unreadable
  // archive reads as the system's file error, not as a fault of the archive.
  FileStream file = TRY(FileStream::open_read(archive));
  const std::uint64_t size = TRY(file.size());
  {
    char first = 0;
    // An empty file is no archive, even though the reader would take it for one
    // without entries.
    if (TRY(file.read_at(0, &first, 1)) == 0) {
      return LauncherError::zip("invalid Zip archive: " + zip_short_description(ZIP_ER_NOZIP));
    }
  }
  const std::unique_ptr<ArchiveView> view = TRY(ArchiveView::open(file, size));

  std::error_code canonical_error;
  fs::path root = fs::canonical(target, canonical_error);
  if (canonical_error)
    root = target;
  FolderMaker folders(root);

  // Every name is checked before anything is written.
  std::vector<EntryPlan> plans = plan_entries(view->reader(), folders);
  const std::size_t reached =
      plans.empty() || !plans.back().failure ? plans.size() : plans.size() - 1;
  const std::size_t workers = std::min({platform::usable_cores(), kMostWorkers, reached});
  if (workers <= 1 || entries_depend_on_each_other(plans, reached))
    return unpack_in_order(*view, plans, folders);
  return unpack_side_by_side(file, size, *view, plans, folders, workers);
}

fs::path extract_root(const fs::path& base) {
  return base / "temp" / "extract";
}

}  // namespace launcher
