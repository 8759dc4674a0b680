// The commission rows a sales order's changes write: the order's live
// salesman assignments and commission entries, and new entries (earned or
// clawback), all in the caller's transaction. Amounts are written with four
// fraction digits. Failures are TradingError Repository with the database's
// text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::trading {

struct CommissionEntry {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  domain::shared::Uuid assignment_id;  // sales_order_bill_salesmen_id
  domain::shared::Uuid employee_id;
  domain::shared::Uuid sales_order_id;
  domain::shared::Decimal amount;
  std::string entry_type;  // "earned" or "clawback"
  domain::shared::Timestamp earned_at;
  std::optional<domain::shared::Uuid> payroll_item_id;
  std::optional<domain::shared::Uuid> delivery_id;
};

struct SalesmanAssignment {
  domain::shared::Uuid id;
  domain::shared::Uuid employee_id;
  std::string commission_type;
  std::optional<domain::shared::Decimal> commission_value;
};

// The order's live entries by created_at, id.
std::vector<CommissionEntry> list_commission_entries(db::Executor& tx,
                                                     const domain::shared::Uuid& tenant_id,
                                                     const domain::shared::Uuid& order_id);
// The order's live assignments by created_at, id.
std::vector<SalesmanAssignment> list_salesman_assignments(db::Executor& tx,
                                                          const domain::shared::Uuid& tenant_id,
                                                          const domain::shared::Uuid& order_id);
// Inserts the entry at version 0, created and updated at `now`.
void insert_commission_entry(db::Executor& tx, const CommissionEntry& entry,
                             const domain::shared::Timestamp& now);

}  // namespace ferrovane::persistence::trading
