// `reporting_get_party_statement`: the statement of one customer or supplier
// over a range of days (application/reporting/party_statement.hpp).
//
// In order: partyId parsed as sent ("INVALID_ID", "Invalid identifier: <as
// sent>"), the command context, locationId parsed the same way when given,
// the user's branch scope (a user bound to one branch gets that branch's
// statement, whatever locationId says), then the use case with the reporting
// error mapping. Only reads.
#pragma once

#include "desktop/commands/call.hpp"
#include "desktop/commands/engine.hpp"
#include "records/reporting/statement_records.hpp"

namespace ferrovane::desktop::commands::reporting {

inline constexpr std::string_view kPartyStatementTarget =
    "desktop_app_lib::commands::reporting::party_statement";

Answer reporting_get_party_statement(Engine&, const Call& call, StatePtr state,
                                     records::reporting::PartyStatementInput input);

}  // namespace ferrovane::desktop::commands::reporting
