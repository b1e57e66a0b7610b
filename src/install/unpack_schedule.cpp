#include "install/unpack_schedule.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "platform/path_parts.hpp"
#include "platform/start_thread.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Large enough that unpacking is bound by decompression, not by system calls.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// Each worker holds its own blocks and reader; past this many, a disk gives no
// more and memory would only grow with the machine.
constexpr std::size_t kMostWorkers = 16;

// Entry `index` opened, with the reader's own checks first and then its
// planned failure if it has one.
Result<std::unique_ptr<zip_file_t, EntryClose>> open_entry(const ArchiveView& view,
                                                           zip_uint64_t index,
                                                           const EntryPlan& plan) {
  std::unique_ptr<zip_file_t, EntryClose> entry(zip_fopen_index(view.reader(), index, 0));
  if (!entry)
    return zip_failure(zip_get_error(view.reader()));
  if (plan.failure)
    return *plan.failure;
  return entry;
}

// The content of an opened entry, once its folders are there.
Result<void> write_entry(const ArchiveView& view, zip_uint64_t index, const EntryPlan& plan,
                         zip_file_t* entry, const fs::path& root, std::vector<char>& buffer) {
  if (plan.is_folder)
    return {};
  const fs::path output = platform::join_parts(root, plan.parts);
  TRY(copy_entry(entry, output, buffer, view.source()));
  TRY(keep_executable(view.reader(), index, output));
  return {};
}

// Entry `index` as the single-threaded order handles it: opened first (the
// reader's own checks), then its planned failure if it has one, then its
// folders and its content.
Result<void> unpack_in_order(const ArchiveView& view, const std::vector<EntryPlan>& plans,
                             const fs::path& root) {
  FolderMaker folders(root);
  std::vector<char> buffer(kCopyBlock);
  for (std::size_t index = 0; index < plans.size(); ++index) {
    const EntryPlan& plan = plans[index];
    const auto entry = TRY(open_entry(view, index, plan));
    TRY(folders.make(plan.parts, plan.folder_depth()));
    TRY(write_entry(view, index, plan, entry.get(), root, buffer));
  }
  return {};
}

// Entry `index` as a worker handles it, its folders made already.
Result<void> unpack_entry(const ArchiveView& view, zip_uint64_t index, const EntryPlan& plan,
                          const fs::path& root, std::vector<char>& buffer) {
  const auto entry = TRY(open_entry(view, index, plan));
  return write_entry(view, index, plan, entry.get(), root, buffer);
}

// The folders of the entries, made in entry order before any worker starts.
// Returns how many entries come before the one at which unpacking stops.
std::size_t make_folders_first(std::vector<EntryPlan>& plans, const fs::path& root) {
  FolderMaker folders(root);
  std::size_t reached = 0;
  for (; reached < plans.size(); ++reached) {
    EntryPlan& plan = plans[reached];
    if (plan.failure)
      break;
    if (auto made = folders.make(plan.parts, plan.folder_depth()); made.is_error()) {
      plan.failure = made.release_error();
      break;
    }
  }
  return reached;
}

// The first `reached` entries written by `workers` workers, each with its own
// view of the archive; the workers only read the plans and the target.
Result<void> write_on_workers(platform::FileStream& file, std::uint64_t size,
                              const ArchiveView& main_view, const std::vector<EntryPlan>& plans,
                              std::size_t reached, const fs::path& root, std::size_t workers) {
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
        auto done = unpack_entry(view, index, plans[index], root, buffer);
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
  return {};
}

// Several workers, each with its own view of the archive, write the entries'
// contents side by side. The folders are made first, in entry order, and an
// entry whose folders cannot be made ends the plan there as its failure would
// have. The error reported is the one of the earliest entry that fails, as in
// the single-threaded order; entries after it may have been written meanwhile,
// which is harmless in a work folder that is removed before the next try.
Result<void> unpack_side_by_side(platform::FileStream& file, std::uint64_t size,
                                 const ArchiveView& main_view, std::vector<EntryPlan>& plans,
                                 const fs::path& root, std::size_t workers) {
  const std::size_t reached = make_folders_first(plans, root);
  TRY(write_on_workers(file, size, main_view, plans, reached, root, workers));
  if (reached < plans.size()) {
    std::vector<char> buffer(kCopyBlock);
    return unpack_entry(main_view, reached, plans[reached], root, buffer);
  }
  return {};
}

}  // namespace

Result<void> unpack_entries(platform::FileStream& file, std::uint64_t size, const ArchiveView& view,
                            std::vector<EntryPlan> plans, const fs::path& root) {
  const std::size_t reached = entries_reached(plans);
  const std::size_t workers = std::min({platform::usable_cores(), kMostWorkers, reached});
  if (workers <= 1 || entries_depend_on_each_other(plans, reached))
    return unpack_in_order(view, plans, root);
  return unpack_side_by_side(file, size, view, plans, root, workers);
}

}  // namespace launcher
