#include "install/entry_plan.hpp"

#include <algorithm>
#include <cstring>
#include <system_error>

#include "base/text.hpp"
#include "install/zip_reader.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/path_parts.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) {
  return c == '/' || c == '\\';
}

// Large enough that a package's names take few blocks, small enough that a
// package of a few files does not notice.
constexpr std::size_t kNameBlock = std::size_t{64} << 10;

}  // namespace

std::string_view NameStore::keep(std::string_view name) {
  if (name.size() > left_) {
    // A name longer than a block (at most 65,535 bytes) gets one of its own.
    const std::size_t length = std::max(kNameBlock, name.size());
    blocks_.push_back(std::make_unique_for_overwrite<char[]>(length));
    free_ = blocks_.back().get();
    left_ = length;
  }
  if (!name.empty())
    std::memcpy(free_, name.data(), name.size());
  const std::string_view kept(free_, name.size());
  free_ += name.size();
  left_ -= name.size();
  return kept;
}

std::vector<std::string_view> EntryPlan::parts() const {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0; start < path.size();) {
    const std::size_t end = std::min(path.find('/', start), path.size());
    parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

std::size_t EntryPlan::folder_depth() const {
  const std::size_t count =
      path.empty() ? 0 : static_cast<std::size_t>(std::count(path.begin(), path.end(), '/')) + 1;
  if (is_folder)
    return count;
  return count == 0 ? 0 : count - 1;
}

std::vector<EntryPlan> plan_entries(zip_t* reader, const fs::path& root, NameStore& names) {
  std::vector<EntryPlan> plans;
  const zip_int64_t count = zip_get_num_entries(reader, 0);
  plans.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  std::string joined;
  for (zip_int64_t index = 0; index < count; ++index) {
    const auto position = static_cast<zip_uint64_t>(index);
    EntryPlan& plan = plans.emplace_back();
    zip_stat_t stat;
    if (zip_stat_index(reader, position, 0, &stat) == 0) {
      plan.stored_size = (stat.valid & ZIP_STAT_COMP_SIZE) ? stat.comp_size : 0;
      plan.size = (stat.valid & ZIP_STAT_SIZE) ? stat.size : 0;
      plan.crc = (stat.valid & ZIP_STAT_CRC) ? stat.crc : 0;
      plan.method = (stat.valid & ZIP_STAT_COMP_METHOD) ? stat.comp_method : 0;
      plan.encrypted =
          (stat.valid & ZIP_STAT_ENCRYPTION_METHOD) && stat.encryption_method != ZIP_EM_NONE;
    }
    plan.unix_mode = unix_mode(reader, position);
    const char* raw_name = zip_get_name(reader, position, 0);
    if (raw_name == nullptr) {
      plan.failure = std::make_unique<LauncherError>(zip_failure(zip_get_error(reader)));
      break;
    }
    const std::string_view name = raw_name;
    const auto parts = platform::parts_below_target(name, platform::ParentParts::ResolveInside);
    // A path the system cannot name, by a part or by the whole, is as unsafe
    // as a name that leaves the target: refused before anything is written,
    // naming the entry, where the system's own error would name nothing.
    if (!parts || !platform::path_fits(platform::join_parts(root, *parts))) {
      plan.failure = std::make_unique<LauncherError>(
          LauncherError::message("Entrada insegura no zip: " + message_excerpt(name)));
      break;
    }
    joined.clear();
    for (const std::string_view part : *parts) {
      if (!joined.empty())
        joined += '/';
      joined += part;
    }
    plan.path = names.keep(joined);
    plan.is_folder = !name.empty() && is_separator(name.back());
  }
  return plans;
}

std::size_t entries_reached(const std::vector<EntryPlan>& plans) {
  return plans.empty() || !plans.back().failure ? plans.size() : plans.size() - 1;
}

bool entries_depend_on_each_other(const std::vector<EntryPlan>& plans, std::size_t count) {
  constexpr std::uint8_t kFolder = 1;
  constexpr std::uint8_t kFile = 2;
  PathTree places(PathTree::Names::Folded);
  // About a node an entry: most entries are files in folders shared by many.
  places.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const EntryPlan& plan = plans[i];
    if (!plan.is_folder && plan.path.empty())
      return true;  // a file entry that names the target itself
    const std::vector<std::string_view> parts = plan.parts();
    PathTree::Node node = PathTree::kRoot;
    for (std::size_t depth = 0; depth < plan.folder_depth(); ++depth) {
      node = places.add(node, parts[depth]);
      if (places.marks(node) & kFile)
        return true;
      places.mark(node, kFolder);
    }
    if (!plan.is_folder) {
      node = places.add(node, parts.back());
      if (places.marks(node) != 0)
        return true;
      places.mark(node, kFile);
    }
  }
  return false;
}

Result<void> FolderMaker::make(const std::vector<std::string_view>& parts, std::size_t count) {
  if (!root_ready_) {
    TRY(platform::make_folders(root_));
    root_ready_ = true;
  }
  count = std::min(count, parts.size());
  // The folders known already are passed by name alone: most entries of a
  // package lie in a folder made for an earlier one.
  PathTree::Node node = PathTree::kRoot;
  std::size_t known_depth = 0;
  for (; known_depth < count; ++known_depth) {
    const PathTree::Node known = known_.find(node, parts[known_depth]);
    if (known == PathTree::kNone)
      break;
    node = known;
  }
  if (known_depth == count)
    return {};
  fs::path folder = platform::join_parts(root_, parts, known_depth);
  for (std::size_t i = known_depth; i < count; ++i) {
    folder = platform::join_part(std::move(folder), parts[i]);
    const platform::EntryKind kind = TRY(platform::entry_kind(folder));
    if (kind == platform::EntryKind::Missing) {
      auto made = platform::make_dir(folder);
      if (made.is_error())
        return platform::io_error_from_errno(made.error());
    } else if (kind == platform::EntryKind::Link) {
      return platform::io_error_from(
          std::make_error_code(std::errc::too_many_symbolic_link_levels));
    } else if (kind != platform::EntryKind::Folder) {
      return platform::io_error_from(std::make_error_code(std::errc::not_a_directory));
    }
    node = known_.add(node, parts[i]);
  }
  return {};
}

}  // namespace launcher
