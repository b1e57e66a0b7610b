#pragma once
// The names of the launcher's temporary files: ".<name>.tmp-<process>-<n>"
// beside the file they become, the process being the writer's number, so that
// what a writer that is gone left behind can be told from what one still
// writes.
#include <cstdint>
#include <filesystem>
#include <optional>

namespace launcher::platform {

// A fresh temporary name beside path, for this process.
std::filesystem::path temporary_sibling(const std::filesystem::path& path);

// The writer's process number when name (a file name alone) has the form
// above; nothing for any other name.
std::optional<std::uint64_t> temporary_writer(const std::filesystem::path& name);

}  // namespace launcher::platform
