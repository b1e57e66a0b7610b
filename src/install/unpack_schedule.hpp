#pragma once
// The order in which the planned entries are written: one after the other, or
// side by side on workers where the order cannot change the outcome. Private
// to the unpacking in src/install.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "base/result.hpp"
#include "install/entry_plan.hpp"
#include "install/zip_reader.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

// Writes the planned entries of the archive `file` (of `size` bytes, read
// through `view`) below `root`, stopping at the first entry that fails. The
// view is let go as soon as the workers have what they need of it.
Result<void> unpack_entries(platform::FileStream& file, std::uint64_t size,
                            std::unique_ptr<ArchiveView> view, std::vector<EntryPlan> plans,
                            const std::filesystem::path& root);

}  // namespace launcher
