#pragma once
// open_url: the page's links, opened by the system's browser.
#include <string>

#include "base/result.hpp"
#include "platform/process_control.hpp"

namespace launcher {

Result<void> open_url(const std::string& url, platform::ProcessControl& processes);

}  // namespace launcher
