// The statement of one customer or supplier over a range of days, with the
// balance after every line (persistence/reporting/party_statement.hpp).
//
// In order: the party type ("customer" or "supplier", else Validation
// "unsupported party_type: <type>"), the two days ("date_from must be a valid
// date in YYYY-MM-DD format", the same for date_to, then "date_from must not
// be after date_to"), the permission "customer:read" or "supplier:read"
// (Unauthorized), then the statement ("party not found"). It only reads:
// no transaction is held, nothing is written.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/reporting/statement_records.hpp"

namespace ferrovane::application::reporting::party_statement {

using domain::shared::Uuid;

inline constexpr std::string_view kPartyStatementUseCase =
    "ferrovane_application::use_cases::reporting::party_statement";

struct StatementRequest {
  Uuid tenant;
  Uuid user;
  std::string party_type;
  Uuid party_id;
  std::string date_from;
  std::string date_to;
  std::optional<Uuid> location_id;
};

records::reporting::PartyStatement execute(persistence::db::Executor& db,
                                           const StatementRequest& request);
// The same statement as its reply text: the bytes of
// records::write_text(execute(db, request)), each line written as its
// balance is taken, without a list of the lines.
std::string execute_text(persistence::db::Executor& db, const StatementRequest& request);

// A balance's text: no trailing fraction zeros, "0" for zero.
std::string statement_amount_text(const domain::shared::Decimal& value);

}  // namespace ferrovane::application::reporting::party_statement
