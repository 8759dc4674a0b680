/*
 * Lists, looks up, totals and appends a customer's point movements. Listing streams rows into
 * JSON: points_row_text writes a row straight from its cells, or refuses it before writing, and
 * the row then goes through points_entry_of and the record writer. sum_points has the database add
 * the balance where that is exact and adds the values itself otherwise. due_earn and moves_of
 * supply what an expiry run needs: which earn entries have reached their date, and the full
 * history of the customers concerned. append splits its entries over several statements, so it
 * depends on the caller's transaction to keep them together.
 */
#include "persistence/customer_programs/points_ledger_repository.hpp"

#include <charconv>
#include <string>
#include <string_view>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/cell_text.hpp"
#include "persistence/utils/multi_row.hpp"
#include "persistence/utils/scaled_decimal.hpp"

namespace ferrovane::persistence::customer_programs {

namespace {

namespace dcp = domain::customer_programs;
using domain::errors::CustomerProgramsError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using records::customer_programs::PointsLedgerEntryRecord;

// This must equal the number of columns in append's INSERT and the number of values it pushes for
// an entry. If they differ, placeholders and values no longer line up from the second row on.
constexpr std::size_t kPointsColumns = 14;

// An entry's columns, in the order of the record's fields: the reads name
// them, and a list written from its cells finds them at these positions.
#define FV_POINTS_SELECT                                                                \
  "SELECT id, tenant_id, customer_id, entry_date, points, entry_type, reference_type, " \
  "reference_id, expires_at, notes, created_by, version, created_at, updated_at FROM "  \
  "customer_points_ledger"
// points_row_text reads cells by these positions, while points_entry_of reads them by name.
// Reordering the select without this list would therefore upset only the direct path and leave the
// record path working.
enum PointsColumn : std::size_t {
  kPointsId,
  kPointsTenant,
  kPointsCustomer,
  kPointsEntryDate,
  kPointsPoints,
  kPointsType,
  kPointsReferenceType,
  kPointsReferenceId,
  kPointsExpiresAt,
  kPointsNotes,
  kPointsCreatedBy,
  kPointsVersion,
  kPointsCreatedAt,
  kPointsUpdatedAt,
};

Decimal points4(const Decimal& v) {
  return Decimal::rescale(v, 4);
}

BusinessDate points_date(const db::Row& row, std::string_view column) {
  return BusinessDate(row.date(column));
}

// find_entry uses this for its result, and write_for_customer for rows that points_row_text turns
// down.
PointsLedgerEntryRecord points_entry_of(const db::Row& row) {
  PointsLedgerEntryRecord e;
  e.entry_type = dcp::points_entry_type_from_stored(row.text("entry_type"));
  e.id = db::uuid_column(row, "id");
  e.tenant_id = db::uuid_column(row, "tenant_id");
  e.customer_id = db::uuid_column(row, "customer_id");
  e.entry_date = points_date(row, "entry_date");
  e.points = points4(db::decimal_column(row, "points"));
  e.reference_type = row.optional_text("reference_type");
  e.reference_id = db::optional_uuid_column(row, "reference_id");
  if (auto day = row.optional_date("expires_at")) e.expires_at = BusinessDate(*day);
  e.notes = row.optional_text("notes");
  e.created_by = db::uuid_column(row, "created_by");
  e.version = row.i64("version");
  e.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  e.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  return e;
}

// A date cell whose text is the one the record writer gives the date read
// from it: "YYYY-MM-DD" of a day the calendar has.
std::optional<std::string_view> points_date_text(const db::RowView& row, std::size_t i) {
  const auto t = row.sqlite_text(i);
  // The length is tested first, which makes the fixed positions used here and in the loop valid to
  // read.
  if (!t || t->size() != 10 || (*t)[4] != '-' || (*t)[7] != '-') return std::nullopt;
  for (std::size_t k : {0, 1, 2, 3, 5, 6, 8, 9})
    if ((*t)[k] < '0' || (*t)[k] > '9') return std::nullopt;
  // Digits in the right places are not enough: "2023-02-30" passes the tests above and is refused
  // here, because no such day exists.
  if (!db::parse_date_text(*t)) return std::nullopt;
  return t;
}

// The room of an entry's text besides its two free texts: the keys, four
// ids, two dates, the type, the version and two instants.
constexpr std::size_t kPointsRowRoom = 512 + utils::cells::kAmountRoom;

// One entry's text from its cells, field by field as the record writer
// writes the record points_entry_of reads from the row (its keys, their
// order, the absent fields left out); false, having written nothing, for a
// row in another stored form, which the caller writes through its record.
bool points_row_text(const db::RowView& row, records::TextWriter& w) {
  namespace cells = utils::cells;
  // All cells are read and judged before the first character is written. The caller has already
  // put the comma down and writes the whole record after a refusal, so half an object left in the
  // writer would spoil the array.
  const auto id = cells::id_text(row, kPointsId);
  const auto tenant = cells::id_text(row, kPointsTenant);
  const auto customer = cells::id_text(row, kPointsCustomer);
  const auto created_by = cells::id_text(row, kPointsCreatedBy);
  const auto entry_date = points_date_text(row, kPointsEntryDate);
  const auto points = cells::stored_amount(row, kPointsPoints);
  const auto type = row.sqlite_text(kPointsType);
  // The two free texts are optionals within optionals. An empty outer one means the cell cannot be
  // used directly and the row is refused; an empty inner one means NULL, and the field is left
  // out.
  const auto reference_type = cells::optional_text_cell(row, kPointsReferenceType);
  const auto notes = cells::optional_text_cell(row, kPointsNotes);
  const auto version = row.sqlite_integer(kPointsVersion);
  const auto created = cells::instant_stem(row, kPointsCreatedAt);
  const auto updated = cells::instant_stem(row, kPointsUpdatedAt);
  if (!id || !tenant || !customer || !created_by || !entry_date || !points || !type ||
      !reference_type || !notes || !version || !created || !updated)
    return false;
  // Only the four words themselves: any other text reads as an earn entry.
  if (!dcp::parse_points_entry_type(*type)) return false;
  std::optional<std::string_view> reference_id, expires_at;
  // id_text gives an empty result for a cell it cannot use, so NULL is tested first. A NULL cell
  // leaves the field absent and the row stays on this path; a cell with a value in another form
  // refuses the row. The expiry date below works the same way.
  if (!cells::null_at(row, kPointsReferenceId) &&
      !(reference_id = cells::id_text(row, kPointsReferenceId)))
    return false;
  if (!cells::null_at(row, kPointsExpiresAt) &&
      !(expires_at = points_date_text(row, kPointsExpiresAt)))
    return false;
  using records::TextCursor;
  // Only the two free texts vary without a fixed bound, so their room is worked out from their
  // length with escaping counted in. A field added to the output below needs its room added here
  // or in kPointsRowRoom.
  TextCursor c(w, kPointsRowRoom +
                      (*reference_type ? TextCursor::escaped_room((*reference_type)->size()) : 0) +
                      (*notes ? TextCursor::escaped_room((*notes)->size()) : 0));
  c.lit("{\"id\":");
  c.quoted_fixed<36>(*id);
  c.lit(",\"tenantId\":");
  c.quoted_fixed<36>(*tenant);
  c.lit(",\"customerId\":");
  c.quoted_fixed<36>(*customer);
  c.lit(",\"entryDate\":");
  // The fixed width of 10 holds because points_date_text returns no text of another length.
  c.quoted_fixed<10>(*entry_date);
  c.lit(",\"points\":");
  cells::write_amount(c, *points);
  c.lit(",\"entryType\":");
  // The type needs no escaping, since the check above let through only the known words. The
  // reference type and the notes can hold any characters and go through escaped instead.
  c.quoted(*type);
  if (*reference_type) {
    c.lit(",\"referenceType\":");
    c.escaped(**reference_type);
  }
  if (reference_id) {
    c.lit(",\"referenceId\":");
    c.quoted_fixed<36>(*reference_id);
  }
  if (expires_at) {
    c.lit(",\"expiresAt\":");
    c.quoted_fixed<10>(*expires_at);
  }
  if (*notes) {
    c.lit(",\"notes\":");
    c.escaped(**notes);
  }
  c.lit(",\"createdBy\":");
  c.quoted_fixed<36>(*created_by);
  c.lit(",\"version\":");
  c.integer(*version);
  c.lit(",\"createdAt\":");
  cells::write_instant(c, *created);
  c.lit(",\"updatedAt\":");
  cells::write_instant(c, *updated);
  c.raw('}');
  c.close();
  return true;
}

// The balance select: on SQLite the scaled sum, an INTEGER when every point
// value can be added that way; one that cannot (a text, or a magnitude of
// 10^11 or more, where a float's ten-thousandths are no longer exact) adds
// 1e300 instead, which makes the sum a REAL. One range test tells both: a
// number within (-10^11, 10^11) passes it, and a text or a blob is greater
// than every number in SQLite's order, so it fails it (as a magnitude does);
// about 1.5 us less for a customer's 40 entries than asking typeof() and
// abs() of each. NULL adds nothing, as before. On PostgreSQL the exact
// NUMERIC sum as text.
const std::string& points_sum_sql(db::BackendKind b) {
  // Points of 12.5 and -2.25 add as 125000 and -22500, giving the integer 102500, which sum_points
  // turns into 10.2500. ROUND yields a REAL in SQLite, so without the CAST the sum would not be an
  // INTEGER and each balance would take the slow path. A customer without rows gets the integer 0
  // from COALESCE. One value adds less than 10^15, and a total beyond 64 bits makes SQLite fail
  // the statement instead of wrapping.
  static const std::string sqlite =
      "SELECT COALESCE(SUM(CASE WHEN points > -100000000000 AND points < 100000000000 THEN "
      "CAST(ROUND(points * 10000) AS INTEGER) WHEN points IS NULL THEN NULL ELSE 1e300 END), 0) "
      "AS scaled FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND "
      "deleted_at IS NULL";
  // The total is cast to text after the adding is done, so its digits arrive without passing
  // through a float.
  static const std::string pg =
      "SELECT CAST(COALESCE(SUM(points), 0) AS TEXT) AS total FROM customer_points_ledger WHERE "
      "tenant_id = $1 AND customer_id = $2 AND deleted_at IS NULL";
  return b == db::BackendKind::Postgres ? pg : sqlite;
}

}  // namespace

// A customer without entries yields "[]". Rows go into the writer as they are read, so a failure
// part-way leaves the opened array in it, and the caller has to discard that text.
void PointsLedgerRepository::write_for_customer(const Uuid& tenant_id, const Uuid& customer_id,
                                                records::TextWriter& w) const {
  static const std::string sql = FV_POINTS_SELECT
      " WHERE tenant_id = $1 AND customer_id = $2 AND deleted_at IS NULL ORDER BY entry_date "
      "DESC, id DESC";
  repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    bool first = true;
    w.raw('[');
    db::for_each_row_view(db_, sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id)},
                          [&](const db::RowView& row) {
                            // The comma goes before a row instead of after it, because a stream
                            // does not tell which row is the last.
                            if (!first) w.raw(',');
                            first = false;
                            if (points_row_text(row, w)) return;
                            // The full row is built only for a row the direct path refused, which
                            // spares the others that cost.
                            records::write_to<PointsLedgerEntryRecord>(w,
                                                                       points_entry_of(row.row()));
                          });
    w.raw(']');
  });
}

// The tenant is part of the condition, so an id belonging to another tenant gives no entry, just
// as an unknown or deleted one does.
std::optional<PointsLedgerEntryRecord> PointsLedgerRepository::find_entry(const Uuid& tenant_id,
                                                                          const Uuid& id) const {
  static const std::string sql =
      FV_POINTS_SELECT " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<CustomerProgramsError>([&]() -> std::optional<PointsLedgerEntryRecord> {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) return std::nullopt;
    return points_entry_of(*row);
  });
}

// Both statements take the same two values in the same order, which lets the fallback reuse them.
Decimal PointsLedgerRepository::sum_points(const Uuid& tenant_id, const Uuid& customer_id) const {
  static const std::string each =
      "SELECT points FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id = $2 AND "
      "deleted_at IS NULL";
  return repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    const db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, customer_id)};
    const auto row = db_.fetch_one(points_sum_sql(b), values);
    if (b == db::BackendKind::Postgres) return points4(db::decimal_column(row, "total"));
    // The storage class of the sum is the signal: INTEGER means that no entry took the 1e300
    // branch. A REAL sum is only a marker, and its amount is thrown away.
    if (const auto& scaled = row.cell(0); scaled.storage == db::Storage::Integer)
      return utils::decimal_from_scaled(scaled.integer);
    // Values are added as they were read and brought to four places once at the end, so rounding
    // of single entries does not pile up in the balance.
    Decimal sum = points4(Decimal{});
    for (const auto& r : db_.fetch_all(each, values)) {
      auto next = Decimal::checked_add(sum, db::decimal_column(r, "points"));
      // This is thrown inside repo_call, so an overflowing balance reaches the caller in the same
      // error type as a database failure.
      if (!next) throw db::Error::custom("points balance out of range");
      sum = next.value();
    }
    return points4(sum);
  });
}

// The date itself counts as due: with as_of 2024-03-31, an entry expiring on 2024-03-31 is
// returned. An entry that an expire movement already refers to is returned too, because the ledger
// does not mark the earn row. The expired_earn links from moves_of show which ones those are.
std::vector<PointsLedgerRepository::DueEarn> PointsLedgerRepository::due_earn(
    const Uuid& tenant_id, const BusinessDate& as_of) const {
  static const std::string sql =
      "SELECT id, customer_id FROM customer_points_ledger WHERE tenant_id = $1 AND entry_type = "
      "'earn' AND expires_at IS NOT NULL AND expires_at <= $2 AND deleted_at IS NULL";
  return repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    std::vector<DueEarn> out;
    for (const auto& row :
         db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::Value::date(as_of)}))
      out.push_back({db::uuid_column(row, "id"), db::uuid_column(row, "customer_id")});
    return out;
  });
}

// Customers should be distinct: an id repeated in two chunks would have its moves listed twice,
// while a repeat within one chunk is harmless to IN. A customer without live entries has no key in
// the result, so look it up with find instead of at.
std::unordered_map<Uuid, std::vector<dcp::points_ledger::LedgerMove>>
PointsLedgerRepository::moves_of(const Uuid& tenant_id, const std::vector<Uuid>& customers) const {
  std::unordered_map<Uuid, std::vector<dcp::points_ledger::LedgerMove>> out;
  repo_call<CustomerProgramsError>([&] {
    const auto b = db_.backend();
    utils::in_id_chunks(customers.size(), [&](std::size_t first, std::size_t count) {
      db::Values values{db::uuid_value(b, tenant_id)};
      for (std::size_t i = first; i < first + count; ++i)
        values.push_back(db::uuid_value(b, customers[i]));
      // The ids are numbered from 2 because $1 is the tenant; three customers take $2, $3 and $4.
      // The statement is built anew for each chunk, as the count can differ.
      const std::string sql =
          "SELECT id, customer_id, entry_type, points, reference_type, reference_id, created_at "
          "FROM customer_points_ledger WHERE tenant_id = $1 AND customer_id IN (" +
          utils::placeholder_list(2, count) +
          ") AND deleted_at IS NULL ORDER BY customer_id, entry_date, created_at, id";
      for (const auto& row : db_.fetch_all(sql, values)) {
        dcp::points_ledger::LedgerMove m;
        m.id = db::uuid_column(row, "id");
        m.type = dcp::points_entry_type_from_stored(row.text("entry_type"));
        m.points = db::decimal_column(row, "points");
        const auto reference = row.optional_text("reference_type");
        // A reference id is kept only when entry type and reference type both match. An expire
        // entry with another reference, or with none, leaves expired_earn unset, and its points
        // still count as a plain move. The adjust case below follows the same rule for
        // returned_expiry.
        if (m.type == dcp::PointsEntryType::Expire && reference == dcp::kExpiredEarnReference)
          m.expired_earn = db::optional_uuid_column(row, "reference_id");
        if (m.type == dcp::PointsEntryType::Adjust && reference == dcp::kReturnedExpiryReference)
          m.returned_expiry = db::optional_uuid_column(row, "reference_id");
        m.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
        // Rows arrive in ledger order within a customer, so appending keeps each list oldest first
        // without a sort.
        out[db::uuid_column(row, "customer_id")].push_back(std::move(m));
      }
    });
  });
  return out;
}

// A failure in a later chunk leaves the earlier chunks' rows in the transaction, so the caller
// must roll it back to undo the whole append.
void PointsLedgerRepository::append(db::Executor& tx,
                                    const std::vector<PointsLedgerEntryRecord>& entries) const {
  repo_call<CustomerProgramsError>([&] {
    const auto b = tx.backend();
    utils::in_row_chunks(entries.size(), [&](std::size_t first, std::size_t rows) {
      const std::string sql =
          "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
          "entry_type, reference_type, reference_id, expires_at, notes, created_by, version, "
          "created_at, updated_at) VALUES " +
          utils::values_rows(rows, kPointsColumns);
      db::Values values;
      values.reserve(rows * kPointsColumns);
      // The pushes follow the INSERT's column list exactly. Two entries give 28 values, the second
      // starting at $15.
      for (std::size_t i = first; i < first + rows; ++i) {
        const auto& e = entries[i];
        values.push_back(db::uuid_value(b, e.id));
        values.push_back(db::uuid_value(b, e.tenant_id));
        values.push_back(db::uuid_value(b, e.customer_id));
        values.push_back(db::Value::date(e.entry_date));
        values.push_back(db::Value::decimal(points4(e.points)));
        values.push_back(db::Value::text(std::string(dcp::text_of(e.entry_type))));
        // Absent optionals still push a typed NULL; skipping one would shift all values after it
        // into the wrong columns.
        values.push_back(e.reference_type ? db::Value::text(*e.reference_type)
                                          : db::Value::null(db::ValueKind::text));
        values.push_back(db::optional_uuid_value(b, e.reference_id));
        values.push_back(e.expires_at ? db::Value::date(*e.expires_at)
                                      : db::Value::null(db::ValueKind::date));
        values.push_back(e.notes ? db::Value::text(*e.notes)
                                 : db::Value::null(db::ValueKind::text));
        values.push_back(db::uuid_value(b, e.created_by));
        // The version of the record passed in is ignored, so new rows start at 0 whatever the
        // caller set.
        values.push_back(db::Value::i64(0));
        values.push_back(db::timestamp_value(b, e.created_at.to_sys_time()));
        values.push_back(db::timestamp_value(b, e.updated_at.to_sys_time()));
      }
      tx.execute(sql, values);
    });
  });
}

}  // namespace ferrovane::persistence::customer_programs
