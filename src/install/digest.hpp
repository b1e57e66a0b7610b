#pragma once
#include <filesystem>
#include <string>

#include "core/result.hpp"

namespace launcher {

// SHA-256 of a file as 64 lower-case hexadecimal characters.
Result<std::string> sha256_file(const std::filesystem::path& path);

// A published digest matches when it equals the computed one with ASCII letter
// case ignored; nothing is trimmed.
bool digest_matches(std::string_view published, std::string_view computed);

}  // namespace launcher
