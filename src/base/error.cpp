#include "base/error.hpp"

#include "base/json/writer.hpp"

namespace launcher {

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
