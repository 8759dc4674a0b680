#pragma once
// The permission catalogue and the roles every new workspace starts with.
// Permission ids are never stored here: they are derived from the code with
// uuid_v5_oid, exactly as the desktop derives them.
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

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

// (table, id) -> (code, message): pushes of that row are refused.
using SyncRefusals =
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>;
// Each change of a push (`changes`) of a table the pusher's permission codes
// give no write permission for, or that deletes a row of a table whose
// delete takes a code of its own they do not hold, is refused FORBIDDEN,
// with the text domain::foundation::sync_write_refusal or
// sync_delete_refusal gives, over any refusal of its row `refusals` held.
void add_write_refusals(const nlohmann::json& changes, const std::vector<std::string>& codes,
                        SyncRefusals& refusals);

}  // namespace ferrovane::standin
