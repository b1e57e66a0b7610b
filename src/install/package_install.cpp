#include "install/package_install.hpp"

#include <exception>
#include <optional>

#include "core/client_lookup.hpp"
#include "core/paths.hpp"
#include "install/archive.hpp"
#include "install/dir_copy.hpp"
#include "net/digest.hpp"
#include "net/digest_beside.hpp"
#include "net/package_download.hpp"
#include "platform/file_ops.hpp"
#include "platform/folder_tree.hpp"
#include "platform/os_error.hpp"
#include "platform/path_parts.hpp"
#include "platform/path_text.hpp"
#include "platform/temporary_name.hpp"

namespace launcher {

namespace fs = std::filesystem;

namespace {

// The label names the archive and the work folder, so it must stay exactly one
// ordinary path component: never a separator, never "." or "..", never empty,
// nothing Windows reads as a stream or a device, nor another folder's short
// name.
bool label_is_valid(std::string_view label) {
  return platform::is_plain_name(label, platform::ShortNames::Refuse) &&
         label.find_first_of("/\\") == std::string_view::npos;
}

// Unpacking is the one long job of an installation; whatever ends it other than
// a result of its own (an exhausted memory, a library throwing) still reaches
// the page as a message instead of tearing the task down.
Result<void> run_extraction(const fs::path& archive, const fs::path& work) {
  try {
    return extract_zip(archive, work);
  } catch (const std::exception& failure) {
    return LauncherError::message(std::string("Falha na extracao: ") + failure.what());
  } catch (...) {
    return LauncherError::message("Falha na extracao: o trabalho terminou de forma anormal");
  }
}

// Where path lies below folder, links resolved on both sides; nothing when it
// lies elsewhere. A rooted or ".." gameExecutable, or a link, can name any
// file on the machine, and only the package's own may ever be moved.
std::optional<fs::path> place_below(const fs::path& path, const fs::path& folder) {
  const std::optional<fs::path> real = platform::real_path(path);
  const std::optional<fs::path> real_folder = platform::real_path(folder);
  if (!real || !real_folder)
    return std::nullopt;
  fs::path relative = real->lexically_relative(*real_folder);
  if (relative.empty() || relative == "." || *relative.begin() == "..")
    return std::nullopt;
  return relative;
}

// The client executable inside an unpacked package, as a place below the work
// folder: the file that the update's presence test would find if this tree
// were the game folder. When the configuration names a place outside the game
// folder, that test falls back on the search, so the package's file of that
// name is the one.
std::optional<fs::path> client_in(const fs::path& work, const LauncherConfig& config) {
  LauncherConfig as_game = config;
  as_game.gameDirName = platform::path_to_display_text(work.filename());
  std::optional<fs::path> client =
      place_below(resolve_client_exe(work.parent_path(), as_game), work);
  if (!client) {
    const std::optional<fs::path> found = find_client_below(work, config);
    if (found)
      client = place_below(*found, work);
  }
  if (!client)
    return std::nullopt;
  const Result<platform::EntryKind> kind = platform::entry_kind(work / *client);
  if (!kind.has_value() || kind.value() != platform::EntryKind::File)
    return std::nullopt;
  return client;
}

// Copied beside its place in the game folder, then renamed over it, so the
// game folder holds either the old client or the whole new one.
Result<void> lay_whole(const fs::path& file, const fs::path& destination, const fs::path& claims) {
  const platform::TemporaryClaim claim = platform::TemporaryClaim::take(claims, destination);
  const fs::path& partial = claim.temporary();
  Result<void> laid = platform::copy_file_replacing(file, partial);
  if (laid.has_value())
    laid = platform::rename_replacing(partial, destination);
  if (!laid.has_value())
    (void)platform::remove_entry(partial);  // the failure that matters is the one returned
  return laid;
}

// Lays the unpacked tree over the game folder with the client executable last
// and whole. The update takes a present executable for a complete client, so
// a launcher killed half-way through must never leave one beside missing or
// cut files. The work folder is removed once this succeeds, so files new to
// the game folder may keep the unpacked data instead of a copy of it.
Result<void> lay_over_game_folder(const fs::path& work, const fs::path& held, const fs::path& game,
                                  const LauncherConfig& config, const fs::path& claims) {
  // Into an empty game folder (a first installation) the unpacked tree goes
  // whole in one step: the client appears with every other file at once.
  if (TRY(move_into_empty(work, game)))
    return {};
  const std::optional<fs::path> place = client_in(work, config);
  if (!place)
    return copy_dir_recursive(work, game, SourceAfterCopy::Removed);

  const fs::path client = work / *place;
  TRY(platform::rename_replacing(client, held));
  Result<void> laid = copy_dir_recursive(work, game, SourceAfterCopy::Removed);
  // Back in its place whatever happened: a failed copy leaves the work folder
  // as unpacked, and nothing of this installation beside it.
  Result<void> back = platform::rename_replacing(held, client);
  if (!back.has_value()) {
    (void)platform::remove_entry(held);  // the sweep of the next update retries
    if (laid.has_value())
      return back;
  }
  TRY(std::move(laid));
  return lay_whole(client, game / *place, claims);
}

}  // namespace

fs::path held_client_path(const fs::path& base) {
  return temp_dir(base) / "held-client";
}

Result<void> install_package(AppHandle& app, const fs::path& base, const LauncherConfig& config,
                             const std::string& label, const PackageRef& package) {
  if (package.url.empty() || package.sha256.empty() || !label_is_valid(label)) {
    return LauncherError::message("Pacote invalido: " + label);
  }

  const fs::path archive = platform::join_part(downloads_dir(base), label + ".zip");
  // Digested as it is written, the archive is not read back: the download
  // writes it from its start, so the pieces it hands over are the file.
  const std::unique_ptr<DigestBeside> digesting = TRY(DigestBeside::start());
  TRY(download_file(
      app, config, package.url, archive, label, package.size,
      [&digesting](std::string chunk) { return digesting->hand_over(std::move(chunk)); }));

  const std::string digest = digesting->finish();
  if (!digest_matches(package.sha256, digest)) {
    return LauncherError::message("Hash invalido para " + label + ". Esperado " + package.sha256 +
                                  ", recebido " + digest + ".");
  }

  // A work folder left by an earlier failed attempt must not add its stale
  // files to this package.
  const fs::path work = platform::join_part(extract_root(base), label);
  TRY(platform::remove_tree(work));
  // A client held aside by a launcher that was stopped mid-way.
  const fs::path held = held_client_path(base);
  TRY(platform::remove_tree(held));
  TRY(platform::make_folders(work));

  Result<void> installed = run_extraction(archive, work);
  if (installed.has_value())
    installed = lay_over_game_folder(work, held, game_dir(base, config), config, claims_dir(base));
  // Removed whether or not the package went in: a failed one would otherwise
  // keep its unpacked size on the disk until the next installation. The
  // archive stays in the downloads folder.
  Result<void> removed = platform::remove_tree(work);
  TRY(std::move(installed));
  return removed;
}

}  // namespace launcher
