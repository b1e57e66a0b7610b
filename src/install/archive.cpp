#include "install/archive.hpp"

#include <memory>
#include <utility>
#include <vector>

#include "install/entry_plan.hpp"
#include "install/unpack_schedule.hpp"
#include "install/zip_reader.hpp"
#include "platform/file_stream.hpp"
#include "platform/folder_tree.hpp"
#include "platform/path_parts.hpp"

namespace launcher {

namespace fs = std::filesystem;

std::optional<fs::path> safe_entry_path(std::string_view entry_name) {
  const auto parts = platform::parts_below_target(entry_name, platform::ParentParts::ResolveInside);
  if (!parts)
    return std::nullopt;
  return platform::join_parts(fs::path(), *parts);
}

Result<void> extract_zip(const fs::path& archive, const fs::path& target) {
  // Opened here rather than by the reader so that a missing or unreadable
  // archive reads as the system's file error, not as a fault of the archive.
  platform::FileStream file = TRY(platform::FileStream::open_read(archive));
  const std::uint64_t size = TRY(file.size());
  {
    char first = 0;
    // An empty file is no archive, even though the reader would take it for one
    // without entries.
    if (TRY(file.read_at(0, &first, 1)) == 0) {
      return LauncherError::zip("invalid Zip archive: " + zip_short_description(ZIP_ER_NOZIP));
    }
  }
  std::unique_ptr<ArchiveView> view = TRY(ArchiveView::open(file, size));

  const fs::path root = platform::real_path(target).value_or(target);

  // Every name is checked before anything is written.
  NameStore names;
  std::vector<EntryPlan> plans = plan_entries(view->reader(), root, names);
  return unpack_entries(file, size, std::move(view), std::move(plans), root);
}

fs::path extract_root(const fs::path& base) {
  return base / "temp" / "extract";
}

}  // namespace launcher
