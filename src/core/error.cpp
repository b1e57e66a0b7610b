#include "core/error.hpp"

#include "core/json/writer.hpp"
#include "platform/os_error.hpp"

namespace launcher {

std::string os_error_text(int code) {
  return native::os_error_message(code) + " (os error " + std::to_string(code) + ")";
}

LauncherError LauncherError::io_from_errno(int code) {
  return io(os_error_text(code));
}

LauncherError LauncherError::io_from(const std::error_code& code) {
  if (code.category() == std::system_category())
    return io_from_errno(code.value());
  // errno values; on POSIX systems the same codes and texts as the system's.
  if (code.category() == std::generic_category())
    return io(code.message() + " (os error " + std::to_string(code.value()) + ")");
  return io(code.message());
}

std::string LauncherError::text() const {
  switch (kind_) {
    case Kind::Message:
      return cause_;
    case Kind::Io:
      return "Erro de arquivo: " + cause_;
    case Kind::Http:
      return "Erro HTTP: " + cause_;
    case Kind::Json:
      return "Erro JSON: " + cause_;
    case Kind::Zip:
      return "Erro ZIP: " + cause_;
  }
  return cause_;
}

std::string error_to_json(const LauncherError& error) {
  return json::quote(error.text());
}

}  // namespace launcher
