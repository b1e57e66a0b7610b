#include "core/records/repair_index.hpp"

namespace launcher {

Result<RepairIndex, JsonError> parse_repair_index(std::string_view) {
  return JsonError{"not implemented", 1, 0, true};
}

}  // namespace launcher
