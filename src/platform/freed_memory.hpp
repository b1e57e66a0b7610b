#pragma once
// Memory the process has freed, handed back to the system.

namespace launcher::platform {

// The allocator keeps the pages of what is freed for the allocations that
// follow; after a large structure made of many small blocks is let go, those
// pages stay resident while new threads allocate beside them rather than in
// them. This gives back every whole page that holds nothing.
void release_freed_memory();

}  // namespace launcher::platform
