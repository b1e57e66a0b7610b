#include "base/error.hpp"

#include <cstring>

#include "base/json/writer.hpp"

namespace launcher {

std::string os_error_text(int code) {
  // strerror_r (GNU form) gives the same wording the system shows elsewhere.
  char buffer[256];
  const char* text = strerror_r(code, buffer, sizeof buffer);
  return std::string(text) + " (os error " + std::to_string(code) + ")";
}

LauncherError LauncherError::io_from_errno(int code) {
  return io(os_error_text(code));
}

LauncherError LauncherError::io_from(const std::error_code& code) {
  if (code.category() == std::generic_category() || code.category() == std::system_category()) {
    return io_from_errno(code.value());
  }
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
