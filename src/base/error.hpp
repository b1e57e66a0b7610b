#pragma once
// The launcher's one error type. A failed command answers the page with the
// error's text form; the page shows it (and recognises a few fixed fragments).
#include <string>
#include <string_view>

namespace launcher {

class LauncherError {
 public:
  // The order is part of the contract: it is the order the texts are defined in.
  enum class Kind { Message, Io, Http, Json, Zip };

  LauncherError() = default;
  LauncherError(Kind kind, std::string cause) : kind_(kind), cause_(std::move(cause)) {}

  // A text made by the launcher, shown unchanged.
  static LauncherError message(std::string text) { return {Kind::Message, std::move(text)}; }
  // A file error with its short description ("stream did not contain valid UTF-8").
  static LauncherError io(std::string description) { return {Kind::Io, std::move(description)}; }
  // Operating-system errors: platform/os_error.hpp.
  static LauncherError http(std::string description) {
    return {Kind::Http, std::move(description)};
  }
  static LauncherError json(std::string description) {
    return {Kind::Json, std::move(description)};
  }
  static LauncherError zip(std::string description) { return {Kind::Zip, std::move(description)}; }

  Kind kind() const { return kind_; }
  const std::string& cause() const { return cause_; }
  // "Erro de arquivo: …", "Erro HTTP: …", "Erro JSON: …", "Erro ZIP: …" or the message itself.
  std::string text() const;

  bool operator==(const LauncherError&) const = default;

 private:
  Kind kind_ = Kind::Message;
  std::string cause_;
};

// The JSON value (always a JSON string) with which a failed command's call is rejected.
std::string error_to_json(const LauncherError& error);

}  // namespace launcher
