/*
 * Derives the single-row fetches from do_fetch_all, so a driver that overrides do_fetch_optional
 * changes fetch_one with it.
 */
#include "persistence/db/executor.hpp"

#include "persistence/db/error.hpp"

namespace ferrovane::persistence::db {

std::optional<Row> Executor::do_fetch_optional(std::string_view sql, Params params) {
  // The whole result is built even though one row is kept.
  auto rows = do_fetch_all(sql, params);
  if (rows.empty()) return std::nullopt;
  return std::move(rows.front());
}

Row Executor::fetch_one(std::string_view sql, Params params) {
  auto row = do_fetch_optional(sql, params);
  if (!row)
    throw Error(ErrorKind::RowNotFound,
                "no rows returned by a query that expected to return at least one row");
  return std::move(*row);
}

}  // namespace ferrovane::persistence::db
