// The sales commission commands: assign the salesmen of one bill of a sales
// order, estimate what each salesman earns on orders, and list assignments
// by order or by employee. Failures are reported as the HR area's (lower-case
// "validation error: ", "unauthorized: "). Assigning records every
// assignment row of the order in the outbox, the replaced ones included.
#pragma once

#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/shared/uuid.hpp"
#include "records/trading/commission_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::trading {

inline constexpr std::string_view kCommissionTarget =
    "desktop_app_lib::commands::trading::commission";

Answer trading_assign_salesmen(Engine&, const Call&, StatePtr state,
                               records::trading::AssignSalesmenRequest req);
Answer trading_estimate_commissions(Engine&, const Call&, StatePtr state,
                                    std::vector<domain::shared::Uuid> sales_order_ids);
Answer trading_list_salesmen(Engine&, const Call&, StatePtr state, std::string sales_order_id);
Answer trading_list_salesmen_for_employee(Engine&, const Call&, StatePtr state,
                                          std::string employee_id);

}  // namespace ferrovane::desktop::commands::trading
