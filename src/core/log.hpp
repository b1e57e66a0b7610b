#pragma once
// "launcher.log": one line "[unix seconds] text\n" per event, appended.
#include <filesystem>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

Result<void> append_log(const std::filesystem::path& base, std::string_view text);

}  // namespace launcher
