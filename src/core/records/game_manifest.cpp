#include "core/records/game_manifest.hpp"

namespace launcher {

Result<GameManifest, JsonError> parse_game_manifest(std::string_view) {
  return JsonError{"not implemented", 1, 0, true};
}

}  // namespace launcher
