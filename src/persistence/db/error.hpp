#pragma once
// The one error type of the SQL access layer.
//
// Every failure of a connection, statement, row read, pool or transaction is a
// db::Error. It carries a kind (so callers can tell a duplicate from a missing
// parent without parsing text), the name of the violated constraint where the
// engine reports one, the engine's own message unchanged, and a display text
// (what()) whose wording the error mapping of the command layer relies on:
//
//   engine failures   "error returned from database: " + engine message
//   query errors      "Query Error: " + text   (missing column, wrong stored form)
//   type errors       "Type Error: " + text    (NULL where a value is required)
//   custom errors     "Custom Error: " + text  (raised by our own readers/code)
//   everything else   the text as given
#include <stdexcept>
#include <string>
#include <string_view>

namespace ferrovane::persistence::db {

enum class ErrorKind {
  Database,             // any other failure reported by the engine
  UniqueViolation,      // UNIQUE / PRIMARY KEY (SQLSTATE 23505)
  ForeignKeyViolation,  // FOREIGN KEY (23503)
  CheckViolation,       // CHECK (23514)
  NotNullViolation,     // NOT NULL (23502)
  Busy,                 // database locked / busy, lock timeout, deadlock, serialization failure
  Connection,           // cannot open or reach the database
  Configuration,        // invalid options (bad key text, unparsable path)
  Query,         // missing column, stored form not accepted by a typed read, bad statement text
  Type,          // NULL refused by a typed read
  Custom,        // our own readers' and callers' failures
  RowNotFound,   // fetch_one found no row
  PoolTimedOut,  // no connection within the acquire timeout
  PoolClosed,    // the pool was closed
  TransactionClosed,  // the transaction was already committed or rolled back
  RolledBack,         // a part joined to the transaction failed: its commit rolled it all back
};

class Error : public std::runtime_error {
 public:
  Error(ErrorKind kind, std::string message, std::string constraint = {}, std::string code = {});

  ErrorKind kind() const noexcept { return kind_; }
  // The engine's verbatim message (engine kinds) or the bare text (other kinds).
  const std::string& message() const noexcept { return message_; }
  // Name of the violated constraint as the engine reports it: the PostgreSQL
  // constraint name, or for SQLite the part after "... constraint failed: "
  // (e.g. "products.tenant_id, products.code"). Empty when unknown.
  const std::string& constraint() const noexcept { return constraint_; }
  // Whether the violated constraint is the index `index` (PostgreSQL names the
  // index) or covers the column `table_column`, "table.column" (SQLite names
  // the constrained columns, separated by ", ").
  bool violates(std::string_view index, std::string_view table_column) const;
  // SQLSTATE on PostgreSQL, the extended result code as decimal text on SQLite.
  const std::string& code() const noexcept { return code_; }

  // True for the kinds that the engine reported.
  bool from_engine() const noexcept;
  bool is_constraint_violation() const noexcept;

  static Error custom(std::string text) { return Error(ErrorKind::Custom, std::move(text)); }
  static Error query(std::string text) { return Error(ErrorKind::Query, std::move(text)); }
  static Error type(std::string text) { return Error(ErrorKind::Type, std::move(text)); }

 private:
  ErrorKind kind_;
  std::string message_;
  std::string constraint_;
  std::string code_;
};

// The uniqueness test that repositories use to report duplicates in business
// terms: plain, case-sensitive substring tests on the display text, in this
// order: "UNIQUE", "unique", "duplicate key".
bool is_unique_violation(const Error& error);

}  // namespace ferrovane::persistence::db
