#pragma once
// A read whose rows are handed over one at a time as the engine steps them,
// for results too long to hold twice (a whole catalogue written into one
// reply). Only SQLite connections step this way; any other executor reads
// every row first and then hands them over in the same order.
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>

#include "persistence/db/executor.hpp"

struct sqlite3_stmt;

namespace ferrovane::persistence::db {

// Runs one statement on `executor` (a pool, a pooled or plain connection, or
// a transaction) and calls `sink` for each row, in order. Throws db::Error.
void for_each_row(Executor& executor, std::string_view sql, const Values& params,
                  const std::function<void(const Row&)>& sink);

// One row of a statement as the engine holds it, read where it lies: no
// cell is copied until asked for, and a text is valid only while the sink
// that was handed the row runs. On an executor that is not SQLite the view
// shows a row read first.
class RowView {
 public:
  RowView(sqlite3_stmt* stmt, const ColumnNames& names) : stmt_(stmt), names_(&names) {}
  explicit RowView(const Row& row) : row_(&row) {}

  // The storage of the cell at `i` (Null past the last column).
  Storage storage(std::size_t i) const;
  // The text of a SQLite TEXT cell; none for any other storage (a
  // PostgreSQL text, which carries its type, included).
  std::optional<std::string_view> sqlite_text(std::size_t i) const;
  // The bytes of a SQLite BLOB cell; none for any other storage.
  std::optional<std::string_view> sqlite_blob(std::size_t i) const;
  // The value of a SQLite INTEGER cell; none for any other storage.
  std::optional<std::int64_t> sqlite_integer(std::size_t i) const;
  // The value of a SQLite REAL cell; none for any other storage.
  std::optional<double> sqlite_real(std::size_t i) const;
  // The whole row, copied, as for_each_row hands it.
  Row row() const;
  // The index of the first column of that name, as Row::find.
  std::optional<std::size_t> find(std::string_view column) const;
  // The row read first that the view shows (an executor that is not
  // SQLite), else nullptr.
  const Row* held_row() const noexcept { return row_; }

 private:
  sqlite3_stmt* stmt_ = nullptr;
  const ColumnNames* names_ = nullptr;
  const Row* row_ = nullptr;
};

// What a stepped read hands each row to.
using RowSink = std::function<void(const RowView&)>;

// As for_each_row, with each row handed over as a view.
void for_each_row_view(Executor& executor, std::string_view sql, const Values& params,
                       const std::function<void(const RowView&)>& sink);

}  // namespace ferrovane::persistence::db
