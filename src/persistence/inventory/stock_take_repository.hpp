// The stock_takes and stock_take_items tables: a stock take of one location is
// created as a draft with one line per product to count (each carrying the
// quantity on hand at creation as its system quantity, never refreshed),
// begun, counted line by line, and completed (every line whose count differs
// from its system quantity is posted as one correction movement of that
// difference) or cancelled.
//
// The status writes carry the version read and the status they leave, so a
// stock take that another command moved on meanwhile is never changed: the
// write changes nothing and the caller is told why. Counting refuses a line of
// a completed or cancelled stock take in the same statement, so the lines
// keep matching what completion posted. Every database or decoding failure is
// InventoryError Internal with the database's text.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/inventory/stock_take_records.hpp"

namespace ferrovane::persistence::inventory {

struct NewStockTakeLine {
  domain::shared::Uuid id;
  domain::shared::Uuid product_id;
  domain::shared::Decimal system_quantity;
  std::optional<domain::shared::Uuid> counted_unit_id;
  std::optional<domain::shared::Decimal> counted_quantity;
  std::optional<domain::shared::Decimal> discrepancy;
  std::optional<std::string> note;
};

struct NewStockTake {
  domain::shared::Uuid id;
  domain::shared::Uuid tenant_id;
  std::string name;
  domain::shared::Uuid location_id;
  domain::shared::Uuid initiated_by;
  domain::shared::Timestamp initiated_at;
};

// What counting a line writes (the discrepancy is worked out here).
struct LineCount {
  domain::shared::Decimal counted_quantity;
  std::optional<domain::shared::Uuid> counted_unit_id;
  std::optional<std::string> note;
};

enum class LineCountOutcome { Counted, NoSuchLine, Closed };

class StockTakeRepository {
 public:
  StockTakeRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                      domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The live stock take with its live lines (on `conn`, or the shared handle).
  std::optional<records::inventory::StockTakeRecord> find(const domain::shared::Uuid& tenant_id,
                                                          const domain::shared::Uuid& id) const;
  std::optional<records::inventory::StockTakeRecord> find(db::Executor& conn,
                                                          const domain::shared::Uuid& tenant_id,
                                                          const domain::shared::Uuid& id) const;
  // Newest creation first, of one location when given, each with its live
  // lines, handed to `each` one stock take at a time: the stock takes in one
  // statement, then the lines of each through the index of its lines (a
  // single statement for every line had to sort them all, every column of
  // every line held at once). Only one stock take's lines are held at a time;
  // the record is valid only during the call.
  void for_each_listed(
      const domain::shared::Uuid& tenant_id, const std::optional<domain::shared::Uuid>& location_id,
      const std::function<void(const records::inventory::StockTakeRecord&)>& each) const;

  // A draft numbered from the tenant's stock take sequence, with its lines.
  records::inventory::StockTakeRecord create(db::Executor& tx, const NewStockTake& take,
                                             const std::vector<NewStockTakeLine>& lines) const;

  // Moves a live stock take from `from` at `version` to `to`; false when the
  // row is no longer at that status and version.
  bool move_status(db::Executor& tx, const records::inventory::StockTakeRecord& take,
                   records::inventory::StockTakeStatus to) const;

  // Records the count of one line of the stock take: counted quantity, unit,
  // note and the discrepancy against the stored system quantity.
  LineCountOutcome count_line(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& stock_take_id,
                              const domain::shared::Uuid& line_id, const LineCount& count) const;
  // The line as the reads return it, whatever its stock take's state.
  std::optional<records::inventory::StockTakeLineRecord> find_line(
      db::Executor& conn, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& stock_take_id, const domain::shared::Uuid& line_id) const;

  // Completes an in-progress stock take (stamped with the user and now) and
  // posts every non-zero discrepancy as a correction at its location; false
  // when the row is no longer in progress at the version read.
  bool complete(db::Executor& tx, const records::inventory::StockTakeRecord& take,
                const domain::shared::Uuid& user_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::inventory
