// The customer and supplier commands, and the customer purge through the cloud.
//
// The writes run in one write transaction (command_write.hpp): create and
// update check the phone inside it (party_phone.hpp), then each runs its use
// case of application/trading, which checks its own permission, and records
// the changed row and its new audit rows in the outbox before the commit. Get and list compute the
// balances over the effective location: the user's branch when bound to one (a "locationId" is then
// still checked but ignored), else the "locationId" given, else every location. Every failure is
// logged once as an ERROR event of the module's target with the field error = "[code]: message".
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::trading {

inline constexpr std::string_view kCustomersTarget =
    "desktop_app_lib::commands::trading::customers";
inline constexpr std::string_view kSuppliersTarget =
    "desktop_app_lib::commands::trading::suppliers";

Answer trading_create_customer(Engine&, const Call&, StatePtr state,
                               records::trading::CreateCustomerRequest req);
Answer trading_update_customer(Engine&, const Call&, StatePtr state, std::string id,
                               records::trading::UpdateCustomerRequest req);
Answer trading_get_customer(Engine&, const Call&, StatePtr state, std::string id,
                            std::optional<std::string> location_id);
Answer trading_list_customers(Engine&, const Call&, StatePtr state,
                              records::trading::CustomerFilter filter,
                              std::optional<std::string> location_id);
Answer trading_delete_customer(Engine&, const Call&, StatePtr state, std::string id);

Answer trading_create_supplier(Engine&, const Call&, StatePtr state,
                               records::trading::CreateSupplierRequest req);
Answer trading_update_supplier(Engine&, const Call&, StatePtr state, std::string id,
                               records::trading::UpdateSupplierRequest req);
Answer trading_get_supplier(Engine&, const Call&, StatePtr state, std::string id,
                            std::optional<std::string> location_id);
Answer trading_list_suppliers(Engine&, const Call&, StatePtr state,
                              records::trading::SupplierFilter filter,
                              std::optional<std::string> location_id);
Answer trading_delete_supplier(Engine&, const Call&, StatePtr state, std::string id);

// Online only; one sync cycle first (the purge checks the id before it, the
// preview after it); then the cloud's answer, relayed as it is.
Answer trading_purge_customer(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_customer_purge_preview(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::trading
