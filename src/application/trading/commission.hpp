// Sales commission: the computation that turns salesmen's assignments into
// commission entries, and the use cases of the commission commands (assign
// the salesmen of one bill, estimate an order's commission, list
// assignments by order or by employee).
//
// The computation runs inside its caller's transaction and never commits:
// deliveries earn percentage and product-based commission per delivered
// line (`earn_delivery_commissions`, once per delivery); a complete order
// earns each fixed amount once (`refresh_order_commissions`); a bad-debt
// write-off gives back the written-off share of what each salesman has
// earned net (`clawback_for_bad_debt`); a completed sales return gives back
// what its quantities earned (`clawback_for_return`). Failures there are TradingError.
//
// The use cases check their permission first and fail with HrError
// (Unauthorized carrying the code; Validation with the texts below;
// Repository with the database's text). Assigning refuses, before anything is
// written: a new percentage assignment, an unknown type, product-based
// shares above 100 % in total, a value outside its bounds, and the same
// employee twice in one bill ("A salesman can be assigned only once to the
// same bill"; the order level counts as one bill).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "domain/trading/commission.hpp"
#include "domain/trading/sales_order.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "records/trading/commission_records.hpp"

namespace ferrovane::application::trading::commission {

using domain::shared::Decimal;
using domain::shared::Uuid;
namespace rt = records::trading;

inline constexpr std::string_view kRead = "commission:read";
inline constexpr std::string_view kAssign = "commission:assign";

// ---- computation (the caller's transaction) --------------------------------

// What one assignment earns on one line for `quantity` stock units.
Decimal compute_rule_commission(persistence::db::Executor& tx, const Uuid& tenant_id,
                                const domain::trading::SalesOrderItem& line,
                                const domain::trading::SalesmanAssignment& assignment,
                                const std::vector<domain::trading::SalesmanAssignment>& all,
                                const Decimal& quantity);

struct DeliveredLine {
  Uuid sales_order_item_id;
  Decimal delivered_quantity;  // stock units
};

// The entries below are computed rows (persistence/schema/computed_rows.hpp):
// each takes the identity of what earned it or took it back, so that two
// devices writing it while apart write the same row once.

// One earned entry per assignment that earns on the delivery's lines, with
// the delivery's id; nothing when the delivery has entries already or the
// order holds order-level earnings of assignments that are not fixed.
void earn_delivery_commissions(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                               const Uuid& tenant_id, const Uuid& order_id, const Uuid& delivery_id,
                               const std::vector<DeliveredLine>& delivered,
                               const std::vector<domain::trading::SalesOrderItem>& order_lines);

// Each fixed-amount assignment with a positive value earns it once.
void refresh_order_commissions(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                               const Uuid& tenant_id, const Uuid& order_id);

// Each assignment gives back net earned x written_off / total (net floored
// at zero); nothing for a zero total.
void clawback_for_bad_debt(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                           const Uuid& tenant_id, const Uuid& order_id, const Decimal& written_off,
                           const Decimal& total);

// A line of a sales return, as the order's commission sees it.
struct ReturnedLine {
  Uuid product_id;
  Decimal stock_quantity;
  std::optional<Uuid> sales_order_item_id;
};

// The commission each assignment earns on the returned quantities (a line
// found by its order line, else the order's first line of its product) is
// given back as one clawback entry, never more than its salesman still
// holds net on the order (earned less clawed back, under any of his
// assignment rows, the replaced ones included): an order that earned nothing
// gives nothing back, and fixed amounts stay. `return_id` is the sales
// return taking effect.
void clawback_for_return(persistence::db::Executor& tx, const domain::shared::Clock& clock,
                         const Uuid& tenant_id, const Uuid& return_id, const Uuid& order_id,
                         const std::vector<ReturnedLine>& returned,
                         const std::vector<domain::trading::SalesOrderItem>& order_lines);

// ---- use cases -------------------------------------------------------------

struct CommissionServices {
  persistence::db::Executor& db;  // the shared handle, or the command's write transaction
  const persistence::trading::SalesOrderRepository& orders;
  const persistence::db::TransactionProvider& transactions;
  std::function<void(std::string_view code)> check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

std::vector<rt::SalesmanAssignmentRecord> assign(const CommissionServices& s, const Uuid& tenant_id,
                                                 const rt::AssignSalesmenRequest& request);
// Orders that cannot be read are left out (logged).
std::vector<rt::CommissionEstimate> estimate(const CommissionServices& s, const Uuid& tenant_id,
                                             const std::vector<Uuid>& order_ids);
std::vector<rt::SalesmanAssignmentRecord> list_for_order(const CommissionServices& s,
                                                         const Uuid& tenant_id,
                                                         const Uuid& order_id);
std::vector<rt::SalesmanAssignmentRecord> list_for_employee(const CommissionServices& s,
                                                            const Uuid& tenant_id,
                                                            const Uuid& employee_id);

}  // namespace ferrovane::application::trading::commission
