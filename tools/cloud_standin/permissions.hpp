#pragma once
// The permission catalogue and the roles every new workspace starts with.
// Permission ids are never stored here: they are derived from the code with
// uuid_v5_oid, exactly as the desktop derives them.
#include <string>
#include <vector>

namespace ferrovane::standin {

const std::vector<std::string>& permission_codes();
bool is_known_permission(const std::string& code);

struct DefaultRole {
  std::string name;
  std::string slug;
  std::string description;
  std::vector<std::string> permissions;
};

// Owner (everything but platform operator access, including "system:owner"),
// Admin (as Owner without "system:owner"), Manager (no user, role and
// workspace administration), Staff and Viewer (reads, lists and their own
// sessions).
std::vector<DefaultRole> default_roles();

}  // namespace ferrovane::standin
