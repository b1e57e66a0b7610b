#pragma once
// The page's permission set: which shell and plug-in operations a page may
// call. Operations are named "plugin:<group>|<operation>". Every grant applies
// to the window "main" and to pages the shell serves itself, nothing else.
#include <span>
#include <string>
#include <string_view>

namespace launcher::shell {

// Where the calling page came from.
enum class PageOrigin { Local, Foreign };

struct Grant {
  bool local_pages_only = true;
  std::string_view window_pattern;  // "*" matches any run of characters
};

struct GrantedOperation {
  std::string_view name;
  std::string_view group;
};

// A named set of operations of the catalogue, as the shell and its plug-ins
// define it; a set in the catalogue grants nothing until it is granted.
struct PermissionSet {
  std::string_view group;
  std::span<const std::string_view> operations;
};

class AllowedCommands {
 public:
  // The 102 operations granted to the page, in group order.
  std::span<const GrantedOperation> operations() const;
  // The grant every operation carries.
  const Grant& grant() const;
  // The default sets known to the shell, granted or not (the link opener's is not).
  std::span<const PermissionSet> catalogue() const;

  bool contains(std::string_view operation) const;
  bool allows(std::string_view operation, std::string_view window_label, PageOrigin origin) const;
};

const AllowedCommands& built_in_allowed_commands();

// "Command {} not allowed by ACL".
std::string not_allowed_text(std::string_view operation);

// Simple glob: '*' matches any run of characters, everything else itself.
bool matches_window_pattern(std::string_view pattern, std::string_view label);

}  // namespace launcher::shell
