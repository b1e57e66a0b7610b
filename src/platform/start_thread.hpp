#pragma once
// A thread with a chosen stack size and name, joined by the caller.
#include <cstddef>
#include <functional>
#include <string>

#include "base/result.hpp"

namespace launcher::platform {

enum class ThreadOutcome { Finished, Failed };

// Runs body on a new thread of stack_size bytes and waits for it. The error is
// the system's description when the thread cannot be created; Failed when the
// body ended abnormally (it threw).
Result<ThreadOutcome, std::string> run_on_new_thread(std::size_t stack_size,
                                                     const std::string& name,
                                                     const std::function<void()>& body);

}  // namespace launcher::platform
