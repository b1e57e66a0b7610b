#include "commands/page_arguments.hpp"

#include "base/json/reader.hpp"

namespace launcher {
namespace {

std::string missing_key_text(std::string_view command, std::string_view key) {
  std::string text = "command ";
  text.append(command).append(" missing required key ").append(key);
  return text;
}

Result<const JsonValue*, ArgumentError> page_argument(const Invoke& call, std::string_view key) {
  const JsonValue* value = call.args.find(std::string(key));
  if (value == nullptr) {
    return ArgumentError{invalid_args_text(key, call.command, missing_key_text(call.command, key))};
  }
  return value;
}

}  // namespace

std::string invalid_args_text(std::string_view key, std::string_view command,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text.append(key).append("` for command `").append(command).append("`: ").append(reason);
  return text;
}

Result<std::string, ArgumentError> text_argument(const Invoke& call, std::string_view key) {
  const JsonValue* value = TRY(page_argument(call, key));
  if (!value->is_string()) {
    return ArgumentError{invalid_args_text(
        key, call.command, "invalid type: " + describe_found(*value) + ", expected a string")};
  }
  return value->as_string();
}

Result<VideoSettings, ArgumentError> settings_argument(const Invoke& call) {
  const JsonValue* value = TRY(page_argument(call, "settings"));
  auto settings = read_video_settings(*value);
  if (settings.is_error())
    return ArgumentError{invalid_args_text("settings", call.command, settings.error())};
  return settings.release_value();
}

}  // namespace launcher
