#pragma once
// One result row and its typed reads.
//
// Each typed read accepts the stored forms listed below and nothing else;
// the readers in row_readers.hpp combine them where a column may come back
// in several forms.
//
//   read        PostgreSQL                         SQLite
//   text        text, varchar, char, name          TEXT
//   i64         int2, int4, int8                   INTEGER
//   real        float4, float8                     REAL
//   boolean     bool                               INTEGER
//   uuid        uuid                               BLOB of 16 bytes
//   date        date                               TEXT "%Y-%m-%d"
//   timestamp   timestamptz, timestamp             TEXT (RFC 3339 or "YYYY-MM-DD HH:MM:SS")
//   json        json, jsonb                        TEXT
//   decimal     numeric                            REAL (converted from the double)
//   bytes       bytea                              BLOB
//
// A typed read throws db::Error: kind Query for a missing column or a stored
// form it does not accept, kind Type ("A null value was encountered while
// decoding <column>") for NULL. The optional_* reads give nullopt for NULL and
// for a column the row does not have; every other failure still throws.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/value.hpp"

namespace ferrovane::persistence::db {

enum class Storage { Null, Integer, Real, Text, Blob };

// One column value as the driver read it. PostgreSQL integers and floats are
// converted to Integer / Real; every other PostgreSQL type stays Text (the
// server's text output) with its type OID.
struct Cell {
  Storage storage = Storage::Null;
  std::int64_t integer = 0;
  double real = 0;
  std::string text;           // Text content, or the raw bytes of a Blob
  std::uint32_t pg_type = 0;  // PostgreSQL type OID; 0 on SQLite
};

// The names of a statement's result columns, shared by its rows, with a key
// per name (its length and a few of its bytes) so that a read by name
// compares integers until a name may match instead of every name's text.
// The first column of a name is found, as among the names themselves.
class ColumnSet {
 public:
  explicit ColumnSet(std::vector<std::string> names);

  std::size_t size() const noexcept { return names_.size(); }
  const std::string& operator[](std::size_t i) const { return names_[i]; }
  std::optional<std::size_t> find(std::string_view name) const noexcept;

 private:
  std::vector<std::string> names_;
  std::vector<std::uint64_t> keys_;
};

using ColumnNames = std::shared_ptr<const ColumnSet>;

class Row {
 public:
  Row(BackendKind backend, ColumnNames names, std::vector<Cell> cells)
      : backend_(backend), names_(std::move(names)), cells_(std::move(cells)) {}

  // The cells, handed back to a reader that fills them again for its next row.
  std::vector<Cell> take_cells() && { return std::move(cells_); }

  BackendKind backend() const noexcept { return backend_; }
  std::size_t size() const noexcept { return cells_.size(); }
  const std::string& column_name(std::size_t i) const { return (*names_)[i]; }
  const Cell& cell(std::size_t i) const { return cells_.at(i); }
  std::optional<std::size_t> find(std::string_view column) const;
  bool has_column(std::string_view column) const { return find(column).has_value(); }
  // True for NULL; throws Query for a missing column.
  bool is_null(std::string_view column) const;

  std::string text(std::string_view column) const;
  std::int64_t i64(std::string_view column) const;
  double real(std::string_view column) const;
  bool boolean(std::string_view column) const;
  Uuid uuid(std::string_view column) const;
  Date date(std::string_view column) const;
  DateTime timestamp(std::string_view column) const;
  std::string json(std::string_view column) const;
  std::vector<std::uint8_t> bytes(std::string_view column) const;
  Decimal decimal(std::string_view column) const;
  // The NUMERIC text (PostgreSQL) of a native decimal read.
  std::string decimal_text(std::string_view column) const;

  std::optional<std::string> optional_text(std::string_view column) const;
  std::optional<std::int64_t> optional_i64(std::string_view column) const;
  std::optional<double> optional_real(std::string_view column) const;
  std::optional<bool> optional_boolean(std::string_view column) const;
  std::optional<Uuid> optional_uuid(std::string_view column) const;
  std::optional<Date> optional_date(std::string_view column) const;
  std::optional<DateTime> optional_timestamp(std::string_view column) const;
  std::optional<std::string> optional_json(std::string_view column) const;
  std::optional<Decimal> optional_decimal(std::string_view column) const;

 private:
  // The cell of a column: throws Query when missing, Type when NULL.
  const Cell& required(std::string_view column) const;
  // nullptr for a missing column or NULL.
  const Cell* present(std::string_view column) const;

  BackendKind backend_;
  ColumnNames names_;
  std::vector<Cell> cells_;
};

// PostgreSQL type OIDs the layer reads and binds.
namespace pg_oid {
inline constexpr std::uint32_t kBool = 16, kBytea = 17, kName = 19, kInt8 = 20, kInt2 = 21,
                               kInt4 = 23, kText = 25, kJson = 114, kFloat4 = 700, kFloat8 = 701,
                               kUnknown = 705, kBpchar = 1042, kVarchar = 1043, kDate = 1082,
                               kTimestamp = 1114, kTimestamptz = 1184, kNumeric = 1700,
                               kUuid = 2950, kJsonb = 3802;
}  // namespace pg_oid

}  // namespace ferrovane::persistence::db
