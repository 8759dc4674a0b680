/*
 * Writes the SQL for exact sums, differing by back end, and runs the report statements. scaled_sum
 * wraps scaled_sum_or_null, which puts scaled_term inside scaled_total. Expressions are pasted in
 * as SQL, so a caller must pass column names or placeholders, not values.
 */
#include "persistence/reporting/statements.hpp"

namespace ferrovane::persistence::reporting {

std::string scaled_term(db::BackendKind backend, std::string_view expression) {
  const std::string e(expression);
  if (backend == db::BackendKind::Postgres) return "ROUND(CAST(" + e + " AS NUMERIC) * 10000)";
  // The stored decimal text itself, never through floating point (a double
  // holds fifteen or so digits: 987654321012.3456 would come out ...3457).
  return "exact_scaled(" + e + ")";
}

std::string scaled_sum(db::BackendKind backend, std::string_view expression) {
  return "COALESCE(" + scaled_sum_or_null(backend, expression) + ", 0)";
}

std::string scaled_sum_or_null(db::BackendKind backend, std::string_view expression) {
  return scaled_total(backend, scaled_term(backend, expression));
}

std::string exact_scaled_sum(db::BackendKind backend, std::string_view expression) {
  const std::string e(expression);
  // Rounding comes after the sum: three shares of 0.33333 add to 0.99999 and give 10000, where
  // rounded one by one they give 3333 each, 9999 in all.
  if (backend == db::BackendKind::Postgres) return "ROUND(SUM(CAST(" + e + " AS NUMERIC)) * 10000)";
  return "exact_scaled(exact_sum(" + e + "))";
}

std::string scaled_descending(db::BackendKind backend, std::string_view scaled) {
  const std::string s(scaled);
  if (backend == db::BackendKind::Postgres) return s + " DESC";
  // 9007199254740992 and 9007199254740993 are the same REAL, so the second key puts the larger
  // first.
  return "CAST(" + s + " AS REAL) DESC, " + s + " DESC";
}

std::string scaled_total(db::BackendKind backend, std::string_view scaled) {
  if (backend == db::BackendKind::Postgres) return "SUM(" + std::string(scaled) + ")";
  return "scaled_total(" + std::string(scaled) + ")";
}

std::vector<db::Row> fetch(db::Executor& db, std::string_view sql, std::vector<db::Value> values,
                           const db::RowSink* sink) {
  return repository_call([&] {
    // With a sink the returned vector is empty even when rows were read.
    if (sink != nullptr) {
      db::for_each_row_view(db, sql, values, *sink);
      return std::vector<db::Row>{};
    }
    return db.fetch_all(sql, std::move(values));
  });
}

}  // namespace ferrovane::persistence::reporting
