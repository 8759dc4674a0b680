// The audit-log screen's entries: every audit row of a page or an export
// becomes one entry with the actor's name, initials and role, a readable
// action label and entity type, a readable record reference (document
// number, SKU or party name) and the values recorded after the change.
//
// The entity type and the action label are shown in title case here
// ("sales_order" -> "Sales Order"); the export-entry mapping beside it keeps
// the underscores-as-blanks form of its own consumer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "desktop/commands/sync/audit_log_entries.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::sync::audit_log {

struct AuditLogEntryRecord {
  std::string id;
  std::string occurred_at;
  std::string actor_name;
  std::string actor_initials;
  std::optional<std::string> actor_role;
  std::string action_code;
  std::string action_label;
  std::string entity_type;
  std::string record_reference;
  std::vector<nlohmann::json> fields;
  friend bool operator==(const AuditLogEntryRecord&, const AuditLogEntryRecord&) = default;
};

// Splits at "_" and " ", drops empty pieces, upper-cases the first character
// of each piece and joins them with one blank.
std::string snake_to_title(std::string_view text);

// The fixed label of the code, else the title form of its part after the
// last ":".
std::string screen_action_label(std::string_view action);

// One comparison object per member of an object after-state other than "id",
// "tenant_id" and "version", in byte order of the names: the recorded value
// as the server value, no local value, never marked changed.
std::vector<nlohmann::json> entry_fields(const std::optional<nlohmann::json>& after_state);

// Adds id -> label for the rows of `table` (tenant's rows with those ids
// whose label is not NULL). Table and column come from the fixed label table
// only. A failing statement adds nothing.
void load_table_labels(persistence::db::Executor& db, std::string_view table,
                       std::string_view label_column, const std::vector<std::string>& ids,
                       const domain::shared::Uuid& tenant_id, RecordLabels& record_labels);

AuditLogEntryRecord build_audit_entry(const domain::foundation::AuditLogEntry& row,
                                      const UserLabels& user_labels,
                                      const RecordLabels& record_labels);

// One entry per row, same order. At most eleven statements whatever the
// number of rows; never fails (a failing lookup leaves the fallbacks).
std::vector<AuditLogEntryRecord> resolve_resource_labels(
    std::vector<domain::foundation::AuditLogEntry> rows, persistence::db::Executor& db,
    const domain::shared::Uuid& tenant_id);

}  // namespace ferrovane::desktop::commands::sync::audit_log

namespace ferrovane::records {

template <>
inline constexpr auto describe<desktop::commands::sync::audit_log::AuditLogEntryRecord> =
    record<desktop::commands::sync::audit_log::AuditLogEntryRecord>(
        "AuditLogEntryRecord",
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::id>("id"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::occurred_at>("occurredAt"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::actor_name>("actorName"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::actor_initials>(
            "actorInitials"),
        opt<&desktop::commands::sync::audit_log::AuditLogEntryRecord::actor_role>("actorRole"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::action_code>("actionCode"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::action_label>("actionLabel"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::entity_type>("entityType"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::record_reference>(
            "recordReference"),
        req<&desktop::commands::sync::audit_log::AuditLogEntryRecord::fields>("fields"));

}  // namespace ferrovane::records
