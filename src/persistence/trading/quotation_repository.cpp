/*
 * Stores quotations with their lines and charges, and reads them back singly, as a list, as a
 * window of a list or as counts per status. Writes run on the caller's transaction and single
 * reads on the handle given, while the two list reads open one read of their own on db_ and the
 * remaining queries run on db_ directly. A header is written before its lines; charges travel
 * separately, through replace_charges and the charge reads. Models become positional value lists
 * that have to match the numbered placeholders of the SQL constants, and rows become models again
 * through the *_from_row functions. Reads of quotations, lines and charges leave out rows whose
 * own deleted_at is set.
 */
#include "persistence/trading/quotation_repository.hpp"

#include <algorithm>
#include <deque>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/trading/trading_rules.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/list_window.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/party_search.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "persistence/trading/unit_entry_columns.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::Timestamp;

// Gives each database call below one error type, TradingError, for its failures. The
// decltype(auto) return hands back exactly what repo_call returns, so the same wrapper serves
// bodies that return a model, a map or nothing.
template <class Body>
decltype(auto) quotation_guarded(Body&& body) {
  return repo_call<TradingError>(std::forward<Body>(body));
}

db::Value quotation_stamp(db::BackendKind b, const Timestamp& t) {
  return db::timestamp_value(b, t.to_sys_time());
}
// The null is bound with the timestamp kind, so the parameter has the same kind whether or not the
// moment is set.
db::Value stamp_or_null(db::BackendKind b, const std::optional<Timestamp>& t) {
  return t ? quotation_stamp(b, *t) : db::Value::null(db::ValueKind::timestamp);
}
db::Value quotation_text_or_null(const std::optional<std::string>& v) {
  return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
}
// Amounts, quantities, prices and rates share this one conversion on the way to the database, so
// stored_amount alone settles their written form. The entered quantity and price of a line are the
// exception: they go through their own helpers.
db::Value quotation_amount(const Decimal& v) {
  return db::Value::decimal(domain::trading::stored_amount(v));
}

Timestamp quotation_timestamp_of(const db::Row& row, std::string_view column) {
  return Timestamp::from_sys_time(row.timestamp(column).utc);
}
std::optional<Timestamp> optional_timestamp_of(const db::Row& row, std::string_view column) {
  auto at = row.optional_timestamp(column);
  if (!at) return std::nullopt;
  return Timestamp::from_sys_time(at->utc);
}
// Turns any db::Error from the read into nullopt, so a null and an unreadable column look the same
// to the caller. It is meant for display text, such as names and charge labels, where one bad
// value must not make the whole quotation unreadable. Ids, amounts and dates are read strictly
// instead.
std::optional<std::string> lenient_text(const db::Row& row, std::string_view column) {
  try {
    return row.optional_text(column);
  } catch (const db::Error&) {
    return std::nullopt;
  }
}

std::string status_text(const Quotation& q) {
  return std::string(domain::trading::quotation_status_text(q.status));
}

// The placeholders run in column order, $1 for id to $23 for updated_at, and the value list in
// insert follows them by position. A new column needs its place in both.
constexpr std::string_view kInsertHeaderSql =
    "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, status, quote_date, "
    "valid_until, subtotal, tax_amount, discount_amount, total_amount, terms, notes, "
    "customer_notes, converted_to_so_id, created_by, sent_at, accepted_at, rejected_at, version, "
    "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
    "$12, $13, $14, $15, $16, $17, $18, $19, $20, $21, $22, $23)";

// $22 is the version expected in the table and $19 the one to store, which makes the statement
// change nothing once another writer has moved the version. created_by and created_at are not in
// the SET list and keep their first values. deleted_at is, so a soft delete can be saved through
// this statement too.
constexpr std::string_view kUpdateHeaderSql =
    "UPDATE quotations SET quote_number = $3, customer_id = $4, status = $5, quote_date = $6, "
    "valid_until = $7, subtotal = $8, tax_amount = $9, discount_amount = $10, total_amount = $11, "
    "terms = $12, notes = $13, customer_notes = $14, converted_to_so_id = $15, sent_at = $16, "
    "accepted_at = $17, rejected_at = $18, version = $19, deleted_at = $20, updated_at = $21 "
    "WHERE tenant_id = $1 AND id = $2 AND version = $22";

// The version is the literal 0, so whatever version the model of a new line holds is not stored.
// The two entered columns stand last, as $13 and $14, after the timestamps.
constexpr std::string_view kInsertItemSql =
    "INSERT INTO quotation_items (id, tenant_id, quotation_id, product_id, unit_id, "
    "stock_quantity, unit_price, tax_rate, discount_rate, line_total, version, created_at, "
    "updated_at, entered_quantity, entered_price) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, "
    "$10, 0, $11, $12, $13, $14)";

// Clearing deleted_at lets a line that was removed earlier come back under its old id. The version
// is counted up from the stored row, not taken from the model, and quotation_id and created_at
// stay as they were. Mind the numbering: $10 is updated_at at the end of the SET list, while $11
// and $12 are the entered values before it.
constexpr std::string_view kUpdateItemSql =
    "UPDATE quotation_items SET product_id = $3, unit_id = $4, stock_quantity = $5, unit_price = "
    "$6, tax_rate = $7, discount_rate = $8, line_total = $9, entered_quantity = $11, "
    "entered_price = $12, version = version + 1, deleted_at = NULL, updated_at = $10 WHERE "
    "tenant_id = $1 AND id = $2";

constexpr std::string_view kQuotationItemsSql =
    "SELECT * FROM quotation_items WHERE tenant_id = $1 AND quotation_id = $2 AND deleted_at IS "
    "NULL ORDER BY created_at, id";

// Ordered by created_at and then id, as in the two bulk charge reads, so the charges of a
// quotation come in the same order whichever read fetched them.
constexpr std::string_view kChargesSql =
    "SELECT * FROM quotation_charges WHERE tenant_id = $1 AND quotation_id = $2 AND deleted_at IS "
    "NULL ORDER BY created_at, id";

// Lines and charges of every live quotation of a tenant: joined to their live
// header, so the statement stays the same whatever the number of quotations.
// The live lines of the live quotations in the list's order (the headers'
// index, then each quotation's lines by its own), stepped without a sort: the
// CROSS JOIN keeps SQLite's loops in that order (left alone, it read the
// lines by tenant and sorted all of them).
constexpr std::string_view kListedItemsSql =
    "SELECT qi.* FROM quotations q CROSS JOIN quotation_items qi ON qi.tenant_id = q.tenant_id "
    "AND "
    "qi.quotation_id = q.id WHERE q.tenant_id = $1 AND q.deleted_at IS NULL AND qi.deleted_at "
    "IS NULL ORDER BY q.updated_at DESC, q.id DESC, qi.created_at, qi.id";

// Sorted by quotation id and not in the list's order, because charges_of_all collects the rows in
// a map, where only the order within one quotation matters. The join leaves out live charges whose
// quotation has been soft-deleted.
constexpr std::string_view kAllChargesSql =
    "SELECT qc.* FROM quotation_charges qc JOIN quotations q ON q.tenant_id = qc.tenant_id AND "
    "q.id = qc.quotation_id WHERE qc.tenant_id = $1 AND qc.deleted_at IS NULL AND q.deleted_at "
    "IS NULL ORDER BY qc.quotation_id, qc.created_at, qc.id";

// Builds the values for either kUpdateItemSql or kInsertItemSql. The two statements number their
// placeholders differently, so for_update has to agree with the SQL the list is bound to.
db::Values item_values(db::BackendKind b, const QuotationItem& l, bool for_update) {
  if (for_update) {
    // Twelve values for $1 to $12, tenant first and id second. The line's quotation_id and
    // created_at are absent because the update leaves them alone.
    return {db::uuid_value(b, l.tenant_id),     db::uuid_value(b, l.id),
            db::uuid_value(b, l.product_id),    db::optional_uuid_value(b, l.unit_id),
            quotation_amount(l.stock_quantity), quotation_amount(l.unit_price),
            quotation_amount(l.tax_rate),       quotation_amount(l.discount_rate),
            quotation_amount(l.line_total),     quotation_stamp(b, l.updated_at),
            entered_quantity_value(l.entered),  entered_price_value(l.entered)};
  }
  // Fourteen values for $1 to $14, id first and tenant second, the reverse of the update. The
  // quotation id comes from the line itself, so a caller has to set it on each line before saving.
  return {db::uuid_value(b, l.id),
          db::uuid_value(b, l.tenant_id),
          db::uuid_value(b, l.quotation_id),
          db::uuid_value(b, l.product_id),
          db::optional_uuid_value(b, l.unit_id),
          quotation_amount(l.stock_quantity),
          quotation_amount(l.unit_price),
          quotation_amount(l.tax_rate),
          quotation_amount(l.discount_rate),
          quotation_amount(l.line_total),
          quotation_stamp(b, l.created_at),
          quotation_stamp(b, l.updated_at),
          entered_quantity_value(l.entered),
          entered_price_value(l.entered)};
}

// The header with its creator's and customer's names.
std::string header_select(db::BackendKind b) {
  // LEFT JOINs throughout, so a quotation whose creator or customer row is not found is still
  // returned, with a null name. The text ends before any WHERE; callers append their own
  // conditions and order.
  std::string sql = "SELECT q.*, c.name AS customer_name, ";
  // On SQLite the creator's name may be held in users or in user_profile_cache, and the first one
  // that is not null is taken. Both branches give the result the alias creator_name, which
  // loaded_from_row reads.
  if (b == db::BackendKind::Sqlite) {
    sql +=
        "COALESCE(creator.full_name, upc.full_name) AS creator_name FROM quotations q LEFT JOIN "
        "users creator ON creator.id = q.created_by AND creator.tenant_id = q.tenant_id LEFT JOIN "
        "user_profile_cache upc ON upc.user_id = q.created_by AND upc.tenant_id = q.tenant_id";
  } else {
    sql +=
        "creator.full_name AS creator_name FROM quotations q LEFT JOIN users creator ON "
        "creator.id = q.created_by AND creator.tenant_id = q.tenant_id";
  }
  return sql + " LEFT JOIN customers c ON c.tenant_id = q.tenant_id AND c.id = q.customer_id";
}

// "$first, ..., $(first + count - 1)".
std::string quotation_placeholders(std::size_t first, std::size_t count) {
  std::string out;
  // For first 2 and count 3 this gives "$2, $3, $4", leaving $1 for the tenant. A count of 0 gives
  // an empty string, so callers check for an empty list before building an IN clause with it.
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

// The lines start empty and are filled in by the caller. The initialiser is positional, creator
// before customer: both are optional texts, so swapping these fields in the struct would still
// compile and exchange the names.
LoadedQuotation loaded_from_row(const db::Row& row) {
  return {quotation_from_row(row),
          {},
          lenient_text(row, "creator_name"),
          lenient_text(row, "customer_name")};
}

}  // namespace

// Expects every column of quotations, so a statement that feeds it selects * or q.*. The joined
// names are not part of this model; loaded_from_row adds them.
Quotation quotation_from_row(const db::Row& row) {
  Quotation q;
  q.id = db::uuid_column(row, "id");
  q.tenant_id = db::uuid_column(row, "tenant_id");
  q.customer_id = db::uuid_column(row, "customer_id");
  q.created_by = db::uuid_column(row, "created_by");
  q.converted_to_so_id = db::optional_uuid_column(row, "converted_to_so_id");
  q.quote_number = row.optional_text("quote_number");
  q.status = domain::trading::quotation_status_from_text(row.text("status"));
  q.quote_date = BusinessDate(row.date("quote_date"));
  q.valid_until = BusinessDate(row.date("valid_until"));
  q.terms = row.optional_text("terms");
  q.notes = row.optional_text("notes");
  q.customer_notes = row.optional_text("customer_notes");
  q.version = row.i64("version");
  q.subtotal = db::decimal_column(row, "subtotal");
  q.tax_amount = db::decimal_column(row, "tax_amount");
  q.discount_amount = db::decimal_column(row, "discount_amount");
  q.total_amount = db::decimal_column(row, "total_amount");
  q.sent_at = optional_timestamp_of(row, "sent_at");
  q.accepted_at = optional_timestamp_of(row, "accepted_at");
  q.rejected_at = optional_timestamp_of(row, "rejected_at");
  q.deleted_at = optional_timestamp_of(row, "deleted_at");
  q.created_at = quotation_timestamp_of(row, "created_at");
  q.updated_at = quotation_timestamp_of(row, "updated_at");
  return q;
}

// deleted_at is not read, since the line reads here already select live rows alone. The quantity
// and price as entered come back through entered_of, the counterpart of the two entered values
// bound in item_values.
QuotationItem quotation_item_from_row(const db::Row& row) {
  QuotationItem l;
  l.id = db::uuid_column(row, "id");
  l.tenant_id = db::uuid_column(row, "tenant_id");
  l.quotation_id = db::uuid_column(row, "quotation_id");
  l.product_id = db::uuid_column(row, "product_id");
  l.unit_id = db::optional_uuid_column(row, "unit_id");
  l.stock_quantity = db::decimal_column(row, "stock_quantity");
  l.unit_price = db::decimal_column(row, "unit_price");
  l.tax_rate = db::decimal_column(row, "tax_rate");
  l.discount_rate = db::decimal_column(row, "discount_rate");
  l.line_total = db::decimal_column(row, "line_total");
  l.entered = entered_of(row);
  l.version = row.i64("version");
  l.created_at = quotation_timestamp_of(row, "created_at");
  l.updated_at = quotation_timestamp_of(row, "updated_at");
  return l;
}

QuotationCharge quotation_charge_from_row(const db::Row& row) {
  QuotationCharge c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.quotation_id = db::uuid_column(row, "quotation_id");
  c.charge_kind = charge_kind_of(row.text("charge_kind"));
  c.billed_to_company = billed_to_company_of(row.text("billed_to"));
  c.label = lenient_text(row, "label");
  c.amount = db::decimal_column(row, "amount");
  // The flag is read as an integer first, where anything but 0 means true, and as a boolean if
  // that read fails. This covers a database that keeps flags as numbers, as SQLite does, and one
  // with a real boolean type. An error from the second read is passed on.
  try {
    c.taxable = row.i64("taxable") != 0;
  } catch (const db::Error&) {
    c.taxable = row.boolean("taxable");
  }
  c.version = row.i64("version");
  c.created_at = quotation_timestamp_of(row, "created_at");
  c.updated_at = quotation_timestamp_of(row, "updated_at");
  return c;
}

// Writes the header and then its lines on the same transaction. The number stored is the one drawn
// here; q.quote_number is not looked at, and q is const, so a caller that needs the number has to
// read the quotation again.
void QuotationRepository::insert(db::Executor& tx, const Quotation& q,
                                 const std::vector<QuotationItem>& items) const {
  quotation_guarded([&] {
    const auto b = tx.backend();
    // Drawn on tx and not on db_, so taking the number and using it belong to the same
    // transaction.
    const std::string number = utils::next_document_number(tx, q.tenant_id, "quotation", clock_);
    tx.execute(kInsertHeaderSql, {db::uuid_value(b, q.id),
                                  db::uuid_value(b, q.tenant_id),
                                  db::Value::text(number),
                                  db::uuid_value(b, q.customer_id),
                                  db::Value::text(status_text(q)),
                                  db::Value::date(q.quote_date),
                                  db::Value::date(q.valid_until),
                                  quotation_amount(q.subtotal),
                                  quotation_amount(q.tax_amount),
                                  quotation_amount(q.discount_amount),
                                  quotation_amount(q.total_amount),
                                  quotation_text_or_null(q.terms),
                                  quotation_text_or_null(q.notes),
                                  quotation_text_or_null(q.customer_notes),
                                  db::optional_uuid_value(b, q.converted_to_so_id),
                                  db::uuid_value(b, q.created_by),
                                  stamp_or_null(b, q.sent_at),
                                  stamp_or_null(b, q.accepted_at),
                                  stamp_or_null(b, q.rejected_at),
                                  db::Value::i64(q.version),
                                  stamp_or_null(b, q.deleted_at),
                                  quotation_stamp(b, q.created_at),
                                  quotation_stamp(b, q.updated_at)});
    for (const auto& item : items) tx.execute(kInsertItemSql, item_values(b, item, false));
  });
}

// Writes the four totals and nothing else. Version and updated_at stay as stored, so a writer that
// read the quotation earlier can still save over its version, and the quotation keeps its place in
// the list, which is ordered by updated_at.
void QuotationRepository::store_amounts(db::Executor& tx, const Quotation& q) const {
  quotation_guarded([&] {
    const auto b = tx.backend();
    tx.execute(
        "UPDATE quotations SET subtotal = $3, tax_amount = $4, discount_amount = $5, "
        "total_amount = $6 WHERE tenant_id = $1 AND id = $2",
        {db::uuid_value(b, q.tenant_id), db::uuid_value(b, q.id), quotation_amount(q.subtotal),
         quotation_amount(q.tax_amount), quotation_amount(q.discount_amount),
         quotation_amount(q.total_amount)});
  });
}

// Saves the header under a version check, then the lines if any are given. The caller raises
// q.version before calling: to change a quotation stored at version 4 it passes 5, the statement
// looks for 4 and stores 5. If someone else has already stored 5, no row matches and the save
// fails.
void QuotationRepository::update(db::Executor& tx, const Quotation& q,
                                 const std::vector<QuotationItem>* items) const {
  quotation_guarded([&] {
    const auto b = tx.backend();
    const auto changed =
        tx.execute(kUpdateHeaderSql, {db::uuid_value(b, q.tenant_id),
                                      db::uuid_value(b, q.id),
                                      quotation_text_or_null(q.quote_number),
                                      db::uuid_value(b, q.customer_id),
                                      db::Value::text(status_text(q)),
                                      db::Value::date(q.quote_date),
                                      db::Value::date(q.valid_until),
                                      quotation_amount(q.subtotal),
                                      quotation_amount(q.tax_amount),
                                      quotation_amount(q.discount_amount),
                                      quotation_amount(q.total_amount),
                                      quotation_text_or_null(q.terms),
                                      quotation_text_or_null(q.notes),
                                      quotation_text_or_null(q.customer_notes),
                                      db::optional_uuid_value(b, q.converted_to_so_id),
                                      stamp_or_null(b, q.sent_at),
                                      stamp_or_null(b, q.accepted_at),
                                      stamp_or_null(b, q.rejected_at),
                                      db::Value::i64(q.version),
                                      stamp_or_null(b, q.deleted_at),
                                      quotation_stamp(b, q.updated_at),
                                      db::Value::i64(q.version - 1)});
    // This comes before the lines are touched, so a lost race ends the save with the stored lines
    // unchanged by it. An id that does not exist in the tenant also changes no row and gets the
    // same message.
    expect_changed<TradingError>(
        changed,
        "Quotation " + q.id.to_string() + " was modified by another user; please reload and retry");
    // A null pointer means the lines are not part of this save, as for a change of the header
    // alone. A pointer to an empty vector is different: it goes on to the reconcile step, with no
    // lines to keep.
    if (items == nullptr) return;
    utils::reconcile_children<QuotationItem>(
        tx, q.tenant_id, q.id, *items, q.updated_at, utils::child_tables::kQuotationItems,
        [](const QuotationItem& l) { return l.id; },
        [](const QuotationItem& l, db::BackendKind be) {
          return db::Statement{std::string(kUpdateItemSql), item_values(be, l, true), be};
        },
        [](const QuotationItem& l, db::BackendKind be) {
          return db::Statement{std::string(kInsertItemSql), item_values(be, l, false), be};
        });
  });
}

// Brings the stored charges in step with the given ones by id. The header is not written, so its
// version does not move and its totals stay as they are; a caller that changes amounts saves those
// separately.
void QuotationRepository::replace_charges(db::Executor& tx, const Uuid& tenant_id,
                                          const Uuid& quotation_id,
                                          const std::vector<QuotationCharge>& charges) const {
  quotation_guarded([&] {
    const Timestamp now = clock_.now();
    // The pair of texts has to stay in step with billed_to_company_of, which reads the column back
    // in quotation_charge_from_row.
    const auto billed = [](const QuotationCharge& c) {
      return db::Value::text(c.billed_to_company ? "company" : "customer");
    };
    const auto kind = [](const QuotationCharge& c) {
      return db::Value::text(std::string(domain::shared::to_text(c.charge_kind)));
    };
    utils::reconcile_children<QuotationCharge>(
        tx, tenant_id, quotation_id, charges, now, utils::child_tables::kQuotationCharges,
        [](const QuotationCharge& c) { return c.id; },
        [&](const QuotationCharge& c, db::BackendKind be) {
          // As with the lines, deleted_at is cleared so that a removed charge can return under its
          // id, and the version counts up from the stored row. Tenant and quotation come from the
          // arguments here, not from the charge.
          return db::Statement{
              "UPDATE quotation_charges SET charge_kind = $3, label = $4, amount = $5, taxable = "
              "$6, billed_to = $7, version = version + 1, deleted_at = NULL, updated_at = $8 "
              "WHERE tenant_id = $1 AND id = $2",
              {db::uuid_value(be, tenant_id), db::uuid_value(be, c.id), kind(c),
               quotation_text_or_null(c.label), quotation_amount(c.amount),
               db::Value::boolean(c.taxable), billed(c), quotation_stamp(be, c.updated_at)},
              be};
        },
        [&](const QuotationCharge& c, db::BackendKind be) {
          return db::Statement{
              "INSERT INTO quotation_charges (id, tenant_id, quotation_id, charge_kind, label, "
              "amount, taxable, billed_to, version, created_at, updated_at) VALUES ($1, $2, $3, "
              "$4, $5, $6, $7, $8, 0, $9, $10)",
              {db::uuid_value(be, c.id), db::uuid_value(be, tenant_id),
               db::uuid_value(be, quotation_id), kind(c), quotation_text_or_null(c.label),
               quotation_amount(c.amount), db::Value::boolean(c.taxable), billed(c),
               quotation_stamp(be, c.created_at), quotation_stamp(be, c.updated_at)},
              be};
        });
  });
}

// Reads the header and then its live lines; charges are left to load_charges. Because it runs on
// the handle given, a caller inside a transaction sees what it has just written there.
LoadedQuotation QuotationRepository::find(db::Executor& on, const Uuid& tenant_id,
                                          const Uuid& quotation_id) const {
  return quotation_guarded([&] {
    const auto b = on.backend();
    // Shared by both statements, which number the tenant $1 and the quotation $2.
    const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, quotation_id)};
    const auto header = on.fetch_optional(
        header_select(b) + " WHERE q.tenant_id = $1 AND q.id = $2 AND q.deleted_at IS NULL", keys);
    // A quotation that does not exist, one that is soft-deleted and one of another tenant all end
    // here, with nothing to tell them apart.
    if (!header) throw TradingError(TradingError::Variant::QuotationNotFound);
    LoadedQuotation loaded = loaded_from_row(*header);
    for (const auto& row : on.fetch_all(kQuotationItemsSql, keys)) {
      loaded.items.push_back(quotation_item_from_row(row));
    }
    return loaded;
  });
}

// An unknown quotation gives an empty vector here, not QuotationNotFound, since the header is
// never consulted.
std::vector<QuotationCharge> QuotationRepository::load_charges(db::Executor& on,
                                                               const Uuid& tenant_id,
                                                               const Uuid& quotation_id) const {
  return quotation_guarded([&] {
    const auto b = on.backend();
    std::vector<QuotationCharge> out;
    for (const auto& row : on.fetch_all(
             kChargesSql, {db::uuid_value(b, tenant_id), db::uuid_value(b, quotation_id)})) {
      out.push_back(quotation_charge_from_row(row));
    }
    return out;
  });
}

void QuotationRepository::each_listed(
    const Uuid& tenant_id, const QuotationListQuery& query,
    const std::function<void(std::size_t)>& count,
    const std::function<void(const LoadedQuotation&, db::Executor& read)>& sink) const {
  // A real window goes to each_in_window, which also applies the customer, status, expiry and
  // search conditions. The path below lists every live quotation of the tenant.
  if (!query.window.whole()) {
    each_in_window(tenant_id, query, count, sink);
    return;
  }
  quotation_guarded([&] {
    // Headers and lines are read by two statements that are merged by position, so both belong to
    // one read. If a quotation's updated_at moved between them, its lines would turn up at another
    // place than its header.
    auto read = db::begin_read(db_);
    const auto b = read.backend();
    const db::Values keys{db::uuid_value(b, tenant_id)};
    // A deque: the headers of a long list are never moved to a larger block
    // (a vector's growth held the old block and the new one at once), and
    // each goes as it is handed over.
    std::deque<LoadedQuotation> headers;
    db::for_each_row(read,
                     header_select(b) +
                         " WHERE q.tenant_id = $1 AND q.deleted_at IS NULL ORDER BY "
                         "q.updated_at DESC, q.id DESC",
                     keys, [&](const db::Row& row) { headers.push_back(loaded_from_row(row)); });
    // Told before the first quotation is handed over, so the receiver knows how many will follow.
    // The function may be empty.
    if (count) count(headers.size());
    // Hands over every header before the one `id` names (or all of them).
    const auto hand_over_until = [&](const Uuid* id) {
      // Merges the two ordered reads. With headers A, B, C and lines a1, a2, c1: a1 and a2 join A
      // at the front; c1 hands over A and then B, which has no lines, and joins C; the last call,
      // with null, hands over C. This depends on kListedItemsSql sorting by q.updated_at DESC,
      // q.id DESC exactly as the headers do. A header is popped right after its sink call, so the
      // sink must not keep the reference.
      while (!headers.empty() && (id == nullptr || headers.front().quotation.id != *id)) {
        sink(headers.front(), read);
        headers.pop_front();
      }
    };
    if (!headers.empty()) {
      db::for_each_row(read, kListedItemsSql, keys, [&](const db::Row& row) {
        auto item = quotation_item_from_row(row);
        hand_over_until(&item.quotation_id);
        // An id found in no remaining header would have emptied the deque in the call above, and
        // front() may not be used on an empty deque.
        if (!headers.empty()) headers.front().items.push_back(std::move(item));
      });
    }
    // The last quotation with lines, and those after it without any, are still waiting, since no
    // further line comes to push them out.
    hand_over_until(nullptr);
    read.commit();
  });
}

// Reads one window of the filtered list. Unlike each_listed, it holds the whole window in memory
// and attaches every line before the first quotation is handed over.
void QuotationRepository::each_in_window(
    const Uuid& tenant_id, const QuotationListQuery& query,
    const std::function<void(std::size_t)>& count,
    const std::function<void(const LoadedQuotation&, db::Executor& read)>& sink) const {
  quotation_guarded([&] {
    auto read = db::begin_read(db_);
    const auto b = read.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string sql = header_select(b) + " WHERE q.tenant_id = $1 AND q.deleted_at IS NULL";
    // The value is added before its number is written, so the list's size is the placeholder's
    // number. The tenant is $1; with a customer and a status given, they become $2 and $3, and
    // with a status alone it is $2. The search and the window work on the same list and have to
    // come in the order their text is appended.
    const auto bind = [&](std::string_view condition, db::Value value) {
      values.push_back(std::move(value));
      sql += std::string(condition) + "$" + std::to_string(values.size());
    };
    if (query.customer_id) bind(" AND q.customer_id = ", db::uuid_value(b, *query.customer_id));
    if (query.status) {
      bind(" AND q.status = ",
           db::Value::text(std::string(domain::trading::quotation_status_text(*query.status))));
    }
    // Both ends of the range count, so a quotation valid until the given day itself is included.
    // The condition adds to a chosen status and does not replace it: draft together with
    // expiring_on asks for two statuses at once and finds nothing. counts uses the same range, so
    // the two have to change together.
    if (query.expiring_on) {
      bind(" AND q.status = ", db::Value::text("sent"));
      bind(" AND q.valid_until >= ", db::Value::date(*query.expiring_on));
      bind(" AND q.valid_until <= ",
           db::Value::date(query.expiring_on->add_days(domain::trading::kExpiringSoonDays)));
    }
    if (query.search) {
      sql += search_condition(*query.search, {"q.quote_number", "c.name", "q.notes", "q.terms"},
                              values);
    }
    sql += " ORDER BY q.updated_at DESC, q.id DESC" + db::window_clause(query.window, values);
    std::vector<LoadedQuotation> headers;
    db::for_each_row(read, sql, values,
                     [&](const db::Row& row) { headers.push_back(loaded_from_row(row)); });
    // The number of headers this statement returned, so it is taken after the window has been
    // applied.
    if (count) count(headers.size());
    // Without headers the IN list below would be empty, so the line query is skipped.
    if (!headers.empty()) {
      db::Values keys{db::uuid_value(b, tenant_id)};
      // The lines arrive sorted by quotation id, not in the list's order, so each finds its header
      // by position through this map. The vector is complete by now, so the positions stay valid
      // while lines are added.
      std::unordered_map<Uuid, std::size_t> at;
      for (std::size_t i = 0; i < headers.size(); ++i) {
        at.emplace(headers[i].quotation.id, i);
        keys.push_back(db::uuid_value(b, headers[i].quotation.id));
      }
      db::for_each_row(read,
                       // Each window's quotation, then its lines along their
                       // index by quotation (left to itself, the planner
                       // read every line of the tenant: 1.6 s at 200,000).
                       "SELECT qi.* FROM quotations q CROSS JOIN quotation_items qi ON "
                       "qi.tenant_id = q.tenant_id AND qi.quotation_id = q.id WHERE q.tenant_id "
                       "= $1 AND q.id IN (" +
                           quotation_placeholders(2, headers.size()) +
                           ") AND qi.deleted_at IS NULL ORDER BY qi.quotation_id, qi.created_at, "
                           "qi.id",
                       keys, [&](const db::Row& row) {
                         auto item = quotation_item_from_row(row);
                         if (const auto found = at.find(item.quotation_id); found != at.end()) {
                           headers[found->second].items.push_back(std::move(item));
                         }
                       });
    }
    for (const auto& header : headers) sink(header, read);
    read.commit();
  });
}

// A quotation without charges has no entry in the map, so a caller looks ids up and treats a
// missing one as no charges.
std::unordered_map<Uuid, std::vector<QuotationCharge>> QuotationRepository::charges_of_all(
    const Uuid& tenant_id) const {
  return quotation_guarded([&] {
    const auto b = db_.backend();
    std::unordered_map<Uuid, std::vector<QuotationCharge>> out;
    for (const auto& row : db_.fetch_all(kAllChargesSql, {db::uuid_value(b, tenant_id)})) {
      auto charge = quotation_charge_from_row(row);
      // The key is read before push_back moves the charge's contents; std::move by itself only
      // casts.
      out[charge.quotation_id].push_back(std::move(charge));
    }
    return out;
  });
}

// Binds one value per id after the tenant, so ids start at $2. An empty list returns before any
// query is made. Ids without live charges have no entry in the result.
std::unordered_map<Uuid, std::vector<QuotationCharge>> QuotationRepository::charges_of(
    const Uuid& tenant_id, const std::vector<Uuid>& quotation_ids) const {
  std::unordered_map<Uuid, std::vector<QuotationCharge>> out;
  if (quotation_ids.empty()) return out;
  return quotation_guarded([&] {
    const auto b = db_.backend();
    db::Values keys{db::uuid_value(b, tenant_id)};
    for (const auto& id : quotation_ids) keys.push_back(db::uuid_value(b, id));
    for (const auto& row :
         db_.fetch_all("SELECT qc.* FROM quotation_charges qc WHERE qc.tenant_id = $1 AND "
                       "qc.deleted_at IS NULL AND qc.quotation_id IN (" +
                           quotation_placeholders(2, quotation_ids.size()) +
                           ") ORDER BY qc.quotation_id, qc.created_at, qc.id",
                       keys)) {
      auto charge = quotation_charge_from_row(row);
      out[charge.quotation_id].push_back(std::move(charge));
    }
    return out;
  });
}

QuotationCounts QuotationRepository::counts(const Uuid& tenant_id,
                                            const std::optional<BusinessDate>& expiring_on) const {
  return quotation_guarded([&] {
    const auto b = db_.backend();
    QuotationCounts out;
    for (const auto& row :
         db_.fetch_all("SELECT status, COUNT(*) AS count FROM quotations WHERE tenant_id = $1 AND "
                       "deleted_at IS NULL GROUP BY status",
                       {db::uuid_value(b, tenant_id)})) {
      // Rows are grouped by the stored text but added up by parsed status, so two texts that parse
      // to the same status would be summed. The count is held at 0 or above before the cast, since
      // a negative number would become a huge unsigned one.
      out.by_status[domain::trading::quotation_status_from_text(row.text("status"))] +=
          static_cast<std::uint64_t>(std::max<std::int64_t>(row.i64("count"), 0));
    }
    // Without a date this second query is skipped and expiring keeps its initial value.
    if (expiring_on) {
      const auto row = db_.fetch_optional(
          "SELECT COUNT(*) AS count FROM quotations WHERE tenant_id = $1 AND deleted_at IS NULL "
          "AND status = 'sent' AND valid_until >= $2 AND valid_until <= $3",
          {db::uuid_value(b, tenant_id), db::Value::date(*expiring_on),
           db::Value::date(expiring_on->add_days(domain::trading::kExpiringSoonDays))});
      if (row)
        out.expiring = static_cast<std::uint64_t>(std::max<std::int64_t>(row->i64("count"), 0));
    }
    return out;
  });
}

// Picks a location by rank: the user's default first, then the tenant's, then the oldest live one.
// The defaults only rank live locations, so one that is deleted or belongs elsewhere simply
// matches nothing. With A oldest, then B, and the user's default C deleted, a tenant default of B
// gives B; with no tenant default the answer is A.
Uuid QuotationRepository::conversion_location(const Uuid& tenant_id, const Uuid& user_id) const {
  const auto row = quotation_guarded([&] {
    const auto b = db_.backend();
    // On SQLite the user's default may come from users or from user_profile_cache, as with the
    // creator's name in header_select. If neither has one the result is null, the comparison is
    // not true, and the CASE moves on to the next rank.
    const std::string user_default =
        b == db::BackendKind::Sqlite
            ? "COALESCE((SELECT u.default_location_id FROM users u WHERE u.tenant_id = $1 AND u.id "
              "= $2), (SELECT upc.default_location_id FROM user_profile_cache upc WHERE "
              "upc.tenant_id = $1 AND upc.user_id = $2 LIMIT 1))"
            : "(SELECT u.default_location_id FROM users u WHERE u.tenant_id = $1 AND u.id = $2)";
    const std::string tenant_default =
        b == db::BackendKind::Sqlite
            ? "(SELECT json_extract(t.settings, '$.defaultLocationId') FROM tenants t WHERE t.id "
              "= $1)"
            : "(SELECT t.settings->>'defaultLocationId' FROM tenants t WHERE t.id = $1)";
    // The tenant's default is text taken out of a JSON setting, so on PostgreSQL the ids are
    // compared as text. A setting that is not a valid uuid then fails to match instead of failing
    // the query in a cast.
    const std::string id_text = b == db::BackendKind::Sqlite ? "l.id" : "l.id::text";
    return db_.fetch_optional(
        "SELECT l.id FROM locations l WHERE l.tenant_id = $1 AND l.deleted_at IS NULL ORDER BY "
        "CASE WHEN " +
            id_text + " = " +
            (b == db::BackendKind::Sqlite ? user_default : user_default + "::text") +
            " THEN 0 WHEN " + id_text + " = " + tenant_default +
            " THEN 1 ELSE 2 END, l.created_at, l.id LIMIT 1",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, user_id)});
  });
  // Reached when the tenant has no live location at all, since any live one would have been
  // returned with rank 2 at worst.
  if (!row) throw TradingError(TradingError::Variant::Repository, "No active location found");
  return quotation_guarded([&] { return db::uuid_column(*row, "id"); });
}

}  // namespace ferrovane::persistence::trading
