// The statements of the trading, logistics, returns, staff, investor and
// customer-programme reports; rules 1, 2, 4, 5 and 6 of rules.hpp hold here
// (money and points in scaled sums, the columns named *_scaled).
// With a sink (row_stream.hpp), a read hands it each row as the statement is
// stepped and gives back no rows.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_stream.hpp"

namespace ferrovane::persistence::reporting::operations {

using domain::shared::BusinessDate;
using domain::shared::Uuid;

// Quotations dated in the range (every status) with their customer, by date
// and number.
std::vector<db::Row> quotation_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                    const BusinessDate& to, std::int64_t cap,
                                    const db::RowSink* sink = nullptr);

// Deliveries whose day (the scheduled date, else the workspace's business day
// of creation) lies in the range, by that day and number.
std::vector<db::Row> delivery_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                   const BusinessDate& to, const std::optional<Uuid>& driver,
                                   const std::optional<Uuid>& location, std::int64_t cap,
                                   const db::RowSink* sink = nullptr);
// Every live driver with the number of its deliveries of the range and of
// those delivered, the busiest first.
std::vector<db::Row> driver_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, const std::optional<Uuid>& location,
                                 std::int64_t cap, const db::RowSink* sink = nullptr);

// The sales returns, purchase returns and damage cases of the range (not
// draft, not cancelled), at most `cap` records by date and kind, each
// followed by its operand lines (quantity, unit_cost): one row per line, or
// one row with no line; the rows of one record are consecutive.
std::vector<db::Row> returns_damage_rows(db::Executor& db, const Uuid& tenant,
                                         const BusinessDate& from, const BusinessDate& to,
                                         const std::optional<Uuid>& location, std::int64_t cap,
                                         const db::RowSink* sink = nullptr);

// Payroll runs paid in the range with their live items' count and scaled
// sums, latest pay date first.
std::vector<db::Row> payroll_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                  const BusinessDate& to, const std::optional<Uuid>& location,
                                  std::int64_t cap, const db::RowSink* sink = nullptr);
// Investments starting in the range with their investor, latest first.
std::vector<db::Row> investment_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                     const BusinessDate& to, std::int64_t cap,
                                     const db::RowSink* sink = nullptr);
// Points entries of the range per customer (points_scaled, entry_count),
// the most points first.
std::vector<db::Row> points_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, std::int64_t cap,
                                 const db::RowSink* sink = nullptr);
// Every live customer (or the one asked for) with its orders of the range
// that are neither draft nor cancelled (at one branch when given).
std::vector<db::Row> customer_activity_rows(db::Executor& db, const Uuid& tenant,
                                            const BusinessDate& from, const BusinessDate& to,
                                            const std::optional<Uuid>& customer,
                                            const std::optional<Uuid>& location, std::int64_t cap,
                                            const db::RowSink* sink = nullptr);

}  // namespace ferrovane::persistence::reporting::operations
