// The stock transfer commands: list, get, create, update, delete, dispatch,
// receive and cancel.
//
// Identifier arguments are parsed as UUIDs in any standard form
// ("INVALID_ID", "Invalid identifier: <as sent>"). Creating and editing
// refuse a source outside a branch user's branch ("FORBIDDEN", "You can only
// create records for your own branch.") and convert every line into the
// product's stock unit ("VALIDATION", "No UOM edge found for unit <unit> on
// product <product>"); the list narrows a branch user to the branch. Every
// writing command records, before its commit, the transfer row, its new audit
// rows and every line and ledger row it wrote.
#pragma once

#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/inventory/transfer_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::inventory {

inline constexpr std::string_view kTransfersTarget =
    "desktop_app_lib::commands::inventory::transfers";

Answer inv_list_transfers(Engine&, const Call&, StatePtr state,
                          std::optional<std::string> location_id);
Answer inv_get_transfer(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_create_transfer(Engine&, const Call&, StatePtr state,
                           records::inventory::TransferRequest req);
Answer inv_update_transfer(Engine&, const Call&, StatePtr state, std::string id,
                           records::inventory::TransferRequest req);
Answer inv_delete_transfer(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_dispatch_transfer(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_receive_transfer(Engine&, const Call&, StatePtr state, std::string id);
Answer inv_cancel_transfer(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::inventory
