/*
 * Turns outbox rows into the changes a push request carries, and maps the stored action and status
 * words to enums and back. push_changes runs push_change on each row in turn, which parses the
 * row's JSON and writes its action through to_text. The table lookups search kSyncedTables, filled
 * from kSyncedTableList.
 */
#include "persistence/local/sync_outbox.hpp"

#include <algorithm>

#include "persistence/local/sync_outbox/synced_tables.hpp"

namespace ferrovane::persistence::local::sync_outbox {

using domain::shared::fail;

// The lambda's array is sized by the list, so a table added there without raising the 85 here and
// in the header does not compile.
const std::array<std::string_view, 85> kSyncedTables = [] {
  std::array<std::string_view, kSyncedTableList.size()> names{};
  for (std::size_t i = 0; i < names.size(); ++i) names[i] = kSyncedTableList[i].name;
  return names;
}();

std::string_view to_text(OutboxAction action) noexcept {
  switch (action) {
    case OutboxAction::Create:
      return "create";
    case OutboxAction::Update:
      return "update";
    case OutboxAction::Delete:
      return "delete";
  }
  // Reached only by a value outside the three enumerators.
  return "create";
}

std::string_view to_text(OutboxStatus status) noexcept {
  return status == OutboxStatus::Failed ? "failed" : "pending";
}

Result<OutboxAction> parse_action(std::string_view text) {
  if (text == "create") return OutboxAction::Create;
  if (text == "update") return OutboxAction::Update;
  if (text == "delete") return OutboxAction::Delete;
  return fail("invalid outbox action: " + std::string(text));
}

Result<OutboxStatus> parse_status(std::string_view text) {
  if (text == "pending") return OutboxStatus::Pending;
  if (text == "failed") return OutboxStatus::Failed;
  return fail("invalid outbox status: " + std::string(text));
}

Result<PushChangeRow> push_change(const OutboxRow& row, const domain::shared::Uuid& tenant_id) {
  PushChangeRow change;
  // Without data_json, data stays empty; the text "null" instead gives a present JSON null, which
  // compares unequal to it.
  if (row.data_json) {
    try {
      change.data = nlohmann::json::parse(*row.data_json);
    } catch (const nlohmann::json::parse_error& e) {
      return fail("outbox data_json invalid: " + std::string(e.what()));
    }
  }
  // Two entries for one record share id but differ in change_id.
  change.change_id = row.id.to_string();
  change.id = row.record_id.to_string();
  change.tenant_id = tenant_id.to_string();
  change.table = row.table_name;
  change.base_version = row.base_version;
  change.action = std::string(to_text(row.action));
  return change;
}

Result<std::vector<PushChangeRow>> push_changes(const std::vector<OutboxRow>& rows,
                                                const domain::shared::Uuid& tenant_id) {
  std::vector<PushChangeRow> out;
  out.reserve(rows.size());
  for (const auto& row : rows) {
    auto change = push_change(row, tenant_id);
    // With three rows and the second invalid, the first change is dropped and the third row is
    // never converted.
    if (!change) return fail(change.error());
    out.push_back(std::move(change).value());
  }
  return out;
}

bool is_registered_table(std::string_view name) noexcept {
  return std::find(kSyncedTables.begin(), kSyncedTables.end(), name) != kSyncedTables.end();
}

std::vector<std::string> registered_tables(const std::vector<std::string>& names) {
  std::vector<std::string> out;
  for (const auto& name : names) {
    // Unregistered names are skipped without an error, and repeated names stay repeated.
    if (is_registered_table(name)) out.push_back(name);
  }
  return out;
}

}  // namespace ferrovane::persistence::local::sync_outbox
