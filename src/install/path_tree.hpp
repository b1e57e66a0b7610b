#pragma once
// Many paths below one folder held as a tree of their parts: a folder that
// many paths pass through is held once, so a set of deep paths costs what
// their parts do, never a whole path for every folder on the way (which grows
// with the square of the depth). Private to src/install.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace launcher {

class PathTree {
 public:
  using Node = std::size_t;
  static constexpr Node kRoot = 0;
  static constexpr Node kNone = static_cast<Node>(-1);

  // How the tree tells parts apart.
  enum class Names {
    Exact,   // byte for byte, as this system's file names are
    Folded,  // as a file system that folds and trims them does (path_key)
  };
  explicit PathTree(Names names) : names_(names) { marks_.push_back(0); }

  // Room for `nodes` nodes made at once rather than as they come.
  void reserve(std::size_t nodes);

  // The node of part below parent, made when it is not there yet.
  Node add(Node parent, std::string_view part);
  // The node of part below parent, kNone when it is not there.
  Node find(Node parent, std::string_view part) const;

  // What the caller noted of a node (bits of its own), none at first.
  std::uint8_t marks(Node node) const { return marks_[node]; }
  void mark(Node node, std::uint8_t bits) { marks_[node] |= bits; }

 private:
  // The key of part below parent, in key_: a tree is asked once per part of
  // every entry of a package, so the text is not made anew each time.
  const std::string& key(Node parent, std::string_view part) const;

  Names names_;
  mutable std::string key_;
  std::unordered_map<std::string, Node> children_;
  std::vector<std::uint8_t> marks_;
};

}  // namespace launcher
