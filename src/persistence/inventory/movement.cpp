/*
 * Writes stock movements into inventory_ledger and keeps the matching quantity in stock_snapshots,
 * on the executor the caller passes in. A single posting reads the on-hand quantity, inserts the
 * entry, then stores the new balance with that entry's id. The batch path gives the same balances
 * with multi-row statements, holding running totals per product and location in memory between one
 * read phase and two write phases. The repository method appends an entry without touching the
 * snapshot and works out its balance by summing the ledger instead. Ledger inserts sit between a
 * before and an after call of the inbound cost code, an order that must be kept.
 */
#include "persistence/inventory/movement.hpp"

#include <algorithm>
#include <unordered_map>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/inventory/inbound_cost.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/utils/multi_row.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using LedgerCol = InventoryLedgerColumn;

// Every failure of this module: Internal with the database's text.
template <class Body>
decltype(auto) movement_guarded(Body&& body) {
  // Only db::Error is translated here; exceptions of other types thrown by the body pass through
  // unchanged. The body's result is returned as it is, so a guarded block can be used as an
  // expression.
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

db::Value movement_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

// On Postgres the row stays locked until the transaction ends, so a second posting to the same
// place waits and then reads the new balance. Without the lock both could start from 10 and one
// change would be lost. SQLite has no FOR UPDATE clause, so it gets the plain text.
std::string on_hand_sql(db::BackendKind backend) {
  std::string sql =
      "SELECT quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND product_id = $2 AND "
      "location_id = $3";
  if (backend == db::BackendKind::Postgres) sql += " FOR UPDATE";
  return sql;
}

// Builds the one-row insert once, from the column enum. Column i gets placeholder $i, so the bound
// values must follow the enum's order exactly, and UpdatedAt must stay the last column written.
// Adding a column before it means adding a value in insert_ledger_row and in append_ledger_values.
const std::string& insert_sql() {
  static const std::string sql = [] {
    std::string s = "INSERT INTO " + utils::to_string(LedgerCol::Table) + " (";
    std::string values;
    for (int i = 1; i <= static_cast<int>(LedgerCol::UpdatedAt); ++i) {
      if (i > 1) {
        s += ", ";
        values += ", ";
      }
      s += utils::to_string(static_cast<LedgerCol>(i));
      values += "$" + std::to_string(i);
    }
    return s + ") VALUES (" + values + ")";
  }();
  return sql;
}

// $6 fills both last_recalculated_at and updated_at. The statement changes no row when the place
// has no snapshot, which upsert_snapshot_quantity uses to decide on an insert.
constexpr std::string_view kSnapshotUpdateSql =
    "UPDATE stock_snapshots SET quantity_on_hand = $4, last_ledger_entry_id = $5, "
    "last_recalculated_at = $6, version = version + 1, updated_at = $6 WHERE tenant_id = $1 AND "
    "product_id = $2 AND location_id = $3";

// A new snapshot starts at version 0. The conflict arm covers a row that appeared after the update
// found none: it keeps that row's id and created_at and raises its version by one.
constexpr std::string_view kSnapshotInsertSql =
    "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
    "last_ledger_entry_id, last_recalculated_at, version, created_at, updated_at) VALUES ($1, $2, "
    "$3, $4, $5, $6, $7, 0, $7, $7) ON CONFLICT (tenant_id, product_id, location_id) DO UPDATE "
    "SET quantity_on_hand = EXCLUDED.quantity_on_hand, last_ledger_entry_id = "
    "EXCLUDED.last_ledger_entry_id, last_recalculated_at = EXCLUDED.last_recalculated_at, version "
    "= stock_snapshots.version + 1, updated_at = EXCLUDED.updated_at";

// The order decides which entries count before a given one, so it has to be total: equal
// performed_at falls back to created_at, then to id. Deleted entries are left out of the sum.
std::string running_sql(db::BackendKind backend) {
  const std::string order = backend == db::BackendKind::Postgres
                                ? "performed_at ASC, created_at ASC, id ASC"
                                : db::sqlite_instant_order("performed_at", "ASC") + ", " +
                                      db::sqlite_instant_order("created_at", "ASC") + ", id ASC";
  return "SELECT id, quantity FROM inventory_ledger WHERE tenant_id = $1 AND product_id = $2 AND "
         "location_id = $3 AND deleted_at IS NULL ORDER BY " +
         order;
}

// Set takes the quantity as the new balance; the other mode treats it as a signed change. With 12
// on hand and a quantity of -5, Set stores -5 and the other stores 7.
Decimal set_or_add(db::Executor& tx, SnapshotQuantityMode mode, const Uuid& tenant_id,
                   const Uuid& product_id, const Uuid& location_id, const Decimal& quantity) {
  if (mode == SnapshotQuantityMode::Set) return quantity;
  return read_on_hand(tx, tenant_id, product_id, location_id) + quantity;
}

}  // namespace

// A place without a snapshot row reads as zero rather than as an error. On Postgres this read also
// locks the row, so call it inside the transaction that will write the new balance.
Decimal read_on_hand(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                     const Uuid& location_id) {
  return movement_guarded([&] {
    const auto b = tx.backend();
    const auto row = tx.fetch_optional(on_hand_sql(b),
                                       {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
                                        db::uuid_value(b, location_id)});
    return row ? db::decimal_column(*row, "quantity_on_hand") : Decimal();
  });
}

// Shared by post_movement and insert_entry. It writes the ledger row alone; the snapshot is a
// separate step. performed_at comes from the movement, while the last two columns both take now,
// so a backdated movement still shows when it was recorded.
void insert_ledger_row(db::Executor& tx, const StockMovement& m, const Timestamp& now) {
  // The product's kept inbound sums are carried past the insert (whose
  // trigger drops them) with this entry added.
  const InboundEntry inbound{m.tenant_id,      m.product_id, m.movement_type,
                             m.reference_type, m.quantity,   m.unit_cost};
  const auto kept = before_insert(tx, inbound);
  movement_guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        insert_sql(),
        {db::uuid_value(b, m.id), db::uuid_value(b, m.tenant_id), db::uuid_value(b, m.product_id),
         db::uuid_value(b, m.location_id),
         db::Value::text(std::string(domain::inventory::to_text(m.movement_type))),
         db::Value::decimal(m.quantity),
         m.unit_cost ? db::Value::decimal(*m.unit_cost) : db::Value::null(db::ValueKind::decimal),
         m.reference_type
             ? db::Value::text(std::string(domain::inventory::to_text(*m.reference_type)))
             : db::Value::null(db::ValueKind::text),
         db::optional_uuid_value(b, m.reference_id),
         db::optional_uuid_value(b, m.reference_line_id), db::optional_uuid_value(b, m.transfer_id),
         m.notes ? db::Value::text(*m.notes) : db::Value::null(db::ValueKind::text),
         db::uuid_value(b, m.performed_by), movement_stamp(b, m.performed_at), db::Value::i64(0),
         movement_stamp(b, now), movement_stamp(b, now)});
  });
  // An empty result from before_insert means there is nothing to carry over, so the second step is
  // skipped.
  if (kept) after_insert(tx, inbound, *kept);
}

// Tries the update first and inserts only when no row matched. snapshot_id is therefore used only
// for a new row; an existing snapshot keeps its own id.
void upsert_snapshot_quantity(db::Executor& tx, const Uuid& tenant_id, const Uuid& product_id,
                              const Uuid& location_id, const Uuid& snapshot_id,
                              const Decimal& quantity, SnapshotQuantityMode mode,
                              const std::optional<Uuid>& last_ledger_entry_id,
                              const Timestamp& now) {
  // Worked out before the write and outside the guard below, since read_on_hand has a guard of its
  // own.
  const Decimal value = set_or_add(tx, mode, tenant_id, product_id, location_id, quantity);
  movement_guarded([&] {
    const auto b = tx.backend();
    const auto changed =
        tx.execute(kSnapshotUpdateSql,
                   {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id),
                    db::uuid_value(b, location_id), db::Value::decimal(value),
                    db::optional_uuid_value(b, last_ledger_entry_id), movement_stamp(b, now)});
    if (changed > 0) return;
    tx.execute(
        kSnapshotInsertSql,
        {db::uuid_value(b, snapshot_id), db::uuid_value(b, tenant_id),
         db::uuid_value(b, product_id), db::uuid_value(b, location_id), db::Value::decimal(value),
         db::optional_uuid_value(b, last_ledger_entry_id), movement_stamp(b, now)});
  });
}

// The balance is read before anything is written, and one now stamps both the entry and the
// snapshot. A movement of -14 on 10 in stock is still posted: it returns a balance of -4 with the
// negative flag set, and the caller decides what that means.
MovementPosting post_movement(db::Executor& tx, const StockMovement& movement,
                              const domain::shared::Clock& clock,
                              domain::shared::IdGenerator& ids) {
  const Timestamp now = clock.now();
  const Decimal current =
      read_on_hand(tx, movement.tenant_id, movement.product_id, movement.location_id);
  const Decimal balance_after = current + movement.quantity;
  // The entry first: the snapshot's last_ledger_entry_id refers to it.
  insert_ledger_row(tx, movement, now);
  // Set, because balance_after already includes the current quantity. Adding it to the stored
  // balance would count the stock twice.
  upsert_snapshot_quantity(tx, movement.tenant_id, movement.product_id, movement.location_id,
                           ids.new_v7(), balance_after, SnapshotQuantityMode::Set, movement.id,
                           now);
  return MovementPosting{balance_after, balance_after.is_negative()};
}

namespace {

// A product at a location, and what a batch does to its snapshot.
struct Place {
  Uuid product_id;
  Uuid location_id;
  bool operator==(const Place&) const = default;
};
struct PlaceHash {
  // Multiplying one half by 31 keeps a swapped pair of ids from hashing alike as a rule. Equal
  // places must hash equally, so only the two fields compared by operator== are used.
  std::size_t operator()(const Place& p) const noexcept {
    return std::hash<Uuid>{}(p.product_id) * 31U + std::hash<Uuid>{}(p.location_id);
  }
};
// Built up while the batch is walked. After the walk on_hand is the final balance, first and last
// are the stamps of the place's first and last movement, and last_entry is the id of the latter.
struct PlaceState {
  Decimal on_hand;  // before the batch: the snapshot's quantity, 0 without one
  std::int64_t entries = 0;
  Uuid last_entry;
  Timestamp first;
  Timestamp last;
};

// Products per snapshot read: the list is padded with its last id, so one
// statement text serves every read.
constexpr std::size_t kProductsPerRead = 100;
// The enum counts columns from 1, so its last written column is also the number of values per row.
constexpr std::size_t kLedgerColumns = static_cast<std::size_t>(LedgerCol::UpdatedAt);

// $1 is the tenant and $2 the location, so product ids run from $3 to $102. Both texts are built
// on first use and kept; the Postgres one locks the rows it reads, as the single read does.
const std::string& snapshots_read_sql(db::BackendKind backend) {
  static const auto make = [](db::BackendKind b) {
    std::string sql =
        "SELECT product_id, quantity_on_hand FROM stock_snapshots WHERE tenant_id = $1 AND "
        "location_id = $2 AND product_id IN (";
    for (std::size_t i = 0; i < kProductsPerRead; ++i) {
      sql += (i == 0 ? "$" : ", $") + std::to_string(i + 3);
    }
    sql += ")";
    if (b == db::BackendKind::Postgres) sql += " FOR UPDATE";
    return sql;
  };
  static const std::string sqlite = make(db::BackendKind::Sqlite);
  static const std::string postgres = make(db::BackendKind::Postgres);
  return backend == db::BackendKind::Postgres ? postgres : sqlite;
}

// Reuses the column list of the one-row insert by cutting it at VALUES, so both paths write the
// same columns in the same order.
std::string ledger_insert_sql(std::size_t rows) {
  const std::string& one = insert_sql();
  return one.substr(0, one.find(" VALUES ")) + " VALUES " +
         utils::values_rows(rows, kLedgerColumns);
}

// The snapshots of a batch: a new one starts at version 0 with its first
// entry and goes up one with each later one; an existing one goes up once
// per entry (the row's `version` carries the entries less one).
constexpr std::size_t kSnapshotColumns = 10;
// With three entries the bound version is 2. A new snapshot is stored at version 2, and one at
// version 5 goes to 5 + 2 + 1 = 8, the same as three single postings. The conflict arm leaves id
// and created_at alone. A place may appear only once per statement, because Postgres refuses to
// update the same row twice in one upsert.
std::string snapshot_upsert_sql(std::size_t rows) {
  return "INSERT INTO stock_snapshots (id, tenant_id, product_id, location_id, quantity_on_hand, "
         "last_ledger_entry_id, last_recalculated_at, version, created_at, updated_at) VALUES " +
         utils::values_rows(rows, kSnapshotColumns) +
         " ON CONFLICT (tenant_id, product_id, location_id) DO UPDATE SET quantity_on_hand = "
         "EXCLUDED.quantity_on_hand, last_ledger_entry_id = EXCLUDED.last_ledger_entry_id, "
         "last_recalculated_at = EXCLUDED.last_recalculated_at, version = "
         "stock_snapshots.version + EXCLUDED.version + 1, updated_at = EXCLUDED.updated_at";
}

// Pushes 17 values per movement, in the order of the ledger column enum and matching the list in
// insert_ledger_row. A change to one of the two lists must be made in the other.
void append_ledger_values(db::Values& values, db::BackendKind b, const StockMovement& m,
                          const Timestamp& now) {
  values.push_back(db::uuid_value(b, m.id));
  values.push_back(db::uuid_value(b, m.tenant_id));
  values.push_back(db::uuid_value(b, m.product_id));
  values.push_back(db::uuid_value(b, m.location_id));
  values.push_back(db::Value::text(std::string(domain::inventory::to_text(m.movement_type))));
  values.push_back(db::Value::decimal(m.quantity));
  values.push_back(m.unit_cost ? db::Value::decimal(*m.unit_cost)
                               : db::Value::null(db::ValueKind::decimal));
  values.push_back(m.reference_type
                       ? db::Value::text(std::string(domain::inventory::to_text(*m.reference_type)))
                       : db::Value::null(db::ValueKind::text));
  values.push_back(db::optional_uuid_value(b, m.reference_id));
  values.push_back(db::optional_uuid_value(b, m.reference_line_id));
  values.push_back(db::optional_uuid_value(b, m.transfer_id));
  values.push_back(m.notes ? db::Value::text(*m.notes) : db::Value::null(db::ValueKind::text));
  values.push_back(db::uuid_value(b, m.performed_by));
  values.push_back(movement_stamp(b, m.performed_at));
  values.push_back(db::Value::i64(0));
  values.push_back(movement_stamp(b, now));
  values.push_back(movement_stamp(b, now));
}

}  // namespace

// Rewrites the batch in place before posting. Movements and purposes are paired by index on entry,
// but afterwards the vector may be shorter and no longer lines up with purposes. The tenant is
// taken from the first movement.
void take_computed_ids(db::Executor& tx, std::vector<StockMovement>& movements,
                       const std::vector<std::string>& purposes) {
  if (movements.empty()) return;
  if (purposes.size() != movements.size()) {
    throw InventoryError(InventoryError::Variant::Internal,
                         "every computed movement needs its purpose");
  }
  const auto slots = movement_guarded([&] {
    return schema::computed_row_slots(tx, "inventory_ledger", movements.front().tenant_id,
                                      purposes);
  });
  std::vector<StockMovement> kept;
  kept.reserve(movements.size());
  for (std::size_t i = 0; i < movements.size(); ++i) {
    // A movement whose slot is marked written is dropped; the others take their slot's id and keep
    // their order. If the second of three is written, the first and third remain.
    if (slots[i].written) continue;
    movements[i].id = slots[i].id;
    kept.push_back(std::move(movements[i]));
  }
  movements = std::move(kept);
}

// Returns one posting per movement, in input order, with the balance right after it. From 10 on
// hand, -4 and then +1 at one place give 6 and 7, while the snapshot is written once with 7. The
// order of the input therefore matters for the postings and for last_ledger_entry_id.
std::vector<MovementPosting> post_movements(db::Executor& tx,
                                            const std::vector<StockMovement>& movements,
                                            const domain::shared::Clock& clock,
                                            domain::shared::IdGenerator& ids) {
  std::vector<MovementPosting> postings;
  if (movements.empty()) return postings;
  const Uuid tenant_id = movements.front().tenant_id;
  for (const auto& m : movements) {
    // Checked before any read or write, because the snapshot reads and upserts below bind this
    // single tenant for the whole batch.
    if (m.tenant_id != tenant_id) {
      throw InventoryError(InventoryError::Variant::Internal,
                           "a batch of movements must belong to one tenant");
    }
  }
  const auto b = tx.backend();
  std::vector<Timestamp> stamps;
  stamps.reserve(movements.size());
  // One stamp per movement, kept by index: the ledger rows and the snapshot's first and last times
  // must draw on the same values.
  for (std::size_t i = 0; i < movements.size(); ++i) stamps.push_back(clock.now());

  // The places in order of first appearance, their snapshots read by location.
  std::unordered_map<Place, PlaceState, PlaceHash> places;
  std::vector<Place> order;
  for (const auto& m : movements) {
    const Place place{m.product_id, m.location_id};
    // emplace reports true only for a place not seen before, so order holds no duplicates, which
    // the snapshot upsert relies on.
    if (places.emplace(place, PlaceState{}).second) order.push_back(place);
  }
  movement_guarded([&] {
    std::unordered_map<Uuid, std::vector<Uuid>> products_at;
    std::vector<Uuid> locations;
    for (const auto& p : order) {
      auto& list = products_at[p.location_id];
      // An empty list means the location is new, so it is noted once, in order of appearance.
      if (list.empty()) locations.push_back(p.location_id);
      list.push_back(p.product_id);
    }
    for (const auto& location : locations) {
      const auto& products = products_at[location];
      for (std::size_t start = 0; start < products.size(); start += kProductsPerRead) {
        db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, location)};
        // Past the end, the last product id is repeated. With 130 products the second read binds
        // 30 real ids and the last one 70 more times; repeats in an IN list do not return extra
        // rows.
        for (std::size_t i = 0; i < kProductsPerRead; ++i) {
          values.push_back(db::uuid_value(b, products[std::min(start + i, products.size() - 1)]));
        }
        for (const auto& row : tx.fetch_all(snapshots_read_sql(b), values)) {
          auto it = places.find(Place{db::uuid_column(row, "product_id"), location});
          if (it == places.end()) continue;
          // Places for which no row comes back keep their initial zero.
          it->second.on_hand = db::decimal_column(row, "quantity_on_hand");
        }
      }
    }
  });

  postings.reserve(movements.size());
  for (std::size_t i = 0; i < movements.size(); ++i) {
    const auto& m = movements[i];
    // The place was added above, so this finds an existing state. The balance carries over from
    // one movement to the next at the same place.
    PlaceState& state = places[Place{m.product_id, m.location_id}];
    state.on_hand += m.quantity;
    // The first stamp becomes created_at if the snapshot is new; the last one becomes updated_at
    // and last_recalculated_at.
    if (state.entries == 0) state.first = stamps[i];
    state.entries += 1;
    state.last_entry = m.id;
    state.last = stamps[i];
    postings.push_back(MovementPosting{state.on_hand, state.on_hand.is_negative()});
  }

  // The entries (their products' kept inbound sums carried past the inserts).
  std::vector<InboundEntry> inbound;
  inbound.reserve(movements.size());
  for (const auto& m : movements) {
    inbound.push_back(
        {m.tenant_id, m.product_id, m.movement_type, m.reference_type, m.quantity, m.unit_cost});
  }
  auto kept = before_inserts(tx, inbound);
  movement_guarded([&] {
    // r indexes movements and stamps together, so a row keeps its own stamp whichever chunk it
    // falls in.
    utils::in_row_chunks(movements.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      values.reserve(rows * kLedgerColumns);
      for (std::size_t r = first; r < first + rows; ++r) {
        append_ledger_values(values, b, movements[r], stamps[r]);
      }
      tx.execute(ledger_insert_sql(rows), values);
    });
  });
  after_inserts(tx, inbound, std::move(kept));

  // Each snapshot written once: the balance after its last entry.
  movement_guarded([&] {
    // Runs after the ledger inserts, since last_ledger_entry_id refers to an entry written there.
    // Five movements over two places give two snapshot rows.
    utils::in_row_chunks(order.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      values.reserve(rows * kSnapshotColumns);
      for (std::size_t r = first; r < first + rows; ++r) {
        const PlaceState& state = places[order[r]];
        // The ten values follow the column list of snapshot_upsert_sql. The new id is used only if
        // the place has no snapshot yet, and the version is the number of entries less one.
        for (const auto& v :
             {db::uuid_value(b, ids.new_v7()), db::uuid_value(b, tenant_id),
              db::uuid_value(b, order[r].product_id), db::uuid_value(b, order[r].location_id),
              db::Value::decimal(state.on_hand), db::uuid_value(b, state.last_entry),
              movement_stamp(b, state.last), db::Value::i64(state.entries - 1),
              movement_stamp(b, state.first), movement_stamp(b, state.last)}) {
          values.push_back(v);
        }
      }
      tx.execute(snapshot_upsert_sql(rows), values);
    });
  });
  return postings;
}

// Needs a balance_after column, which the query has to supply next to the ledger's own columns.
// The earlier balance is derived from it: a quantity of -3 with 7 after gives 10 before.
StockLedgerEntryRecord entry_from_row(const db::Row& row) {
  StockLedgerEntryRecord e;
  const std::string type_text = row.text("movement_type");
  auto type = domain::inventory::parse_movement_type(type_text);
  // Thrown as db::Error so that a surrounding movement_guarded turns it into the same Internal
  // error as a failed query.
  if (!type) throw db::Error::custom("unknown movement_type: " + type_text);
  e.movement_type = type.value();
  const Decimal quantity = db::decimal_column(row, "quantity");
  e.balance_after = db::decimal_column(row, "balance_after");
  e.balance_before = e.balance_after - quantity;
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.product_id = db::uuid_column(row, "product_id");
  e.location_id = db::uuid_column(row, "location_id");
  e.occurred_at = Timestamp::from_sys_time(row.timestamp("performed_at").utc);
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  e.unit_cost = db::optional_decimal_column(row, "unit_cost");
  e.notes = row.optional_text("notes");
  // Lets rows from narrower and wider queries share this decoder: a column that is absent, or that
  // cannot be read as text, becomes an empty optional instead of failing the entry.
  const auto optional_text = [&](std::string_view column) -> std::optional<std::string> {
    if (!row.has_column(column)) return std::nullopt;
    try {
      return row.optional_text(column);
    } catch (const db::Error&) {
      return std::nullopt;
    }
  };
  const auto reference_type = optional_text("reference_type");
  e.unit_symbol = optional_text("unit_symbol");
  e.customer_name = optional_text("customer_name");
  // quantity_out holds the size without its sign, so -3 is shown as 3 out. A zero quantity counts
  // as in.
  if (quantity.is_negative()) {
    e.direction = "out";
    e.quantity_out = quantity.negated();
  } else {
    e.direction = "in";
    e.quantity_in = quantity;
  }
  if (reference_type == "adjustment") e.reference_label = "Manual Adjustment";
  e.product_name = e.product_sku = e.location_name = e.performer_name = e.performer_initials =
      "N/A";
  return e;
}

// Appends the entry and returns it with its balance at its own place in time. With +10 on Monday
// and +5 on Wednesday, a -3 performed on Tuesday gets 7, not 12. The stock snapshot is not changed
// here.
StockLedgerEntryRecord InventoryLedgerRepository::insert_entry(
    db::Executor& tx, const StockMovement& movement) const {
  const Timestamp now = clock_.now();
  insert_ledger_row(tx, movement, now);
  return movement_guarded([&] {
    const auto b = tx.backend();
    // The running balance is summed here, in order, up to the new row.
    Decimal balance;
    bool found = false;
    for (const auto& row :
         tx.fetch_all(running_sql(b), {db::uuid_value(b, movement.tenant_id),
                                       db::uuid_value(b, movement.product_id),
                                       db::uuid_value(b, movement.location_id)})) {
      balance += db::decimal_column(row, "quantity");
      // The sum includes the new row and stops there; later entries must not count towards its
      // balance.
      if (db::uuid_column(row, "id") == movement.id) {
        found = true;
        break;
      }
    }
    if (!found) {
      throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve appended entry");
    }
    // The computed balance is bound as text and selected back as balance_after, because
    // entry_from_row reads that column from the row.
    auto row = tx.fetch_optional(
        "SELECT *, $3 AS balance_after FROM inventory_ledger WHERE id = $1 AND tenant_id = $2",
        {db::uuid_value(b, movement.id), db::uuid_value(b, movement.tenant_id),
         db::Value::text(Decimal::to_text(balance))});
    if (!row) {
      throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve appended entry");
    }
    return entry_from_row(*row);
  });
}

}  // namespace ferrovane::persistence::inventory
