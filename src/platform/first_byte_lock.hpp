#pragma once
// The lock under the launcher's lock files (file_lock.hpp, record_lock.hpp),
// which the Linux build and the Windows build both see, even side by side
// under Wine: the file's first byte, locked for writing, the kind of lock
// Wine carries its own locks over to. On Linux it is a lock of the open file,
// not of the process, so that another open of the file in this process
// neither shares it nor drops it on close. The system lets go of it when the
// holder ends, however it ends. A lock may lie past the end of a file, so
// lock files stay empty.
//
// On Linux, and so under Wine, a file open for reading alone can carry only
// a read lock, and two read locks never meet: such a lock keeps out the
// holders that open the file for writing, not those that cannot either.
#include <cstdint>

#include "base/result.hpp"

namespace launcher::platform {

// Takes the lock on an open file (a descriptor or a Windows handle) without
// waiting: false when another holder has it.
Result<bool> lock_first_byte(std::intptr_t handle);

// Lets go of the lock taken on handle, before the handle is closed: Windows
// may let go of a lock left to the close only some time after it.
void unlock_first_byte(std::intptr_t handle);

}  // namespace launcher::platform
