// The finance reports' own statements (beside the profit and loss of pnl.*),
// and the scaled sum of rule 1 (rules.hpp: rules 1, 2, 4 and 6 hold here).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::finance {

using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Uuid;

struct OverviewFigures {
  Decimal discounts;         // order discounts of live orders (not draft, not cancelled)
  std::string total_orders;  // their count, as the database writes it
  Decimal refunds;           // refunds of completed sales returns
};

// One statement; throws CustomerProgramsError Repository.
OverviewFigures overview_figures(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, const std::optional<Uuid>& location);

// The expense reports' rows, every cell a text or null (db rows): by
// category (total_amount a scaled sum, four places; count) ordered by the
// sum, highest first; and one row per expense. At most `cap` rows each.
std::vector<db::Row> expense_summary_rows(db::Executor& db, const Uuid& tenant,
                                          const BusinessDate& from, const BusinessDate& to,
                                          const std::optional<Uuid>& location, std::int64_t cap);
std::vector<db::Row> expense_register_rows(db::Executor& db, const Uuid& tenant,
                                           const BusinessDate& from, const BusinessDate& to,
                                           const std::optional<Uuid>& location,
                                           const std::optional<Uuid>& category, std::int64_t cap);

// The live, posted transactions that are neither on credit nor an opening
// balance: the money that really moved (alias tx).
inline constexpr std::string_view kPostedCashCondition =
    "tx.status = 'posted' AND COALESCE(tx.method, '') <> 'credit' AND COALESCE(tx.reference_type, "
    "'') <> 'opening_balance' AND tx.deleted_at IS NULL";

// Posted cash by day, direction and method (total_scaled a scaled sum,
// transaction_count), ordered by day, direction and method; `day_after` is
// the day after the range's last day.
std::vector<db::Row> cash_flow_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                    const BusinessDate& day_after,
                                    const std::optional<Uuid>& location, std::int64_t cap);

// The SQL of a scaled sum of `expression` (an amount column) for the back end.
using reporting::scaled_sum;
// A scaled sum's text read back as a four-place decimal (an empty or NULL
// text is zero).
Decimal unscale(const std::optional<std::string>& text);

}  // namespace ferrovane::persistence::reporting::finance
