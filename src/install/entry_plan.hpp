#pragma once
// What the unpacking knows of the entries before it writes anything: where
// each goes below the target, which entries would get in each other's way,
// and the folders they need. Private to the unpacking in src/install.
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "install/path_tree.hpp"

namespace launcher {

// The entries' paths below the target, kept apart from the ZIP reader so that
// its directory (by far the largest thing the unpacking holds) can be let go
// before the contents are written. Kept in a few large blocks rather than a string each: a package
// may hold a hundred thousand small files.
class NameStore {
 public:
  // A copy of `name` that lives as long as the store.
  std::string_view keep(std::string_view name);

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;
  std::size_t left_ = 0;
};

// What the central directory says of one entry, read before anything is
// written: where it goes, or why it cannot be unpacked once it is reached.
struct EntryPlan {
  // The entry's parts below the target joined by "/", kept in a NameStore:
  // one view rather than a list per entry, which for a hundred thousand small
  // files would take more than the names themselves.
  std::string_view path;
  // What the reader's directory says of the content, for the workers, which
  // read it without the reader.
  std::uint64_t stored_size = 0;
  std::uint64_t size = 0;
  // For the one entry at which unpacking stops; held apart, since a package
  // may have a hundred thousand plans and at most one failure.
  std::unique_ptr<LauncherError> failure;
  std::uint32_t crc = 0;
  std::uint32_t unix_mode = 0;  // 0 when the entry was not packed the Unix way
  std::uint16_t method = 0;
  bool encrypted = false;
  bool is_folder = false;

  // The entry's parts below the target; none for the target itself.
  std::vector<std::string_view> parts() const;
  // How many of the leading parts are folders the entry needs.
  std::size_t folder_depth() const;
};

// The entries' plans up to and including the first that cannot be unpacked
// (its name unreadable or unsafe); the entries after it are never reached.
// The paths are kept in `names`, which must outlive the plans.
std::vector<EntryPlan> plan_entries(zip_t* reader, const std::filesystem::path& root,
                                    NameStore& names);

// How many entries come before the one at which unpacking stops.
std::size_t entries_reached(const std::vector<EntryPlan>& plans);

// Whether one entry's outcome may depend on another's having been written: two
// entries for one file (the later one wins), or a file where another entry
// needs a folder (which of the two fails depends on the order). Such archives
// are unpacked strictly in order; the packages of the service have none.
bool entries_depend_on_each_other(const std::vector<EntryPlan>& plans, std::size_t count);

// Creates the entry folders part by part below the target, never passing
// through a symbolic link or over a file that is already there. Folders made
// or checked once are remembered, so deep trees cost one check per folder.
class FolderMaker {
 public:
  explicit FolderMaker(std::filesystem::path root) : root_(std::move(root)) {}

  // The folders of the entry's first `count` parts.
  Result<void> make(const std::vector<std::string_view>& parts, std::size_t count);

 private:
  std::filesystem::path root_;
  bool root_ready_ = false;
  PathTree known_{PathTree::Names::Exact};
};

}  // namespace launcher
