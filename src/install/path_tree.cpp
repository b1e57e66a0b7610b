#include "install/path_tree.hpp"

#include <cstring>

#include "platform/path_parts.hpp"

namespace launcher {

std::string PathTree::key(Node parent, std::string_view part) const {
  std::string key(sizeof parent, '\0');
  std::memcpy(key.data(), &parent, sizeof parent);
  if (names_ == Names::Exact)
    key.append(part);
  else
    key.append(platform::path_key(std::vector<std::string_view>{part}, 1));
  return key;
}

PathTree::Node PathTree::add(Node parent, std::string_view part) {
  const auto [at, added] = children_.try_emplace(key(parent, part), marks_.size());
  if (added)
    marks_.push_back(0);
  return at->second;
}

PathTree::Node PathTree::find(Node parent, std::string_view part) const {
  const auto at = children_.find(key(parent, part));
  return at == children_.end() ? kNone : at->second;
}

}  // namespace launcher
