// The sales-order commands.
//
// Writes run in one write transaction (command_write.hpp) with their use case
// of application/trading/sales_orders and record, before the commit, the
// order row, its new audit rows and the child rows they changed (lines,
// charges, commission entries, payment allocations). Create and update
// refuse a location outside a branch user's branch ("FORBIDDEN", "You can
// only create records for your own branch."); the lists, options, counts and
// customer views put the user's branch in place of the location asked for;
// reading by ids leaves other branches' orders out. The write-off and the
// line correction need the cloud ("OFFLINE"); the correction is made by the
// cloud alone, between two sync cycles. Identifier arguments are parsed as
// UUIDs ("INVALID_ID", "Invalid identifier: <as sent>").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/trading/sales_order_line_correction.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::trading {

inline constexpr std::string_view kSalesOrdersTarget =
    "desktop_app_lib::commands::trading::sales_orders";

Answer trading_create_sales_order(Engine&, const Call&, StatePtr state,
                                  records::trading::SalesOrderRequest req);
Answer trading_update_sales_order(Engine&, const Call&, StatePtr state, std::string id,
                                  records::trading::UpdateSalesOrderRequest req);
Answer trading_confirm_sales_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_cancel_sales_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_delete_sales_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_reorder_sales_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_write_off_bad_debt(Engine&, const Call&, StatePtr state, std::string sales_order_id,
                                  std::int64_t version);
Answer trading_correct_sales_order_line(Engine&, const Call&, StatePtr state, std::string id,
                                        records::trading::CorrectSalesOrderLineRequest req);
Answer trading_get_sales_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_get_sales_orders_by_ids(Engine&, const Call&, StatePtr state,
                                       std::vector<domain::shared::Uuid> ids);
Answer trading_list_sales_orders_page(Engine&, const Call&, StatePtr state,
                                      records::trading::SalesOrderPageFilter filter);
Answer trading_list_sales_order_options(Engine&, const Call&, StatePtr state,
                                        records::trading::SalesOrderOptionsFilter filter);
Answer trading_sales_order_status_counts(Engine&, const Call&, StatePtr state,
                                         records::trading::SalesOrderPageFilter filter);
Answer trading_customer_sales_summary(Engine&, const Call&, StatePtr state, std::string customer_id,
                                      std::optional<std::string> location_id);
Answer trading_list_customer_line_items(Engine&, const Call&, StatePtr state,
                                        records::trading::PartyLineItemFilter filter);

}  // namespace ferrovane::desktop::commands::trading
