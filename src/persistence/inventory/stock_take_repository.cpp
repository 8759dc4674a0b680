/*
 * Stores stock takes and turns a finished one into stock corrections. Creation writes a header and
 * its lines, later writes carry their conditions in their own WHERE clauses, and completion closes
 * the header before posting movements for the discrepancies. The readers share the row mappers
 * below, so a line looks the same whether it is read alone, with its stock take or in a listing.
 * Writers run on the caller's executor and neither begin nor commit, so the caller's transaction
 * is what keeps their statements together. A record goes stale once a write has raised its
 * version.
 */
#include "persistence/inventory/stock_take_repository.hpp"

#include <algorithm>
#include <cctype>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/inventory/movement.hpp"
#include "persistence/schema/computed_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::inventory::LedgerReferenceType;
using domain::inventory::MovementType;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::inventory::StockTakeLineRecord;
using records::inventory::StockTakeRecord;
using records::inventory::StockTakeStatus;

// Runs the body and passes its result through unchanged, void included, which is what
// decltype(auto) is for. Only db::Error is translated; an exception of an unrelated type leaves as
// it was thrown. The message is copied into a string because the caught error ends with the
// handler.
template <class Body>
decltype(auto) stock_take_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

db::Value stock_take_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}

// An absent value is bound as an explicit null, so the parameter count stays fixed and later
// placeholders keep their numbers. The two helpers below do the same for identifiers and decimals.
db::Value stock_take_optional_text(const std::optional<std::string>& text) {
  return text ? db::Value::text(*text) : db::Value::null(db::ValueKind::text);
}

db::Value optional_uuid(db::BackendKind b, const std::optional<Uuid>& id) {
  return id ? db::uuid_value(b, *id) : db::Value::null(db::ValueKind::text);
}

db::Value stock_take_optional_decimal(const std::optional<Decimal>& d) {
  return d ? db::Value::decimal(*d) : db::Value::null(db::ValueKind::text);
}

// A stored status is read case-blind; a text none of the four reads as a draft.
StockTakeStatus stock_take_status_of(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values other
  // than EOF, which a plain char can hold for bytes above 127.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The index found becomes the enum value, so the order of kStockTakeStatusTexts must match the
  // order of StockTakeStatus. The texts must also be lower case, since the input has just been
  // lowered.
  for (std::size_t i = 0; i < records::inventory::kStockTakeStatusTexts.size(); ++i) {
    if (records::inventory::kStockTakeStatusTexts[i] == text) {
      return static_cast<StockTakeStatus>(i);
    }
  }
  return StockTakeStatus::Draft;
}

// Expects the columns selected by FV_LINE_COLUMNS, joined names and factor included. The
// discrepancy is taken as stored and not recomputed, so it stays the one written with the count.
StockTakeLineRecord stock_take_line_from_row(const db::Row& row) {
  StockTakeLineRecord l;
  l.id = db::uuid_column(row, "id");
  l.product_id = db::uuid_column(row, "product_id");
  l.product_name = row.optional_text("product_name").value_or("N/A");
  l.sku = row.optional_text("sku").value_or("N/A");
  l.system_quantity = db::decimal_column(row, "system_quantity");
  // A counted unit that does not read as an identifier counts as none.
  try {
    l.counted_unit_id = db::optional_uuid_column(row, "counted_unit_id");
  } catch (const db::Error&) {
    l.counted_unit_id.reset();
  }
  l.counted_quantity = db::optional_decimal_column(row, "counted_quantity");
  l.discrepancy = db::optional_decimal_column(row, "discrepancy");
  l.note = row.optional_text("note");
  l.version = row.i64("version");
  // Presence decides, not the amount: a count of 0 is a counted line, while a null quantity is a
  // line still to be counted.
  l.is_counted = l.counted_quantity.has_value();
  if (l.counted_quantity) {
    // The edge's factor only when the counted unit read as one.
    const auto factor = l.counted_unit_id ? db::optional_decimal_column(row, "to_stock_factor")
                                          : std::optional<Decimal>();
    // The stored count is in the same unit as the system quantity, so dividing by the factor gives
    // back what was entered: 24 stored with a factor of 12 reads as 2. Without a factor, or with a
    // zero one that cannot divide, the stored quantity is returned as it is.
    l.entered_counted_quantity =
        factor && !factor->is_zero() ? *l.counted_quantity / *factor : *l.counted_quantity;
  }
  return l;
}

StockTakeRecord take_from_row(const db::Row& row, std::vector<StockTakeLineRecord> lines) {
  StockTakeRecord t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.stock_take_number = row.optional_text("stock_take_number");
  // The number has to be read before this line because it is the first fallback for the name; the
  // fixed text is used only when both are null.
  t.name = row.optional_text("name").value_or(t.stock_take_number.value_or("Stock take"));
  t.location_id = db::uuid_column(row, "location_id");
  t.location_name = row.optional_text("location_name").value_or("N/A");
  t.status = stock_take_status_of(row.text("status"));
  t.version = row.i64("version");
  t.started_at = Timestamp::from_sys_time(row.timestamp("initiated_at").utc);
  t.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  t.lines = std::move(lines);
  return t;
}

// The inner join makes the location a condition: a stock take whose location row is absent for
// this tenant is not found at all. The location's own deleted_at is not tested, so a soft-deleted
// location still supplies its name.
constexpr std::string_view kHeaderSql =
    "SELECT t.*, loc.name as location_name FROM stock_takes t JOIN locations loc ON loc.id = "
    "t.location_id AND loc.tenant_id = t.tenant_id WHERE t.tenant_id = $1 AND t.id = $2 AND "
    "t.deleted_at IS NULL";

// Every line read: the line, its product's name and SKU, and the factor of
// the unit it was counted in (absent without a live edge).
#define FV_LINE_COLUMNS                                                                         \
  "SELECT i.*, p.name as product_name, p.sku, e.to_stock_factor FROM stock_take_items i JOIN "  \
  "products p ON p.id = i.product_id AND p.tenant_id = i.tenant_id LEFT JOIN product_uom_edge " \
  "e ON e.tenant_id = i.tenant_id AND e.product_id = i.product_id AND e.unit_id = "             \
  "i.counted_unit_id AND e.deleted_at IS NULL "

// Lines written by one create call share a created_at, so the id is what gives them a stable
// order. The parameters are the same two, in the same order, as those of kHeaderSql, which lets
// find bind one key list to both.
constexpr std::string_view kLinesOfTakeSql = FV_LINE_COLUMNS
    "WHERE i.tenant_id = $1 AND i.stock_take_id = $2 AND i.deleted_at IS NULL ORDER BY "
    "i.created_at, i.id";

constexpr std::string_view kOneLineSql =
    FV_LINE_COLUMNS "WHERE i.tenant_id = $1 AND i.stock_take_id = $2 AND i.id = $3";

#undef FV_LINE_COLUMNS

// Left without an ORDER BY because for_each_listed may still append a location condition, which
// has to come before the ordering.
constexpr std::string_view kListSql =
    "SELECT t.*, loc.name as location_name FROM stock_takes t JOIN locations loc ON loc.id = "
    "t.location_id AND loc.tenant_id = t.tenant_id WHERE t.tenant_id = $1 AND t.deleted_at IS "
    "NULL";

// $8 fills both created_at and updated_at, while initiated_at in $7 is the caller's own time and
// may differ. Version starts at 0, the value the first status change must present.
constexpr std::string_view kInsertHeaderSql =
    "INSERT INTO stock_takes (id, tenant_id, stock_take_number, name, location_id, status, "
    "initiated_by, initiated_at, version, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, "
    "'draft', $6, $7, 0, $8, $8)";

constexpr std::string_view kInsertLineSql =
    "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, system_quantity, "
    "counted_unit_id, counted_quantity, discrepancy, note, version, created_at, updated_at) "
    "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, 0, $10, $10)";

}  // namespace

// Reads through the shared handle. Code already working on a transaction should pass its executor
// to the other overload, as create does, so that it reads through the same one it wrote with.
std::optional<StockTakeRecord> StockTakeRepository::find(const Uuid& tenant_id,
                                                         const Uuid& id) const {
  return find(db_, tenant_id, id);
}

// The header decides the outcome: without a live one the lines are not queried and the result is
// empty. A stock take without lines is still returned, with an empty list.
std::optional<StockTakeRecord> StockTakeRepository::find(db::Executor& conn, const Uuid& tenant_id,
                                                         const Uuid& id) const {
  return stock_take_guarded([&]() -> std::optional<StockTakeRecord> {
    const auto b = conn.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
    const auto header = conn.fetch_optional(kHeaderSql, keys);
    if (!header) return std::nullopt;
    std::vector<StockTakeLineRecord> lines;
    for (const auto& row : conn.fetch_all(kLinesOfTakeSql, keys)) {
      lines.push_back(stock_take_line_from_row(row));
    }
    return take_from_row(*header, std::move(lines));
  });
}

// The callback runs inside the guard as well, so a db::Error it throws reaches the caller as
// InventoryError Internal, just like a failure of the listing itself.
void StockTakeRepository::for_each_listed(
    const Uuid& tenant_id, const std::optional<Uuid>& location_id,
    const std::function<void(const StockTakeRecord&)>& each) const {
  stock_take_guarded([&] {
    const auto b = db_.backend();
    std::string headers(kListSql);
    db::Values values{db::uuid_value(b, tenant_id)};
    if (location_id) {
      // The condition and its value are added together; appending one without the other would
      // leave $2 unbound or a value without a placeholder.
      headers.append(" AND t.location_id = $2");
      values.push_back(db::uuid_value(b, *location_id));
    }
    headers.append(" ORDER BY t.created_at DESC, t.id DESC");
    const db::Value tenant = db::uuid_value(b, tenant_id);
    for (const auto& row : db_.fetch_all(headers, values)) {
      StockTakeRecord take = take_from_row(row, {});
      db::for_each_row(
          db_, kLinesOfTakeSql, {tenant, db::uuid_value(b, take.id)},
          [&](const db::Row& line) { take.lines.push_back(stock_take_line_from_row(line)); });
      each(take);
    }
  });
}

// The header goes in before its lines, and the whole batch shares one creation time. An empty line
// list is accepted and leaves just the header. Counts already present in the input are stored with
// the discrepancy the caller supplied, which is not recalculated here.
StockTakeRecord StockTakeRepository::create(db::Executor& tx, const NewStockTake& take,
                                            const std::vector<NewStockTakeLine>& lines) const {
  stock_take_guarded([&] {
    const auto b = tx.backend();
    const std::string number =
        utils::next_document_number(tx, take.tenant_id, "stock_take", clock_);
    const Timestamp now = clock_.now();
    tx.execute(kInsertHeaderSql,
               {db::uuid_value(b, take.id), db::uuid_value(b, take.tenant_id),
                db::Value::text(number), db::Value::text(take.name),
                db::uuid_value(b, take.location_id), db::uuid_value(b, take.initiated_by),
                stock_take_stamp(b, take.initiated_at), stock_take_stamp(b, now)});
    for (const auto& line : lines) {
      tx.execute(kInsertLineSql,
                 {db::uuid_value(b, line.id), db::uuid_value(b, take.tenant_id),
                  db::uuid_value(b, take.id), db::uuid_value(b, line.product_id),
                  db::Value::decimal(line.system_quantity), optional_uuid(b, line.counted_unit_id),
                  stock_take_optional_decimal(line.counted_quantity),
                  stock_take_optional_decimal(line.discrepancy),
                  stock_take_optional_text(line.note), stock_take_stamp(b, now)});
    }
  });
  // Reading back on the same executor sees the rows just inserted and fills in the joined names
  // and the number. It comes back empty when the location does not join for this tenant, which is
  // reported as an error instead of returning a partial record.
  auto created = find(tx, take.tenant_id, take.id);
  if (!created) {
    throw InventoryError(InventoryError::Variant::Internal,
                         "Failed to retrieve created stock take");
  }
  return std::move(*created);
}

// Whether the step from the current status to the new one makes sense is left to the caller; only
// that the row is unchanged is checked here. Completion has its own method because this one sets
// no completion columns and posts no stock.
bool StockTakeRepository::move_status(db::Executor& tx, const StockTakeRecord& take,
                                      StockTakeStatus to) const {
  return stock_take_guarded([&] {
    const auto b = tx.backend();
    // The match and the change are one statement, so two callers holding version 3 cannot both
    // succeed: the first raises it to 4 and the second matches no row and gets false.
    return tx.execute(
               "UPDATE stock_takes SET status = $4, updated_at = $5, version = version + 1 "
               "WHERE tenant_id = $1 AND id = $2 AND version = $3 AND status = $6 AND "
               "deleted_at IS NULL",
               {db::uuid_value(b, take.tenant_id), db::uuid_value(b, take.id),
                db::Value::i64(take.version), db::Value::text(std::string(to_text(to))),
                stock_take_stamp(b, clock_.now()),
                db::Value::text(std::string(to_text(take.status)))}) > 0;
  });
}

// Works in two steps: a read that finds the line and its system quantity, then a conditional
// write. The line's version is raised but not compared, so a repeated count replaces the earlier
// one. The stock take's own version is left alone.
LineCountOutcome StockTakeRepository::count_line(db::Executor& tx, const Uuid& tenant_id,
                                                 const Uuid& stock_take_id, const Uuid& line_id,
                                                 const LineCount& count) const {
  const Timestamp now = clock_.now();
  return stock_take_guarded([&] {
    const auto b = tx.backend();
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, stock_take_id),
                          db::uuid_value(b, line_id)};
    const auto row = tx.fetch_optional(
        "SELECT i.system_quantity, t.status FROM stock_take_items i JOIN stock_takes t ON "
        "t.tenant_id = i.tenant_id AND t.id = i.stock_take_id WHERE i.tenant_id = $1 AND "
        "i.stock_take_id = $2 AND i.id = $3",
        keys);
    if (!row) return LineCountOutcome::NoSuchLine;
    const Decimal system = db::decimal_column(*row, "system_quantity");
    // Negative means less was found than expected: 8 counted against a system quantity of 10 gives
    // -2. Both must be in the stock unit, so a count made in another unit is converted before it
    // gets here.
    const Decimal discrepancy = count.counted_quantity - system;
    // The stock take's state is named in the write itself, so a completion or
    // cancellation committed since the read above leaves the line alone: a
    // closed stock take's lines are not counted (its declared life, which the
    // server checks pushed lines by).
    static const std::string open_take = [] {
      // Built on the first call and reused afterwards. The quoting puts a comma before each state
      // but the first, so completed and cancelled would give t.status NOT IN ('completed',
      // 'cancelled'). The states are compile-time names, which is why they can be joined into the
      // SQL text.
      std::string closed;
      for (const auto state : domain::shared::lifecycle::kStockTake.closed)
        closed += (closed.empty() ? "'" : ", '") + std::string(state) + "'";
      return "t.status NOT IN (" + closed + ")";
    }();
    const auto changed = tx.execute(
        "UPDATE stock_take_items SET counted_quantity = $4, counted_unit_id = $5, discrepancy = "
        "$6, note = $7, updated_at = $8, version = version + 1 WHERE tenant_id = $1 AND "
        "stock_take_id = $2 AND id = $3 AND EXISTS (SELECT 1 FROM stock_takes t WHERE "
        "t.tenant_id = stock_take_items.tenant_id AND t.id = stock_take_items.stock_take_id AND " +
            open_take + ")",
        {keys[0], keys[1], keys[2], db::Value::decimal(count.counted_quantity),
         optional_uuid(b, count.counted_unit_id), db::Value::decimal(discrepancy),
         stock_take_optional_text(count.note), stock_take_stamp(b, now)});
    // The line was found above, so a write that matches nothing is taken to mean that its stock
    // take has closed.
    return changed > 0 ? LineCountOutcome::Counted : LineCountOutcome::Closed;
  });
}

std::optional<StockTakeLineRecord> StockTakeRepository::find_line(db::Executor& conn,
                                                                  const Uuid& tenant_id,
                                                                  const Uuid& stock_take_id,
                                                                  const Uuid& line_id) const {
  return stock_take_guarded([&]() -> std::optional<StockTakeLineRecord> {
    const auto b = conn.backend();
    const auto row = conn.fetch_optional(
        kOneLineSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, stock_take_id),
                      db::uuid_value(b, line_id)});
    if (!row) return std::nullopt;
    return stock_take_line_from_row(*row);
  });
}

// Corrections are built from the lines in the record passed in and are not read again, so the
// caller must hand over a record loaded with its current counts. The result is true even when no
// line differs and nothing needs posting.
bool StockTakeRepository::complete(db::Executor& tx, const StockTakeRecord& take,
                                   const Uuid& user_id) const {
  const Timestamp now = clock_.now();
  const bool moved = stock_take_guarded([&] {
    const auto b = tx.backend();
    return tx.execute(
               "UPDATE stock_takes SET status = 'completed', completed_at = $4, "
               "completed_by = $5, updated_at = $4, version = version + 1 WHERE tenant_id "
               "= $1 AND id = $2 AND version = $3 AND status = 'in_progress' AND "
               "deleted_at IS NULL",
               {db::uuid_value(b, take.tenant_id), db::uuid_value(b, take.id),
                db::Value::i64(take.version), stock_take_stamp(b, now),
                db::uuid_value(b, user_id)}) > 0;
  });
  // The status write comes first so that a caller who lost the race posts nothing; posting before
  // it could correct the stock twice.
  if (!moved) return false;
  // Each counted difference moves the location's stock by exactly that much,
  // on top of whatever moved there since the stock take was created. A
  // stock take completes once (from in progress): each line's correction
  // takes the line's identity, so completing it on two devices apart
  // corrects the stock once.
  std::vector<StockMovement> movements;
  std::vector<std::string> purposes;
  for (const auto& line : take.lines) {
    // A line that was not counted has no discrepancy and leaves the stock alone, unlike one
    // counted as 0. As a worked case, 10 expected and 8 counted posts -2, so stock that has since
    // grown to 13 ends at 11, not at 8.
    if (!line.discrepancy || line.discrepancy->is_zero()) continue;
    // Purposes and movements are filled in step, so the same index refers to the same line in
    // both. A skip must therefore happen before either push, as the test above does.
    purposes.push_back(
        schema::stock_movement_purpose(schema::StockEvent::StockTakeCompletion, line.id));
    StockMovement m;
    m.tenant_id = take.tenant_id;
    m.product_id = line.product_id;
    m.location_id = take.location_id;
    m.movement_type = MovementType::Correction;
    m.quantity = *line.discrepancy;
    m.reference_type = LedgerReferenceType::StockTake;
    m.reference_id = take.id;
    m.notes = line.note ? *line.note : "Stock take correction for " + take.name;
    m.performed_by = user_id;
    m.performed_at = clock_.now();
    movements.push_back(std::move(m));
  }
  // The computed identities have to be in place before posting, since post_movements is what sends
  // the movements on. Both calls sit outside stock_take_guarded, so their exceptions are not
  // translated here.
  take_computed_ids(tx, movements, purposes);
  post_movements(tx, movements, clock_, ids_);
  return true;
}

// A completion is written as the declared set-from rule reads it at push:
// each counted line keeps the stock it was counted against (its system
// quantity, read when the stock take was created, and its creation
// instant), and its correction names the stock take and the line's
// product, so the server takes the completion only while the stock the
// line was counted against is the one it held then.
namespace limits = domain::shared::limits;
// Ties the declared rule to the names this code writes, so renaming a column or changing the
// reference on one side stops the build. The size test stands before the indexed entries because
// they rely on there being two. When it fires, change complete and the declaration together.
static_assert(limits::kStockTakeSetFromCount.table == "stock_take_items" &&
              limits::kStockTakeSetFromCount.from == "system_quantity" &&
              limits::kStockTakeSetFromCount.entry.size() == 2 &&
              limits::kStockTakeSetFromCount.entry[0].movement == "reference_id" &&
              limits::kStockTakeSetFromCount.entry[0].record == "stock_take_id" &&
              limits::kStockTakeSetFromCount.entry[1].movement == "product_id" &&
              limits::kStockTakeSetFromCount.entry[1].record == "product_id" &&
              limits::kStockTakeSetFromCount.entry_table == "inventory_ledger" &&
              limits::kStockTakeSetFromCount.entry_kind == "reference_type" &&
              limits::kStockTakeSetFromCount.entry_kind_value ==
                  domain::inventory::to_text(LedgerReferenceType::StockTake) &&
              limits::kStockTakeSetFromCount.entry_quantity == "quantity" &&
              limits::kStockTakeSetFromCount.document_table == "stock_takes" &&
              limits::kStockTakeSetFromCount.document_column == "stock_take_id");

}  // namespace ferrovane::persistence::inventory
