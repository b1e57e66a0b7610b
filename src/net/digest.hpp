#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace launcher {

// SHA-256 of a file as 64 lower-case hexadecimal characters.
Result<std::string> sha256_file(const std::filesystem::path& path);

// SHA-256 of bytes given piece by piece: a file digested while it is written
// gets the text that sha256_file would give for it afterwards.
class Sha256Stream {
 public:
  static Result<Sha256Stream> start();
  void add(std::string_view bytes);
  // The digest text of everything added; the stream is spent afterwards.
  std::string finish();

 private:
  struct ContextFree {
    void operator()(void* context) const;
  };
  explicit Sha256Stream(void* context) : context_(context) {}
  std::unique_ptr<void, ContextFree> context_;
};

// A published digest matches when it equals the computed one with ASCII letter
// case ignored; nothing is trimmed.
bool digest_matches(std::string_view published, std::string_view computed);

}  // namespace launcher
