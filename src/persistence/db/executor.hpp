#pragma once
// What runs SQL: a connection, a pooled connection, a transaction or the pool
// itself. SQL is written once in the `$1..$N` form; each driver turns it into
// its engine's statement (statement.hpp). Failures throw db::Error.
//
// Parameters are given as a braced list (built in place, no copies),
// a Values vector, or a span:
//   tx.execute("UPDATE t SET a = $1 WHERE id = $2", {Value::text("x"), Value::i64(7)});
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "persistence/db/row.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::db {

using Params = std::span<const Value>;

class Executor {
 public:
  virtual ~Executor() = default;

  virtual BackendKind backend() const = 0;

  // Runs one statement; returns the number of rows it changed.
  std::uint64_t execute(std::string_view sql, std::initializer_list<Value> params = {}) {
    return do_execute(sql, Params(params.begin(), params.size()));
  }
  std::uint64_t execute(std::string_view sql, const Values& params) {
    return do_execute(sql, params);
  }
  std::uint64_t execute(std::string_view sql, Params params) { return do_execute(sql, params); }

  // Runs one statement and returns every row.
  std::vector<Row> fetch_all(std::string_view sql, std::initializer_list<Value> params = {}) {
    return do_fetch_all(sql, Params(params.begin(), params.size()));
  }
  std::vector<Row> fetch_all(std::string_view sql, const Values& params) {
    return do_fetch_all(sql, params);
  }
  std::vector<Row> fetch_all(std::string_view sql, Params params) {
    return do_fetch_all(sql, params);
  }

  // Runs one statement and returns its first row, if any.
  std::optional<Row> fetch_optional(std::string_view sql,
                                    std::initializer_list<Value> params = {}) {
    return do_fetch_optional(sql, Params(params.begin(), params.size()));
  }
  std::optional<Row> fetch_optional(std::string_view sql, const Values& params) {
    return do_fetch_optional(sql, params);
  }
  std::optional<Row> fetch_optional(std::string_view sql, Params params) {
    return do_fetch_optional(sql, params);
  }

  // Runs one statement and returns its first row; no row is an error of kind RowNotFound.
  Row fetch_one(std::string_view sql, std::initializer_list<Value> params = {}) {
    return fetch_one(sql, Params(params.begin(), params.size()));
  }
  Row fetch_one(std::string_view sql, const Values& params) {
    return fetch_one(sql, Params(params));
  }
  Row fetch_one(std::string_view sql, Params params);

  // Runs a script of statements separated by ";" without parameters, in order;
  // the first failing statement ends it. Rows are discarded.
  void run_script(std::string_view sql) { do_run_script(sql); }

 protected:
  virtual std::uint64_t do_execute(std::string_view sql, Params params) = 0;
  virtual std::vector<Row> do_fetch_all(std::string_view sql, Params params) = 0;
  // Default: the first row of do_fetch_all.
  virtual std::optional<Row> do_fetch_optional(std::string_view sql, Params params);
  virtual void do_run_script(std::string_view sql) = 0;
};

}  // namespace ferrovane::persistence::db
