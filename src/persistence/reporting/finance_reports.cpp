#include "persistence/reporting/finance_reports.hpp"

#include <exception>

#include "domain/errors/area_errors.hpp"

namespace ferrovane::persistence::reporting::finance {

namespace {
using domain::errors::CustomerProgramsError;
}  // namespace

std::string scaled_sum(db::BackendKind backend, std::string_view expression) {
  const std::string e(expression);
  if (backend == db::BackendKind::Postgres)
    return "COALESCE(SUM(ROUND(CAST(" + e + " AS NUMERIC) * 10000)), 0)";
  return "COALESCE(SUM(CAST(ROUND(CAST(" + e + " AS REAL) * 10000) AS INTEGER)), 0)";
}

Decimal unscale(const std::optional<std::string>& text) {
  if (!text || text->empty()) return Decimal::rescale(Decimal(0), 4);
  auto parsed = Decimal::parse_text(*text);
  if (!parsed)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                "not a scaled amount: " + *text);
  // The scaled sum is a whole number of ten-thousandths.
  const Decimal whole = Decimal::round_half_even(parsed.value(), 0);
  return Decimal::from_parts(whole.coefficient(), 4, whole.is_negative());
}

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
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository, e.what());
  }
  if (!row)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Repository,
                                "financial overview KPIs returned no row");
  OverviewFigures out;
  out.discounts = unscale(row->optional_text("discounts"));
  out.total_orders = row->optional_text("total_orders").value_or("");
  out.refunds = unscale(row->optional_text("refunds"));
  return out;
}

}  // namespace ferrovane::persistence::reporting::finance
