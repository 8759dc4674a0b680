#pragma once
// The server's column definitions (the PostgreSQL dialect of the shared
// migrations), one rule per column, and the one check every write passes
// before its transaction commits: what the server's columns would refuse
// (NUL in a text, a text longer than its VARCHAR, a decimal beyond its
// DECIMAL(p,s) range, an integer beyond its type, a date the server cannot
// hold) is refused here, locally, naming the field.
//
// The table is generated from a real PostgreSQL database migrated with our
// migrations (server_columns.inc; the test tests/unit/migrations/
// server_columns_test.cpp regenerates it and fails when the file is stale),
// never copied by hand.
//
// How an area uses it: nothing to call. Every command that changes
// synchronised rows records them through the change capture inside its write
// transaction; the capture checks each row it records against these rules
// and throws ServerColumnRefusal, which the command frame answers with the
// area's own validation form ("Validation error: <field> ..."). Area rules
// (required fields, signs, business limits) stay in the area's use case and
// run first; this check is the common floor under them.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace ferrovane::persistence::schema {

enum class ColumnKind : std::uint8_t {
  Text,      // text (no length limit; NUL refused)
  Varchar,   // character varying(n): at most n characters
  Char,      // character(n)
  Numeric,   // numeric(p,s): at most p-s integer digits after rounding to s places
  SmallInt,  // 16-bit
  Integer,   // 32-bit
  BigInt,    // 64-bit
  Real,      // real / double precision
  Boolean,
  Date,       // year 1 .. 9999
  Timestamp,  // with or without time zone: its date part as Date
  Time,
  Uuid,
  Json,   // json / jsonb: no NUL in any string
  Other,  // not checked
};

struct ServerColumn {
  std::string_view table;
  std::string_view column;
  ColumnKind kind;
  std::uint32_t length;     // Varchar/Char: characters; 0 elsewhere
  std::uint32_t precision;  // Numeric: total digits; 0 for an unconstrained numeric
  std::uint32_t scale;      // Numeric: fraction digits
};

// Every column of the server's schema, sorted by table, then column.
std::span<const ServerColumn> server_columns();

// The rules of one table's columns, sorted by column; empty for a table the
// server does not have.
std::span<const ServerColumn> server_columns_of(std::string_view table);

// The rule of one column, or nothing for a column the server does not have.
const ServerColumn* find_server_column(std::string_view table, std::string_view column);

// The name a field has in requests and results: the column in camelCase
// ("sell_price" -> "sellPrice").
std::string field_name(std::string_view column);

// Why `value` (a column's value as a row snapshot holds it) would be refused
// by the column, as "<field> ..." text, or nothing when the column holds it.
// A null is never refused here (NOT NULL is the schema's own rule).
std::optional<std::string> column_value_failure(const ServerColumn& column,
                                                const nlohmann::json& value);

// A column's value as a row snapshot holds it, read without building a JSON
// document: the kind a parsed snapshot would give it, and its content.
struct CellValue {
  enum class Type : std::uint8_t { Null, Boolean, Integer, Unsigned, Float, String, Structured };
  Type type = Type::Null;
  std::int64_t integer = 0;            // Integer (a negative whole number)
  std::uint64_t unsigned_integer = 0;  // Unsigned (a whole number of zero or more)
  double number = 0;                   // Float
  std::string_view text;               // String: the text itself (escapes decoded)
  bool has_nul = false;                // Structured: a key or string in it holds NUL
};

// The same check on a value read so.
std::optional<std::string> column_value_failure(const ServerColumn& column, const CellValue& value);

struct RowFault {
  std::string column;
  std::string message;  // "<field> ..."
};

// The first column of a row (an object of column -> value) of `table` that
// the server would refuse, in column order; nothing when every value fits.
// Columns the server does not have are left alone.
std::optional<RowFault> row_failure(std::string_view table, const nlohmann::json& row);

// The first decimal column of a row of `table` whose stored number is one of
// `inexact` (decimal texts of more than 15 significant digits written in the
// same transaction) as the device's float storage rounded it: the row lost
// digits, and is refused naming the field, never kept altered. Text-stored
// amounts (a string in the row) keep every digit and are left alone.
std::optional<RowFault> inexact_failure(std::string_view table, const nlohmann::json& row,
                                        std::span<const std::string> inexact);

// A row refused by the server's columns; the command frame answers it with
// the area's validation failure carrying `what()` ("<field> ...").
class ServerColumnRefusal : public std::runtime_error {
 public:
  ServerColumnRefusal(std::string table, std::string column, const std::string& message)
      : std::runtime_error(message), table_(std::move(table)), column_(std::move(column)) {}
  const std::string& table() const noexcept { return table_; }
  const std::string& column() const noexcept { return column_; }

 private:
  std::string table_;
  std::string column_;
};

// A new row naming as its parent a record this device gave up before the
// server had it (sync_given_up_records): the server would refuse the row for
// good, as its foreign key finds no parent. The message reads as the
// database's own foreign-key failure, which every area answers as a missing
// related record.
class MissingParentRefusal : public std::runtime_error {
 public:
  MissingParentRefusal(std::string table, std::string column, std::string parent_table)
      : std::runtime_error("insert on table \"" + table +
                           "\" violates foreign key constraint: its " + column + " names a " +
                           parent_table + " record the server never had"),
        table_(std::move(table)),
        column_(std::move(column)),
        parent_table_(std::move(parent_table)) {}
  const std::string& table() const noexcept { return table_; }
  const std::string& column() const noexcept { return column_; }
  const std::string& parent_table() const noexcept { return parent_table_; }

 private:
  std::string table_;
  std::string column_;
  std::string parent_table_;
};

}  // namespace ferrovane::persistence::schema
