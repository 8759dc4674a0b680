// One row of the audit log: who did what to which record, the record's state
// before and after, and whether it worked. Audit rows are written once and
// never changed; the persistence layer stores each field in the column of the
// same name of audit_logs.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "domain/shared/clock.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::foundation {

using Json = nlohmann::json;

// The states of an update reduced to the top-level keys that differ.
struct ChangedFields {
  Json before;
  Json after;
};

// Strict JSON equality for change detection: an integer never equals a
// floating-point number (1 and 1.0 differ), integers compare by value whatever
// their signedness, objects and arrays compare member by member.
[[nodiscard]] bool json_strictly_equal(const Json& a, const Json& b);

// Reduces two object states to the keys whose values differ (before's value on
// the before side, after's on the after side; a key only one side has goes to
// that side). Values are compared at the top level only: a nested value that
// differs anywhere is carried whole. When either value is not an object, or
// nothing differs, both are returned unchanged and whole.
[[nodiscard]] ChangedFields audit_changed_fields(const Json& before, const Json& after);

struct AuditLogEntry {
  shared::Uuid id;
  shared::Uuid tenant_id;
  std::optional<shared::Uuid> user_id;
  std::string action;         // resource:action, e.g. "driver:delete"
  std::string resource_type;  // e.g. "driver"
  std::optional<shared::Uuid> resource_id;
  std::optional<Json> before_state;
  std::optional<Json> after_state;
  // The after state already written as its JSON text (what after_state
  // would be stored as), set by `created` in place of after_state.
  std::optional<std::string> after_text;
  std::optional<Json> metadata;
  std::optional<std::string> ip_address;
  std::optional<std::string> user_agent;
  std::optional<std::string> request_id;
  bool success = true;
  std::optional<std::string> error_message;
  shared::Timestamp performed_at;

  // A successful entry with a new version-7 id performed now. When both
  // states are given they are reduced with audit_changed_fields first.
  static AuditLogEntry create(const shared::Clock& clock, shared::IdGenerator& ids,
                              const shared::Uuid& tenant_id, std::optional<shared::Uuid> user_id,
                              std::string action, std::string resource_type,
                              std::optional<shared::Uuid> resource_id,
                              std::optional<Json> before_state, std::optional<Json> after_state);

  // A successful entry for a record just made, with its after state given as
  // the text it is stored as (records::value_text of the record): rows
  // written in bulk skip making the state a value only to write it out.
  static AuditLogEntry created(const shared::Clock& clock, shared::IdGenerator& ids,
                               const shared::Uuid& tenant_id, std::optional<shared::Uuid> user_id,
                               std::string action, std::string resource_type,
                               std::optional<shared::Uuid> resource_id, std::string after_text);

  // The entry with its metadata replaced by `value`.
  [[nodiscard]] AuditLogEntry with_metadata(Json value) && {
    metadata = std::move(value);
    return std::move(*this);
  }

  friend bool operator==(const AuditLogEntry&, const AuditLogEntry&) = default;
};

}  // namespace ferrovane::domain::foundation
