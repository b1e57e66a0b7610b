#include "install/unpack_schedule.hpp"

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>

#include "install/central_directory.hpp"
#include "install/entry_reader.hpp"
#include "platform/freed_memory.hpp"
#include "platform/path_parts.hpp"
#include "platform/start_thread.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// Large enough that unpacking is bound by decompression, not by system calls.
constexpr std::size_t kCopyBlock = std::size_t{1} << 20;
// Each worker holds a few blocks of its own; past this many, a disk gives no
// more.
constexpr std::size_t kMostWorkers = 16;
// Small entries that lie together go to one worker and are read with one call
// of about this size; a larger entry is a share of its own.
constexpr std::uint64_t kShareBytes = std::uint64_t{1} << 20;
// The local header and name of an entry, for the last entry's share.
constexpr std::uint64_t kHeaderAllowance = 30 + 512;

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
    const std::vector<std::string_view> parts = plan.parts();
    TRY(folders.make(parts, plan.folder_depth()));
    if (plan.is_folder)
      continue;
    const fs::path output = platform::join_parts(root, parts);
    TRY(copy_entry(entry.get(), output, buffer, view.source()));
    TRY(keep_executable(plan.unix_mode, output));
  }
  return {};
}

// An entry as a worker handles it, its folders made already: the same checks
// in the same order as the single-threaded one.
Result<void> unpack_entry(EntryReader& reader, const EntryPlan& plan, std::uint64_t header,
                          const fs::path& root) {
  const std::uint64_t start = TRY(reader.open(plan, header));
  if (plan.failure)
    return *plan.failure;
  if (plan.is_folder)
    return {};
  const fs::path output = platform::join_parts(root, plan.parts());
  TRY(reader.write(plan, start, output));
  return keep_executable(plan.unix_mode, output);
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
    if (auto made = folders.make(plan.parts(), plan.folder_depth()); made.is_error()) {
      plan.failure = std::make_unique<LauncherError>(made.release_error());
      break;
    }
  }
  return reached;
}

// A worker's share: entries that lie side by side in the archive and are read
// with one call, or one large entry read block by block.
struct Share {
  std::size_t first = 0;  // into the entries by offset
  std::size_t count = 0;
  std::uint64_t start = 0;
  std::uint64_t end = 0;
};

// The first `reached` entries cut into shares, the largest first, so that no
// long entry is left for the end.
std::vector<Share> cut_into_shares(const std::vector<EntryPlan>& plans,
                                   const std::vector<std::uint64_t>& headers, std::size_t reached,
                                   std::vector<std::size_t>& by_offset) {
  by_offset.resize(reached);
  for (std::size_t i = 0; i < reached; ++i)
    by_offset[i] = i;
  std::stable_sort(by_offset.begin(), by_offset.end(),
                   [&headers](std::size_t a, std::size_t b) { return headers[a] < headers[b]; });
  // Where an entry's bytes end: at the next entry's header, or past its own
  // content for the last one (a longer header is read when it is met).
  const auto end_of = [&](std::size_t k) {
    const std::size_t index = by_offset[k];
    if (k + 1 < reached)
      return std::max(headers[by_offset[k + 1]], headers[index]);
    return headers[index] + kHeaderAllowance + plans[index].stored_size;
  };
  std::vector<Share> shares;
  for (std::size_t k = 0; k < reached; ++k) {
    const std::uint64_t start = headers[by_offset[k]];
    const std::uint64_t end = end_of(k);
    if (!shares.empty()) {
      Share& last = shares.back();
      if (last.end - last.start < kShareBytes && end - last.start <= kShareBytes &&
          start >= last.start) {
        ++last.count;
        last.end = std::max(last.end, end);
        continue;
      }
    }
    shares.push_back({k, 1, start, end});
  }
  std::stable_sort(shares.begin(), shares.end(), [](const Share& a, const Share& b) {
    return a.end - a.start > b.end - b.start;
  });
  return shares;
}

// The first `reached` entries written by `workers` workers. The ZIP reader has
// read the directory once; each worker reads its entries' own bytes with a
// reader of a few blocks, so memory does not grow with the directory times
// the workers. The workers only read the plans and the target.
Result<void> write_on_workers(platform::FileStream& file, std::uint64_t size,
                              const std::vector<EntryPlan>& plans,
                              const std::vector<std::uint64_t>& headers, std::size_t reached,
                              const fs::path& root, std::size_t workers) {
  std::vector<std::size_t> by_offset;
  const std::vector<Share> shares = cut_into_shares(plans, headers, reached, by_offset);

  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> earliest_failure{reached};
  // A slot per entry, though few ever fail: a pointer each, not an error each.
  std::vector<std::unique_ptr<LauncherError>> failures(reached);
  const auto work = [&] {
    try {
      EntryReader reader(file, size);
      for (std::size_t taken = next++; taken < shares.size(); taken = next++) {
        const Share& share = shares[taken];
        reader.read_ahead(share.start, std::min(share.end, share.start + kShareBytes));
        for (std::size_t k = share.first; k < share.first + share.count; ++k) {
          const std::size_t index = by_offset[k];
          // An entry after one that already failed cannot change the outcome.
          if (index > earliest_failure.load())
            continue;
          auto done = unpack_entry(reader, plans[index], headers[index], root);
          if (done.is_error()) {
            failures[index] = std::make_unique<LauncherError>(done.release_error());
            std::size_t seen = earliest_failure.load();
            while (index < seen && !earliest_failure.compare_exchange_weak(seen, index)) {
            }
          }
        }
      }
    } catch (...) {
      earliest_failure = 0;  // the others stop: the unpacking has ended abnormally
      throw;
    }
  };
  {
    platform::WorkerThreads helpers(workers - 1, "unpack", [&](std::size_t) { work(); });
    work();
    helpers.join();
  }

  if (const std::size_t index = earliest_failure.load(); index < reached)
    return *failures[index];
  return {};
}

// Several workers write the entries' contents side by side. The folders are
// made first, in entry order, and an entry whose folders cannot be made ends
// the plan there as its failure would have. The error reported is the one of
// the earliest entry that fails, as in the single-threaded order; entries
// after it may have been written meanwhile, which is harmless in a work folder
// that is removed before the next try.
Result<void> unpack_side_by_side(platform::FileStream& file, std::uint64_t size,
                                 std::vector<EntryPlan>& plans,
                                 const std::vector<std::uint64_t>& headers, const fs::path& root,
                                 std::size_t workers) {
  const std::size_t reached = make_folders_first(plans, root);
  TRY(write_on_workers(file, size, plans, headers, reached, root, workers));
  if (reached < plans.size()) {
    EntryReader reader(file, size);
    return unpack_entry(reader, plans[reached], headers[reached], root);
  }
  return {};
}

}  // namespace

Result<void> unpack_entries(platform::FileStream& file, std::uint64_t size,
                            std::unique_ptr<ArchiveView> view, std::vector<EntryPlan> plans,
                            const fs::path& root) {
  const std::size_t reached = entries_reached(plans);
  const std::size_t workers = std::min({platform::usable_cores(), kMostWorkers, reached});
  if (workers <= 1)
    return unpack_in_order(*view, plans, root);
  const auto headers = local_header_offsets(file, size, view->reader(), plans);
  if (!headers)
    return unpack_in_order(*view, plans, root);
  // The reader's directory takes more memory than everything else the
  // unpacking holds together, and the workers need none of it: it goes, and
  // its pages go back to the system, before they start. An archive whose
  // entries depend on each other, which the service's packages never are, is
  // read again to be unpacked in order.
  view.reset();
  platform::release_freed_memory();
  if (entries_depend_on_each_other(plans, reached)) {
    view = TRY(ArchiveView::open(file, size));
    return unpack_in_order(*view, plans, root);
  }
  return unpack_side_by_side(file, size, plans, *headers, root, workers);
}

}  // namespace launcher
