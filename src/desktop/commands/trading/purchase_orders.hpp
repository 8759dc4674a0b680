// The purchase-order commands.
//
// Writes run in one write transaction (command_write.hpp) with their use case
// of application/trading/purchase_orders and record, before the commit, the
// rows they changed: the order row, its new audit rows (create, update,
// confirm, cancel), its line rows, the ledger entries a receipt posted (only
// those), every ledger entry of the order after a price adjustment or a line
// correction, and the payment allocations a change topped up. Create and
// update refuse a location outside a branch user's branch ("FORBIDDEN", "You
// can only create records for your own branch."); the two lists put the
// user's branch in place of the location asked for. Identifier arguments are
// parsed as UUIDs ("INVALID_ID", "Invalid identifier: <as sent>") before the
// session is looked at. Everything runs on the local database.
#pragma once

#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/trading/purchase_order_records.hpp"
#include "records/trading/sales_order_line_correction.hpp"
#include "records/trading/sales_order_requests.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::trading {

inline constexpr std::string_view kPurchaseOrdersTarget =
    "desktop_app_lib::commands::trading::purchase_orders";

Answer trading_list_purchase_orders(Engine&, const Call&, StatePtr state,
                                    records::trading::PurchaseOrderFilter filter);
// The list's figures over every order the filter keeps, for the user's
// branch as the list is (its search and window not read).
Answer trading_purchase_order_figures(Engine&, const Call&, StatePtr state,
                                      records::trading::PurchaseOrderFilter filter);
Answer trading_list_supplier_line_items(Engine&, const Call&, StatePtr state,
                                        records::trading::PartyLineItemFilter filter);
Answer trading_get_purchase_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_create_purchase_order(Engine&, const Call&, StatePtr state,
                                     records::trading::CreatePurchaseOrderRequest req);
Answer trading_update_purchase_order(Engine&, const Call&, StatePtr state, std::string id,
                                     records::trading::UpdatePurchaseOrderRequest req);
Answer trading_confirm_purchase_order(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_receive_purchase_order(Engine&, const Call&, StatePtr state, std::string id,
                                      records::trading::ReceivePurchaseOrderRequest req);
Answer trading_adjust_purchase_order_prices(Engine&, const Call&, StatePtr state, std::string id,
                                            records::trading::AdjustPurchaseOrderPricesRequest req);
Answer trading_correct_purchase_order_line(Engine&, const Call&, StatePtr state, std::string id,
                                           records::trading::CorrectSalesOrderLineRequest req);
Answer trading_cancel_purchase_order(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::trading
