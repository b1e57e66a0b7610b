#include "platform/freed_memory.hpp"

#include <malloc.h>

namespace launcher::platform {

void release_freed_memory() {
  // The C runtime's heap decommits its free pages on request only.
  _heapmin();
}

}  // namespace launcher::platform
