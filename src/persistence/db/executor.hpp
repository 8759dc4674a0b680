#pragma once
// What runs SQL: a connection, a pooled connection, a transaction or the pool
// itself. SQL is written once in the `$1..$N` form; each driver turns it into
// its engine's statement (statement.hpp). Failures throw db::Error.
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "persistence/db/row.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::db {

class Executor {
 public:
  virtual ~Executor() = default;

  virtual BackendKind backend() const = 0;

  // Runs one statement; returns the number of rows it changed.
  virtual std::uint64_t execute(std::string_view sql, const Values& params = {}) = 0;
  // Runs one statement and returns every row.
  virtual std::vector<Row> fetch_all(std::string_view sql, const Values& params = {}) = 0;
  // Runs one statement and returns its first row, if any.
  virtual std::optional<Row> fetch_optional(std::string_view sql, const Values& params = {});
  // Runs one statement and returns its first row; no row is an error of kind RowNotFound.
  Row fetch_one(std::string_view sql, const Values& params = {});
  // Runs a script of statements separated by ";" without parameters, in order;
  // the first failing statement ends it. Rows are discarded.
  virtual void run_script(std::string_view sql) = 0;
};

}  // namespace ferrovane::persistence::db
