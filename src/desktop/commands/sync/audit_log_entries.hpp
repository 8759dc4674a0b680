// Audit rows as the audit-log screen and its export show them.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/foundation/audit_log.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {

struct UserLabel {
  std::string name;
  std::optional<std::string> role;
};
// User id text -> name and optional role.
using UserLabels = std::map<std::string, UserLabel, std::less<>>;
// Record id text -> readable reference (the document number of the record).
using RecordLabels = std::map<std::string, std::string, std::less<>>;

struct AuditLogExportEntry {
  std::string id;
  std::string occurred_at;  // "2024-01-02 03:04:05.120 UTC"
  std::string actor_name;
  std::string actor_initials;
  std::optional<std::string> actor_role;
  std::string action_code;
  std::string action_label;
  std::string entity_type;
  std::string record_reference;
  std::vector<nlohmann::json> fields;  // the list writes the entry without these

  friend bool operator==(const AuditLogExportEntry&, const AuditLogExportEntry&) = default;
};

// "System" without a user; "System Administrator" for "system:admin"; "System
// " + the rest with "_" as blanks for another "system:<part>"; other
// "system:" keys unchanged; the user's name; else "User …" + the key's last 8
// characters.
std::string actor_name(const std::optional<std::string>& user_key, const UserLabels& users);
// "??" without a word; the first two characters of one word; else the first
// characters of the first two words; upper-cased.
std::string actor_initials(std::string_view display_name);
std::optional<std::string> actor_role(const std::optional<std::string>& user_key,
                                      const UserLabels& users);
// The fixed label of an action code, else its part after the last ":" with
// "_" as blanks.
std::string action_label(std::string_view action);
// The fixed label of an action code (exact match), if it has one.
std::optional<std::string_view> fixed_action_label(std::string_view action);
// One comparison object per member of an object other than "tenant_id",
// "version" and "id", in key order; empty for anything else.
std::vector<nlohmann::json> field_list(const std::optional<nlohmann::json>& after_state);

AuditLogExportEntry to_export_entry(domain::foundation::AuditLogEntry row, const UserLabels& users,
                                    const RecordLabels& references);

}  // namespace ferrovane::desktop::commands::sync::audit_log
