// The home dashboard, computed from the local database in one call: counts in
// SQL (one COUNT per figure), the two money sums added in the application with
// exact decimals, revenue and expenses from the profit-and-loss service, the
// product mix, up to four alerts and the five newest audit entries.
//
// All dates are UTC dates of the clock; nothing is cached or written. The
// command checks no permission code: it needs only a signed-in session, every
// statement is limited to the session's tenant, and a user bound to a branch
// sees the branch's documents and money (the branch wall sets the location).
// Every failure answers "INTERNAL" with the failure's own text; no partial
// payload is returned.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/reporting/pnl.hpp"
#include "records/foundation/dashboard.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::foundation::dashboard {

using records::foundation::DashboardActivityItem;
using records::foundation::DashboardAlert;
using records::foundation::DashboardPayload;
using records::foundation::InventoryBreakdownItem;

// The statements' fixed texts; their table names and conditions are constants
// of this module, and only the tenant id (and a cut-off) are bound.
extern const std::string_view kBreakdownStatement;
extern const std::string_view kLowStockStatement;
extern const std::string_view kActivityStatement;

// Failures of the helpers below are std::runtime_error carrying the text the
// command answers with.
std::int64_t count_where(persistence::db::Executor& db, const std::string& tenant,
                         std::string_view table, std::string_view condition);
// The rows of `table` meeting `condition` made before instant `cut_off`.
std::int64_t count_created_before(persistence::db::Executor& db, const std::string& tenant,
                                  std::string_view table, std::string_view condition,
                                  const persistence::db::UtcTime& cut_off);
// "Invalid stored amount" / "Amount total overflow"; no row gives "0.0000".
std::string sum_stored_amounts(persistence::db::Executor& db, const std::string& tenant,
                               std::string_view table, std::string_view column,
                               std::string_view condition);
persistence::reporting::pnl::PnlTotals period_pnl(persistence::db::Executor& db,
                                                  const std::string& tenant, std::string_view from,
                                                  std::string_view to);

// "YYYY-MM-01 00:00:00" of day `today`'s month, and of the month before.
std::string current_month_start(const domain::shared::BusinessDate& today);
std::string previous_month_start(const domain::shared::BusinessDate& today);
// The tenant's today: the clock's moment on the tenant's own business day
// (persistence/db/business_day.hpp), the same on every device.
domain::shared::BusinessDate business_today(persistence::db::Executor& db,
                                            const domain::shared::Uuid& tenant,
                                            const domain::shared::Clock& clock);
std::string date_prefix(std::string_view text);

// A decimal with exactly four fraction digits, further digits cut off.
std::string amount_text(const domain::shared::Decimal& value);

// One row of the activity statement (columns read as texts) as a dashboard
// entry: module = the resource type in title case, action = the audit
// action's label, description = action and module together, time = the entry
// time as stored, status "success" or "failed", route = the audit log screen.
DashboardActivityItem activity_label(const persistence::db::Row& row);

// One item per breakdown row in row order; percentage = count / total * 100
// rounded half away from zero (0 when not a number, the largest integer when
// beyond it). A label that is a number reads as its text form.
std::vector<InventoryBreakdownItem> inventory_breakdown_from_rows(
    const std::vector<persistence::db::Row>& rows, std::int64_t total);

// The whole payload for the tenant at the clock's time; with a branch, its
// documents and money are the branch's only (the sales orders, transfers
// leaving or reaching it, deliveries, returns, revenue, expenses and what its
// customers owe). Throws std::runtime_error with the failure's text.
DashboardPayload dashboard_payload(
    persistence::db::Executor& db, const domain::shared::Uuid& tenant,
    const domain::shared::Clock& clock,
    const std::optional<domain::shared::Uuid>& branch = std::nullopt);

// The optional "locationId" narrows the figures to one branch; a user bound
// to a branch has it set to his by the branch wall.
Answer foundation_get_dashboard_stats(Engine&, const Call&,
                                      std::shared_ptr<const CommandState> state,
                                      std::optional<std::string> location_id);

}  // namespace ferrovane::desktop::commands::foundation::dashboard
