#include "install/path_tree.hpp"

#include <cstring>

#include "platform/path_parts.hpp"

namespace launcher {

const std::string& PathTree::key(Node parent, std::string_view part) const {
  key_.assign(sizeof parent, '\0');
  std::memcpy(key_.data(), &parent, sizeof parent);
  if (names_ == Names::Exact)
    key_.append(part);
  else
    platform::append_part_key(key_, part);
  return key_;
}

void PathTree::reserve(std::size_t nodes) {
  children_.reserve(nodes);
  marks_.reserve(nodes + 1);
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
