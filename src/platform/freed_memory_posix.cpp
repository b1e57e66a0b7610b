#include "platform/freed_memory.hpp"

#include <cstdlib>  // defines the C library's own names, __GLIBC__ among them

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace launcher::platform {

void release_freed_memory() {
#if defined(__GLIBC__)
  // Other C libraries give pages back as they free them, or offer no way to.
  malloc_trim(0);
#endif
}

}  // namespace launcher::platform
