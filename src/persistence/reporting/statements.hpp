// What the report statements share: the scaled terms and sums of rule 1
// (rules.hpp), a statement's text per back end, and the reads that fail as
// rule 6 says (CustomerProgramsError Repository with the database's text).
#pragma once

#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "persistence/db/row_stream.hpp"

namespace ferrovane::persistence::reporting {

// The row cap of list reports (rules.hpp, rule 4): a list stops after this
// many rows. The statements and the report layer (cells::kRowCap) read this
// one.
inline constexpr std::int64_t kRowCap = 10'000;

// The scaled value of one amount expression (no sum): the amount times
// 10,000, rounded half away from zero; on SQLite a scaled amount
// (exact_scaled, db/exact_functions.hpp: an integer, beyond 9.2e18 the whole
// number's text; a text that is no decimal fails the statement), a NUMERIC
// on PostgreSQL.
std::string scaled_term(db::BackendKind backend, std::string_view expression);
// The sum of the scaled terms, zero over no rows.
std::string scaled_sum(db::BackendKind backend, std::string_view expression);
// The sum of the scaled terms, NULL over no rows.
std::string scaled_sum_or_null(db::BackendKind backend, std::string_view expression);
// The sum of the unrounded terms, scaled once (NULL over no rows): for the
// shares of an order's amounts spread over its lines or deliveries, which
// add up to what was spread (a charge of 15 over two deliveries is 15, where
// its shares rounded one by one would make 14.9999).
std::string exact_scaled_sum(db::BackendKind backend, std::string_view expression);
// The sum of values already scaled (scaled terms, their sums, the kept
// tables' scaled columns), NULL over no rows: on SQLite scaled_total, which
// goes on exactly where SQLite's SUM would fail past its integers.
std::string scaled_total(db::BackendKind backend, std::string_view scaled);
// "ORDER BY" words for a scaled sum, largest first: on SQLite by its value
// (a sum beyond the integers is a text, which SQLite would sort after
// every number), ties in a double's digits by the sum itself.
std::string scaled_descending(db::BackendKind backend, std::string_view scaled);

// An optional id as a statement's value (a NULL uuid when absent).
inline db::Value optional_uuid(const std::optional<domain::shared::Uuid>& id) {
  return id ? db::Value::uuid(*id) : db::Value::null(db::ValueKind::uuid);
}

// `body`'s value; any failure but CustomerProgramsError becomes one of
// Repository with its text.
template <class Body>
auto repository_call(Body&& body) {
  try {
    return body();
  } catch (const domain::errors::CustomerProgramsError&) {
    throw;
  } catch (const std::exception& e) {
    throw domain::errors::CustomerProgramsError(
        domain::errors::CustomerProgramsError::Variant::Repository, e.what());
  }
}

// The rows of one statement; with a sink (row_stream.hpp), each is handed to
// it as the statement is stepped and no rows are given back.
std::vector<db::Row> fetch(db::Executor& db, std::string_view sql, std::vector<db::Value> values,
                           const db::RowSink* sink = nullptr);

// A statement's text on PostgreSQL and on the other back ends, written once:
// a run finds its prepared statement by the text, and writing the text again
// for every run only cost its copies.
class TextPerBackend {
 public:
  explicit TextPerBackend(std::string (*write)(db::BackendKind))
      : other_(write(db::BackendKind::Sqlite)), pg_(write(db::BackendKind::Postgres)) {}
  const std::string& operator()(db::BackendKind b) const {
    return b == db::BackendKind::Postgres ? pg_ : other_;
  }

 private:
  std::string other_;
  std::string pg_;
};

}  // namespace ferrovane::persistence::reporting
