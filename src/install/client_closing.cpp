#include "install/client_closing.hpp"

#include <chrono>
#include <string_view>
#include <thread>

#include "base/text.hpp"
#include "core/log.hpp"
#include "platform/executable_path.hpp"
#include "platform/path_parts.hpp"
#include "platform/path_text.hpp"
#include "platform/unicode_case.hpp"

namespace launcher {
namespace {

constexpr std::string_view kCandidatesAfterConfigured[] = {"vorn.exe", "VORN.exe", "Config.exe"};

std::optional<std::string> own_executable_name() {
  const auto path = platform::current_executable_path();
  if (!path.has_value() || !path->has_filename())
    return std::nullopt;
  return platform::unicode_lowercase(platform::path_to_display_text(path->filename()));
}

}  // namespace

std::vector<std::string> list_client_processes(const LauncherConfig& config,
                                               const std::optional<std::string>& own_name) {
  std::vector<std::string> names;
  auto consider = [&](std::string_view candidate) {
    const auto file_name = platform::windows_file_name(candidate);
    if (!file_name.has_value())
      return;
    const std::string name(trim_unicode_whitespace(*file_name));
    if (name.empty())
      return;
    if (own_name.has_value() && equals_ascii_case_insensitive(*own_name, name))
      return;
    for (const std::string& listed : names) {
      if (equals_ascii_case_insensitive(listed, name))
        return;
    }
    names.push_back(name);
  };
  consider(config.gameExecutable);
  for (std::string_view candidate : kCandidatesAfterConfigured)
    consider(candidate);
  return names;
}

Result<bool> kill_processes(platform::ProcessControl& processes,
                            const std::vector<std::string>& names) {
  bool closed = false;
  for (const std::string& name : names) {
    auto ended = processes.kill_processes_named(name);
    if (ended.is_error()) {
      return LauncherError::message("Falha ao executar taskkill para " + name + ": " +
                                    ended.error().cause());
    }
    closed = closed || ended.value();
  }
  return closed;
}

Result<void> close_running_client(AppHandle& app, const std::filesystem::path& base,
                                  const LauncherConfig& config,
                                  platform::ProcessControl& processes) {
  emit_progress(app, "prepare", "Fechando cliente aberto", 0, 0);
  const auto names = list_client_processes(config, own_executable_name());
  const bool closed = TRY(kill_processes(processes, names));
  if (!closed)
    return {};
  TRY(append_log(base, "Processos do cliente finalizados antes da atualizacao."));
  // A killed client releases its file handles shortly after it dies; give the
  // system that moment before the package overwrites them.
  std::this_thread::sleep_for(std::chrono::milliseconds(900));
  return {};
}

}  // namespace launcher
