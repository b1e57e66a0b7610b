#pragma once
// The page's arguments to a command, read before the command runs. A missing
// or ill-typed one ends the call in the shell's own words.
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "commands/dispatch.hpp"
#include "core/records/video_settings.hpp"

namespace launcher {

// The shell's text for a page argument it refused; a type of its own so that a
// text argument's value can never be mistaken for its error.
struct ArgumentError {
  std::string text;
};

// "invalid args `{key}` for command `{command}`: {reason}", for the launcher's
// commands and the shell's own operations alike.
std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason);

Result<std::string, ArgumentError> text_argument(const Invoke& call, std::string_view key);
Result<VideoSettings, ArgumentError> settings_argument(const Invoke& call);

}  // namespace launcher
