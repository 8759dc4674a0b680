// Stock movement posting: every document that moves goods writes its
// movements through here, inside its own transaction.
//
// A movement is one inventory_ledger row (a signed quantity of one product at
// one location, in the product's stock unit) and the stock_snapshots row of
// that product and location set to the new on-hand quantity. Three paths:
//
//   post_movement / InventoryLedgerRepository::post   ledger row + snapshot set,
//                                                     returns the balance after
//   upsert_snapshot_quantity                          snapshot only (set or add)
//   InventoryLedgerRepository::insert_entry           ledger row only, returns
//                                                     the entry with its running
//                                                     balance
//
// Posting never refuses a movement that takes stock below zero: it reports it
// (MovementPosting::is_negative). Quantities are stored exactly as given (the
// sign is the caller's business; the table's check refuses a wrong one).
// Balances are computed in C++ decimals, never by adding decimal texts in
// SQLite. Every failure is InventoryError Internal with the database's text.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "domain/inventory/stock.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/inventory/ledger_records.hpp"

namespace ferrovane::persistence::inventory {

using domain::inventory::LedgerReferenceType;
using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::StockLedgerEntryRecord;

// The inventory_ledger table (member 0) and the columns an entry is written with.
enum class InventoryLedgerColumn : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  LocationId,
  MovementType,
  Quantity,
  UnitCost,
  ReferenceType,
  ReferenceId,
  ReferenceLineId,
  TransferId,
  Notes,
  PerformedBy,
  PerformedAt,
  Version,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 18> kInventoryLedgerColumnTexts{
    "inventory_ledger",  "id",          "tenant_id", "product_id",     "location_id",
    "movement_type",     "quantity",    "unit_cost", "reference_type", "reference_id",
    "reference_line_id", "transfer_id", "notes",     "performed_by",   "performed_at",
    "version",           "created_at",  "updated_at"};

// What a caller posts: the quantity already carries its sign.
struct StockMovement {
  Uuid id;  // the new entry's id
  Uuid tenant_id;
  Uuid product_id;
  Uuid location_id;
  MovementType movement_type = MovementType::Receipt;
  Decimal quantity;
  std::optional<Decimal> unit_cost;
  std::optional<LedgerReferenceType> reference_type;
  std::optional<Uuid> reference_id;
  // The document's line the movement is counted against, where it names one
  // (a purchase order's receipt: the order line it brings goods in for).
  std::optional<Uuid> reference_line_id;
  std::optional<Uuid> transfer_id;
  std::optional<std::string> notes;
  Uuid performed_by;
  Timestamp performed_at;
};

struct MovementPosting {
  Decimal balance_after;
  bool is_negative = false;
};

enum class SnapshotQuantityMode : unsigned char { Set, Add };

// The on-hand quantity of a product at a location in `tx` (0 without a
// snapshot row; a soft-deleted row still counts). On PostgreSQL the row stays
// locked until the transaction ends.
Decimal read_on_hand(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                     const Uuid& location_id);

// The ledger row, then the snapshot set to on hand + quantity (last ledger
// entry: the new row). `now` stamps created_at, updated_at and the snapshot's
// recalculation time.
MovementPosting post_movement(db::Executor& tx, const StockMovement& movement,
                              const domain::shared::Clock& clock, domain::shared::IdGenerator& ids);

// The movements of one tenant in order, exactly as post_movement called for
// each in turn posts them (each entry's balance counts the entries before it
// in the list; a snapshot's version goes up once per entry; every entry has
// its own `clock.now()`), in statements that do not grow one by one with the
// list: the snapshots read a hundred products at a time, the ledger rows
// written by multi-row inserts, then one snapshot write per product and
// location, and the kept inbound sums carried forward once per product.
std::vector<MovementPosting> post_movements(db::Executor& tx,
                                            const std::vector<StockMovement>& movements,
                                            const domain::shared::Clock& clock,
                                            domain::shared::IdGenerator& ids);

// The movements a document's status change writes, given the identities of
// what each is for (`purposes[i]`, a persistence/schema/computed_rows
// purpose, for `movements[i]`) in place of their random ones: the change
// made on two devices apart writes the same rows, and the second device's
// push takes the server's copy. A movement whose live row is held already
// (the other device's, pulled) is taken out of the list: it is not posted
// twice. Every failure is InventoryError Internal with the database's text.
void take_computed_ids(db::Executor& tx, std::vector<StockMovement>& movements,
                       const std::vector<std::string>& purposes);

// Sets (or adds to) the snapshot's quantity_on_hand, creating the row with
// `snapshot_id` at version 0 when there is none; an existing row goes up one
// version. In mode Add the sum is computed in C++ from the row read here.
void upsert_snapshot_quantity(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                              const Uuid& location_id, const Uuid& snapshot_id,
                              const Decimal& quantity, SnapshotQuantityMode mode,
                              const std::optional<Uuid>& last_ledger_entry_id,
                              const Timestamp& now);

// The INSERT of one ledger row (the sixteen columns id..updated_at).
void insert_ledger_row(db::Executor& tx, const StockMovement& movement, const Timestamp& now);

// A ledger row (its columns and balance_after; unit_symbol and customer_name
// when present) as the ledger reads return it. Throws db::Error for a missing
// or unreadable column; an unknown movement type is "unknown movement_type: <text>".
StockLedgerEntryRecord entry_from_row(const db::Row& row);

class InventoryLedgerRepository {
 public:
  InventoryLedgerRepository(const domain::shared::Clock& clock, domain::shared::IdGenerator& ids)
      : clock_(clock), ids_(ids) {}

  MovementPosting post(db::Executor& tx, const StockMovement& movement) const {
    return post_movement(tx, movement, clock_, ids_);
  }

  // The ledger row alone (the snapshot is untouched), read back with the sum
  // of the quantities of the live entries of its product and location up to
  // and including it in (performed_at, created_at, id) order. The sum is
  // exact: it is added up here, not by the database.
  StockLedgerEntryRecord insert_entry(db::Executor& tx, const StockMovement& movement) const;

 private:
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::inventory

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<inventory::InventoryLedgerColumn> {
  static constexpr const auto& texts = inventory::kInventoryLedgerColumnTexts;
};
}  // namespace ferrovane::persistence::utils
