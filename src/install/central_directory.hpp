#pragma once
// Where each entry's local header lies, which the ZIP reader knows but does
// not tell. The reader judges the archive and reads its directory once; the
// workers then read each entry's own bytes themselves (install/entry_reader),
// so that no worker needs a reader, and a directory, of its own.
//
// The directory is read again here only for the offsets, and each record is
// taken only when it agrees with the reader's own (name, sizes, CRC) entry by
// entry: where an archive could be read two ways (several end records, a
// comment that looks like one), the offsets are those that every agreeing
// directory gives, so those of the directory the reader chose, or none at all
// and the reader unpacks alone. Private to the unpacking in src/install.
#include <zip.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "install/entry_plan.hpp"
#include "platform/file_stream.hpp"

namespace launcher {

// The local header offset of each planned entry, or nothing when the
// directory found does not agree with the reader's.
std::optional<std::vector<std::uint64_t>> local_header_offsets(platform::FileStream& file,
                                                               std::uint64_t size, zip_t* reader,
                                                               const std::vector<EntryPlan>& plans);

}  // namespace launcher
