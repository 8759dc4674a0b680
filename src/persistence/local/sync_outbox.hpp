// Stored texts of the change outbox (table sync_outbox), the conversion of an
// outbox row into one change of a push request, and the registry of the
// business tables that take part in synchronisation.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/result.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::persistence::local::sync_outbox {

using domain::shared::Result;

enum class OutboxAction : std::uint8_t { Create, Update, Delete };
// Delivery states as far as rows are read back.
enum class OutboxStatus : std::uint8_t { Pending, Failed };

// "create", "update", "delete".
std::string_view to_text(OutboxAction action) noexcept;
// "pending", "failed".
std::string_view to_text(OutboxStatus status) noexcept;

// Exact, case-sensitive; anything else fails with "invalid outbox action: " +
// the text as passed.
Result<OutboxAction> parse_action(std::string_view text);
// Exact; anything else fails with "invalid outbox status: " + the text.
Result<OutboxStatus> parse_status(std::string_view text);

// The fields of a sync_outbox row that a push needs.
struct OutboxRow {
  domain::shared::Uuid id;
  std::string table_name;
  domain::shared::Uuid record_id;
  OutboxAction action = OutboxAction::Create;
  std::int64_t base_version = 0;
  std::optional<std::string> data_json;
};

// One change of a push request; identifiers as 36-character lower-case text.
struct PushChangeRow {
  std::string change_id;
  std::string table;
  std::string id;
  std::int64_t base_version = 0;
  std::string action;
  std::optional<nlohmann::json> data;
  std::optional<std::string> tenant_id;

  friend bool operator==(const PushChangeRow&, const PushChangeRow&) = default;
};

// A data_json that is not JSON fails with "outbox data_json invalid: " + the
// parser's message.
Result<PushChangeRow> push_change(const OutboxRow& row, const domain::shared::Uuid& tenant_id);
// push_change over the rows in order; the first failure is the result.
Result<std::vector<PushChangeRow>> push_changes(const std::vector<OutboxRow>& rows,
                                                const domain::shared::Uuid& tenant_id);

// The synchronised business tables, in apply order: the names of
// kSyncedTableList (sync_outbox/synced_tables.hpp).
extern const std::array<std::string_view, 85> kSyncedTables;

bool is_registered_table(std::string_view name) noexcept;
// The names that are registered, in the order given.
std::vector<std::string> registered_tables(const std::vector<std::string>& names);

}  // namespace ferrovane::persistence::local::sync_outbox
