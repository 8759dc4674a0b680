#include "persistence/schema/workspace_records.hpp"

#include <array>
#include <stdexcept>
#include <string>

namespace ferrovane::persistence::schema {

namespace {

using domain::shared::Uuid;

// The loyalty programme as a workspace starts it: switched off, points worth
// nothing until set, earned on the sale after discount and before tax, no
// redemption ceiling and no expiry.
constexpr std::array<WorkspaceRecordDefault, 6> kLoyaltyDefaults = {{
    {"enabled", "0"},
    {"conversion_mode", "fixed_value"},
    {"conversion_value", "0"},
    {"earn_basis", "post_discount_pre_tax"},
    {"redeem_max_percent", std::nullopt},
    {"points_expire_days", std::nullopt},
}};

constexpr std::array<WorkspaceRecord, 1> kWorkspaceRecords = {{
    {"loyalty_program_settings", kLoyaltyDefaults},
}};

// The name space each record's identity is derived in, by table.
const Uuid& identity_namespace(std::string_view table) {
  if (table == "loyalty_program_settings") {
    static const Uuid ns = Uuid::parse("6b1f0c52-3d7e-4f0a-9a51-2c8e7d4b9f13").value();
    return ns;
  }
  throw std::logic_error("not a record a workspace holds once: " + std::string(table));
}

}  // namespace

std::span<const WorkspaceRecord> workspace_records() noexcept {
  return kWorkspaceRecords;
}

const WorkspaceRecord* workspace_record(std::string_view table) noexcept {
  for (const auto& record : kWorkspaceRecords)
    if (record.table == table) return &record;
  return nullptr;
}

Uuid workspace_record_id(std::string_view table, const Uuid& tenant_id) {
  return Uuid::v5(identity_namespace(table), tenant_id.to_string());
}

}  // namespace ferrovane::persistence::schema
