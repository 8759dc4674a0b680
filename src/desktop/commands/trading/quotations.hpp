// The quotation commands.
//
// Writes run in one write transaction (command_write.hpp) with their use case
// of application/trading/quotations and record, before the commit, the
// quotation row, its new audit rows and its line and charge rows. A
// conversion also records the new sales order, its lines, charges and audit
// rows. Identifier arguments are parsed first ("INVALID_ID", "Invalid
// identifier: <as sent>"). No branch scope applies.
#pragma once

#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/trading/quotation_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::trading {

inline constexpr std::string_view kQuotationsTarget =
    "desktop_app_lib::commands::trading::quotations";

Answer trading_create_quotation(Engine&, const Call&, StatePtr state,
                                records::trading::QuotationRequest req);
Answer trading_update_quotation(Engine&, const Call&, StatePtr state, std::string id,
                                records::trading::UpdateQuotationRequest req);
Answer trading_send_quotation(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_accept_quotation(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_reject_quotation(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_cancel_quotation(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_convert_quotation_to_so(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_get_quotation(Engine&, const Call&, StatePtr state, std::string id);
Answer trading_list_quotations(Engine&, const Call&, StatePtr state,
                               records::trading::QuotationFilter filter);
// The list's figures: the live quotations by status, and the sent ones
// expiring soon on the filter's expiringOn (its other fields are not read).
Answer trading_quotation_status_counts(Engine&, const Call&, StatePtr state,
                                       records::trading::QuotationFilter filter);

}  // namespace ferrovane::desktop::commands::trading
