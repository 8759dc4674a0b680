/*
 * Builds and runs the finance statements for the overview figures, the expense reports and the
 * cash flow. The functions share no state: a call assembles its SQL text, binds values by position
 * and reads through the executor it is given. Amounts summed in SQL come back as scaled whole
 * numbers in text. overview_figures turns them into decimals through unscale, while the row
 * functions hand the text on, so their callers must unscale total_scaled themselves. An absent
 * location or category is bound as NULL, which switches that filter off.
 */
#include "persistence/reporting/finance_reports.hpp"

#include <exception>

#include "domain/errors/area_errors.hpp"
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting::finance {

namespace {
using domain::errors::CustomerProgramsError;
}  // namespace

// Reads the text as a count of ten-thousandths and puts the decimal point back by setting the
// scale, without dividing: "123456" becomes coefficient 123456 at scale 4, that is 12.3456. NULL
// or empty text gives zero at the same scale, and text that does not parse throws.
Decimal unscale(const std::optional<std::string>& text) {
  if (!text || text->empty()) return Decimal::rescale(Decimal(0), 4);
  auto parsed = Decimal::parse_text(*text);
  if (!parsed)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                "not a scaled amount: " + *text);
  // The scaled sum is a whole number of ten-thousandths.
  const Decimal whole = Decimal::round_half_even(parsed.value(), 0);
  // The value was rounded to scale 0 first, so its coefficient counts ten-thousandths even when
  // the text carried decimals such as "123456.0".
  return Decimal::from_parts(whole.coefficient(), 4, whole.is_negative());
}

// Both CTEs are aggregates without GROUP BY and so give one row even when nothing matches, and the
// cross join of the two is again a single row. Both ends of the date range are included.
OverviewFigures overview_figures(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                 const BusinessDate& to, const std::optional<Uuid>& location) {
  const auto backend = db.backend();
  const std::string sql =
      "WITH sales AS (SELECT " + scaled_sum(backend, "so.discount_amount") +
      " AS discounts, COUNT(DISTINCT so.id) AS total_orders FROM sales_orders so WHERE "
      "so.tenant_id = $1 AND so.deleted_at IS NULL AND so.status NOT IN ('draft', 'cancelled') "
      "AND so.order_date >= $2 AND so.order_date <= $3 AND (so.location_id = $4 OR $4 IS NULL)), "
      "returns AS (SELECT " +
      scaled_sum(backend, "refund_total") +
      " AS refunds FROM sales_returns WHERE tenant_id = $1 AND deleted_at IS NULL AND status = "
      "'completed' AND return_date >= $2 AND return_date <= $3 AND (location_id = $4 OR $4 IS "
      "NULL)) SELECT CAST(sales.discounts AS TEXT) AS discounts, CAST(sales.total_orders AS TEXT) "
      "AS total_orders, CAST(returns.refunds AS TEXT) AS refunds FROM sales CROSS JOIN returns";
  std::optional<db::Row> row;
  try {
    row = db.fetch_optional(
        sql, {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
              location ? db::Value::uuid(*location) : db::Value::null(db::ValueKind::uuid)});
  } catch (const std::exception& e) {
    // Database failures are rethrown under the error type that callers of the reports expect, with
    // the original message kept.
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
  if (!row)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                "financial overview KPIs returned no row");
  OverviewFigures out;
  out.discounts = unscale(row->optional_text("discounts"));
  // The count stays text as the database wrote it; a NULL would become an empty string.
  out.total_orders = row->optional_text("total_orders").value_or("");
  out.refunds = unscale(row->optional_text("refunds"));
  return out;
}

namespace {}  // namespace

// Groups by category id as well as name, so two categories with the same name stay separate rows.
// The ordering is built from the same sum expression as the selected column, which keeps the two
// in step. Cancelled expenses are left out here, unlike in the register.
std::vector<db::Row> expense_summary_rows(db::Executor& db, const Uuid& tenant,
                                          const BusinessDate& from, const BusinessDate& to,
                                          const std::optional<Uuid>& location, std::int64_t cap) {
  const std::string sum = scaled_sum(db.backend(), "e.total_amount");
  const std::string sql =
      "SELECT ec.name AS category_name, CAST(" + sum +
      " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS count FROM expenses e JOIN "
      "expense_categories ec ON ec.tenant_id = e.tenant_id AND ec.id = e.category_id WHERE "
      "e.tenant_id = $1 AND e.deleted_at IS NULL AND e.status <> 'cancelled' AND "
      "DATE(e.expense_date) >= $2 AND DATE(e.expense_date) <= $3 AND (e.location_id = $4 OR $4 "
      "IS NULL) GROUP BY ec.id, ec.name ORDER BY " +
      scaled_descending(db.backend(), sum) + " LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql, {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                              optional_uuid(location), db::Value::i64(cap)});
  });
}

// Lists expenses of whatever status, cancelled ones included, with the status as a column. The
// category filter is $6, after the cap at $5, so the bound values must keep that order.
std::vector<db::Row> expense_register_rows(db::Executor& db, const Uuid& tenant,
                                           const BusinessDate& from, const BusinessDate& to,
                                           const std::optional<Uuid>& location,
                                           const std::optional<Uuid>& category, std::int64_t cap) {
  const std::string sql =
      "SELECT CAST(DATE(e.expense_date) AS TEXT) AS date, e.expense_number, ec.name AS "
      "category_name, e.payee_name, e.payer_name, e.description, CAST(e.total_amount AS TEXT) "
      "AS total_amount, e.payment_method, e.status FROM expenses e JOIN expense_categories ec ON "
      "ec.tenant_id = e.tenant_id AND ec.id = e.category_id WHERE e.tenant_id = $1 AND "
      "e.deleted_at IS NULL AND DATE(e.expense_date) >= $2 AND DATE(e.expense_date) <= $3 AND "
      "(e.location_id = $4 OR $4 IS NULL) AND (e.category_id = $6 OR $6 IS NULL) ORDER BY "
      "e.expense_date, e.expense_number LIMIT $5";
  return repository_call([&] {
    return db.fetch_all(sql,
                        {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(to),
                         optional_uuid(location), db::Value::i64(cap), optional_uuid(category)});
  });
}

// The range is half open: a transaction late on the last day still lies below day_after, where a
// comparison with the last day itself could miss it. The shared cash condition names the alias tx,
// so the statement must keep that alias. Here the cap is $4 and the location $5.
std::vector<db::Row> cash_flow_rows(db::Executor& db, const Uuid& tenant, const BusinessDate& from,
                                    const BusinessDate& day_after,
                                    const std::optional<Uuid>& location, std::int64_t cap) {
  const std::string sql =
      "SELECT CAST(DATE(tx.tx_date) AS TEXT) AS date, tx.tx_type, tx.method, CAST(" +
      scaled_sum(db.backend(), "tx.amount") +
      " AS TEXT) AS total_scaled, CAST(COUNT(*) AS TEXT) AS transaction_count FROM transactions "
      "tx WHERE tx.tenant_id = $1 AND " +
      std::string(kPostedCashCondition) +
      " AND tx.tx_date >= $2 AND tx.tx_date < $3 AND (tx.location_id = $5 OR $5 IS NULL) GROUP "
      "BY DATE(tx.tx_date), tx.tx_type, tx.method ORDER BY DATE(tx.tx_date), tx.tx_type, "
      "tx.method LIMIT $4";
  return repository_call([&] {
    return db.fetch_all(sql,
                        {db::Value::uuid(tenant), db::Value::date(from), db::Value::date(day_after),
                         db::Value::i64(cap), optional_uuid(location)});
  });
}

}  // namespace ferrovane::persistence::reporting::finance
