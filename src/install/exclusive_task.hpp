#pragma once
// The busy guard of the long tasks: an update or a repair runs one at a time.
#include <functional>

#include "base/result.hpp"
#include "core/launcher_state.hpp"

namespace launcher {

// Runs body under the busy flag. A second request while one runs is refused at
// once rather than queued: the player pressed a button twice, and waiting
// silently behind a multi-gigabyte download would look like a hang.
template <typename T>
Result<T> run_exclusive(LauncherState& state, const std::function<Result<T>()>& body);

}  // namespace launcher
