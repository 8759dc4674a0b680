// The customer points commands: a customer's entries, one entry, the
// balance (a bare decimal text), recording one movement and the expiry
// batch (a bare count). Ids sent as text are parsed before the session is
// looked at ("INVALID_ID" with the text as received). The ledger rows the two
// writes append reach the outbox through the command's change set.
#pragma once

#include <string>
#include <string_view>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/shared/business_date.hpp"
#include "records/customer_programs/loyalty_records.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::customer_programs {

inline constexpr std::string_view kPointsTarget =
    "desktop_app_lib::commands::customer_programs::points";

Answer customer_programs_points_list_for_customer(Engine&, const Call&, StatePtr state,
                                                  std::string customer_id);
Answer customer_programs_points_get_entry(Engine&, const Call&, StatePtr state, std::string id);
Answer customer_programs_points_get_balance(Engine&, const Call&, StatePtr state,
                                            std::string customer_id);
Answer customer_programs_points_create_entry(
    Engine&, const Call&, StatePtr state,
    records::customer_programs::CreatePointsLedgerEntryRequest req);
Answer customer_programs_points_expire(Engine&, const Call&, StatePtr state,
                                       domain::shared::BusinessDate as_of);

}  // namespace ferrovane::desktop::commands::customer_programs
