/*
 * Stores equity transactions, guards their changes and streams a tenant's list as JSON text. The
 * stream has two routes per row: a fast one that copies the cells straight into the writer, and a
 * fallback that builds an EquityTransaction and writes its record; both have to give the same text
 * and the same postings. Changes to a stored row check its status first and then update under the
 * expected version, so a stale caller changes no row. Posting draws a document number when the row
 * has none. Two further queries tell whether transactions still keep a holder or a share class.
 */
#include "persistence/governance/equity_transaction_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/governance/rules.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/governance/governance_values.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/cell_text.hpp"
#include "persistence/utils/column_reads.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/rows_keeping.hpp"
#include "records/governance/equity_records.hpp"

namespace ferrovane::persistence::governance {

namespace {

using domain::errors::DomainError;
using domain::errors::GovernanceError;
using domain::governance::EquityTransaction;
using domain::governance::EquityTransactionStatus;
using domain::shared::Uuid;
namespace rules = domain::governance::equity_transaction;
namespace lifecycle = domain::shared::lifecycle;

void equity_transaction_rules(const EquityTransaction& t) {
  try {
    rules::validate(t);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
}

// The date as stored: "%Y-%m-%d", zero-padded.
std::string equity_transaction_date(const std::string& text) {
  // Parsing and printing again gives one text form per day, which matters because the lists sort
  // on tx_date and the cell route accepts only a ten-character date.
  const auto parsed = domain::shared::BusinessDate::parse(text);
  if (!parsed)
    throw GovernanceError(GovernanceError::Variant::Validation,
                          "EquityTransaction.tx_date: " + std::string(parsed.error()));
  return parsed.value().to_text();
}

GovernanceError equity_transaction_not_draft(std::string_view what) {
  return GovernanceError(GovernanceError::Variant::Validation,
                         "only draft equity transactions can be " + std::string(what));
}

std::string equity_text(std::string_view word) {
  return std::string(word);
}

// The positions of the list's columns, found on its first row.
struct EquityTransactionColumns {
  // Positions are looked up by name once per result and then reused, since each row of a result
  // has the same columns. A new column needs a field, a line here and its place in
  // equity_row_from_cells.
  explicit EquityTransactionColumns(const db::Row& row) {
    auto at = [&](std::string_view column) { return utils::position_of(row, column); };
    id = at("id");
    tx_number = at("tx_number");
    tx_type = at("tx_type");
    tx_date = at("tx_date");
    share_class_id = at("share_class_id");
    from_holder_id = at("from_holder_id");
    to_holder_id = at("to_holder_id");
    shares = at("shares");
    notes = at("notes");
    status = at("status");
    created_by = at("created_by");
    version = at("version");
    created_at = at("created_at");
    updated_at = at("updated_at");
  }
  std::size_t id, tx_number, tx_type, tx_date, share_class_id, from_holder_id, to_holder_id, shares,
      notes, status, created_by, version, created_at, updated_at;
};

bool known_word(std::string_view word, std::initializer_list<std::string_view> words) {
  for (auto w : words)
    if (word == w) return true;
  return false;
}

// What one row's text takes besides its notes and number: the keys, five
// ids, the words, the date, the shares, the version and two instants.
constexpr std::size_t kEquityRowRoom = 640 + utils::cells::kAmountRoom;

// One row: its posting (when posted) and, with `w`, its record's text, both
// from the cells; false, having written nothing, for a row in another form.
bool equity_row_from_cells(
    const db::RowView& row, const EquityTransactionColumns& col, records::TextWriter* w,
    const std::function<void(const domain::governance::EquityPosting&)>& posted) {
  using namespace std::string_view_literals;
  namespace cells = utils::cells;
  // These seven cells are required whether or not text is wanted. An empty reader result leaves
  // the row to the fallback; it is not an error here.
  const auto id = cells::id_text(row, col.id);
  const auto class_id = cells::id_text(row, col.share_class_id);
  const auto created_by = cells::id_text(row, col.created_by);
  const auto type = row.sqlite_text(col.tx_type);
  const auto status = row.sqlite_text(col.status);
  const auto date = row.sqlite_text(col.tx_date);
  const auto shares = cells::stored_amount(row, col.shares);
  if (!id || !class_id || !created_by || !type || !status || !date || !shares) return false;
  // The words are later written by quoted and the date by quoted_fixed<10>, not by escaped, so
  // their content and length are pinned down here first. The match is exact: "Posted" with a
  // capital goes to the fallback.
  if (!known_word(*type, {"issue"sv, "transfer"sv, "buyback"sv}) ||
      !known_word(*status, {"draft"sv, "posted"sv, "cancelled"sv}) || date->size() != 10)
    return false;
  // A NULL holder cell is valid and leaves the view empty. A cell that holds something is assigned
  // inside the condition, and only an unreadable id returns false.
  std::optional<std::string_view> from, to;
  if (!cells::null_at(row, col.from_holder_id) && !(from = cells::id_text(row, col.from_holder_id)))
    return false;
  if (!cells::null_at(row, col.to_holder_id) && !(to = cells::id_text(row, col.to_holder_id)))
    return false;
  // The remaining cells matter for the text alone, so a caller that wants only postings does not
  // lose the fast route over, say, an unreadable time.
  if (w != nullptr) {
    const auto number = cells::optional_text_cell(row, col.tx_number);
    const auto notes = cells::optional_text_cell(row, col.notes);
    const auto version = row.sqlite_integer(col.version);
    const auto created = cells::instant_stem(row, col.created_at);
    const auto updated = cells::instant_stem(row, col.updated_at);
    // Last point at which the row may be refused. After it the cursor writes, and a later false
    // would leave half a record in front of the one the fallback adds.
    if (!number || !notes || !version || !created || !updated) return false;
    using records::TextCursor;
    // Number and notes are optionals inside optionals: the outer one says the cell could be read,
    // the inner one that it is not NULL. Their length varies freely, so escaped room is added for
    // each; the fixed figure covers the rest. A new member in the text needs that figure checked.
    TextCursor c(*w, kEquityRowRoom + (*number ? TextCursor::escaped_room((*number)->size()) : 0) +
                         (*notes ? TextCursor::escaped_room((*notes)->size()) : 0));
    c.lit("{\"id\":");
    c.quoted_fixed<36>(*id);
    // Absent values are left out of the object and not written as null; the same holds for the
    // holders and the notes below.
    if (*number) {
      c.lit(",\"txNumber\":");
      c.escaped(**number);
    }
    c.lit(",\"txType\":");
    c.quoted(*type);
    c.lit(",\"txDate\":");
    c.quoted_fixed<10>(*date);
    c.lit(",\"shareClassId\":");
    c.quoted_fixed<36>(*class_id);
    if (from) {
      c.lit(",\"fromHolderId\":");
      c.quoted_fixed<36>(*from);
    }
    if (to) {
      c.lit(",\"toHolderId\":");
      c.quoted_fixed<36>(*to);
    }
    c.lit(",\"shares\":");
    cells::write_amount(c, *shares);
    if (*notes) {
      c.lit(",\"notes\":");
      c.escaped(**notes);
    }
    c.lit(",\"status\":");
    c.quoted(*status);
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
  }
  // Comes after the text, so a posting is reported only for a row this route has fully handled;
  // the fallback repeats the same test for the others. An empty function is skipped.
  if (*status == "posted" && posted) {
    const auto uuid = [](std::string_view text) { return Uuid::parse(text).value(); };
    posted(domain::governance::EquityPosting{
        uuid(*id), *date, rules::type_from_text(*type), uuid(*class_id),
        from ? std::optional<Uuid>(uuid(*from)) : std::nullopt,
        to ? std::optional<Uuid>(uuid(*to)) : std::nullopt, *shares});
  }
  return true;
}

}  // namespace

// The full reading, used by the lookups and by rows the cell route refuses. Columns are found by
// name, so the order of SELECT * does not matter.
EquityTransaction equity_transaction_from_row(const db::Row& row) {
  EquityTransaction t;
  t.id = db::uuid_column(row, "id");
  t.tenant_id = db::uuid_column(row, "tenant_id");
  t.share_class_id = db::uuid_column(row, "share_class_id");
  t.from_holder_id = db::optional_uuid_column(row, "from_holder_id");
  t.to_holder_id = db::optional_uuid_column(row, "to_holder_id");
  t.created_by = db::uuid_column(row, "created_by");
  t.tx_number = row.optional_text("tx_number");
  t.tx_type = rules::type_from_text(row.text("tx_type"));
  t.tx_date = db::date_column(row, "tx_date");
  t.shares = decimal_at(row, "shares");
  t.notes = row.optional_text("notes");
  t.status = rules::status_from_text(row.text("status"));
  t.version = row.i64("version");
  t.deleted_at = optional_stamp_at(row, "deleted_at");
  t.created_at = stamp_at(row, "created_at");
  t.updated_at = stamp_at(row, "updated_at");
  return t;
}

std::vector<EquityTransaction> EquityTransactionRepository::list(db::Executor& tx,
                                                                 const Uuid& tenant_id) const {
  static const std::string sql =
      "SELECT * FROM equity_transactions WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "tx_date DESC, id DESC";
  return repo_call<GovernanceError>([&] {
    std::vector<EquityTransaction> out;
    for (const auto& row : tx.fetch_all(sql, {db::uuid_value(tx.backend(), tenant_id)}))
      out.push_back(equity_transaction_from_row(row));
    return out;
  });
}

// Either output may be left out: a null `out` writes no text and an empty `posted` reports
// nothing. Rows come newest date first, the id breaking ties, in the text and in the postings
// alike. A failure midway leaves the text already written in `out`, with its array unclosed.
void EquityTransactionRepository::stream_listed(
    db::Executor& tx, const Uuid& tenant_id, records::TextWriter* out,
    const std::function<void(const domain::governance::EquityPosting&)>& posted) const {
  static const std::string sql =
      "SELECT * FROM equity_transactions WHERE tenant_id = $1 AND deleted_at IS NULL ORDER BY "
      "tx_date DESC, id DESC";
  repo_call<GovernanceError>([&] {
    static const std::string count_sql =
        "SELECT COUNT(*) AS n FROM equity_transactions WHERE tenant_id = $1 AND deleted_at IS "
        "NULL";
    // SQLite's planner counts these by walking the whole table, every tenant's
    // rows included (more pages than the list itself reads); the list's own
    // partial index holds the count in a tenth of the pages when named.
    static const std::string sqlite_count_sql =
        "SELECT COUNT(*) AS n FROM equity_transactions INDEXED BY idx_equity_txs_date WHERE "
        "tenant_id = $1 AND deleted_at IS NULL";
    // Filled by the first row, because the positions can only be looked up on a row; an empty list
    // never needs them.
    std::optional<EquityTransactionColumns> columns;
    bool first = true;
    if (out != nullptr) {
      // About what one record's text takes, so the reply is not copied as it grows.
      const auto& counting = tx.backend() == db::BackendKind::Sqlite ? sqlite_count_sql : count_sql;
      const auto rows = tx.fetch_one(counting, {db::uuid_value(tx.backend(), tenant_id)}).i64("n");
      // 100 rows reserve 48,000 plus one row's full room and 2. The count keeps the same
      // conditions as the list, or the estimate would cover other rows.
      out->reserve(static_cast<std::size_t>(rows) * 480 + kEquityRowRoom + 2);
      out->raw('[');
    }
    db::for_each_row_view(
        tx, sql, {db::uuid_value(tx.backend(), tenant_id)}, [&](const db::RowView& row) {
          if (!columns) columns.emplace(row.row());
          // Written before either route is tried, so both share it. That works only because the
          // cell route writes nothing when it returns false.
          if (out != nullptr && !first) out->raw(',');
          first = false;
          if (equity_row_from_cells(row, *columns, out, posted)) return;
          // Another stored form: the row read and written as its record.
          const EquityTransaction t = equity_transaction_from_row(row.row());
          if (out != nullptr)
            records::write_to<records::governance::EquityTransactionRecord>(
                *out, records::governance::to_record(t));
          // Mirrors the test and the fields of the posting made from cells, so a row's stored form
          // does not change what is reported.
          if (t.status == EquityTransactionStatus::Posted && posted)
            posted(domain::governance::EquityPosting{t.id, t.tx_date, t.tx_type, t.share_class_id,
                                                     t.from_holder_id, t.to_holder_id, t.shares});
        });
    if (out != nullptr) out->raw(']');
  });
}

EquityTransaction EquityTransactionRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                                          const Uuid& id) const {
  static const std::string sql =
      "SELECT * FROM equity_transactions WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    if (!row) throw GovernanceError(GovernanceError::Variant::EquityTransactionNotFound);
    return equity_transaction_from_row(*row);
  });
}

std::vector<EquityTransaction> EquityTransactionRepository::posted_of_holder(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& holder_id,
    const std::optional<Uuid>& class_id) const {
  static const std::string all_classes =
      "SELECT * FROM equity_transactions WHERE tenant_id = $1 AND deleted_at IS NULL AND status = "
      "'posted' AND (from_holder_id = $2 OR to_holder_id = $2)";
  static const std::string one_class = all_classes + " AND share_class_id = $3";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, holder_id)};
    // $3 exists only in one_class. This test and the choice of statement below go together, so
    // that the number of values fits the statement. $2 is bound once and used for both holder
    // columns.
    if (class_id) values.push_back(db::uuid_value(b, *class_id));
    std::vector<EquityTransaction> out;
    for (const auto& row : tx.fetch_all(class_id ? one_class : all_classes, values))
      out.push_back(equity_transaction_from_row(row));
    return out;
  });
}

bool EquityTransactionRepository::holder_named_by_posted(db::Executor& tx, const Uuid& tenant_id,
                                                         const Uuid& holder_id) const {
  // The transactions that keep a holder, as the server counts them at push.
  static const std::string sql = [] {
    // Built once, on the first call. Two entries A and B give "SELECT 1 AS found A UNION ALL
    // SELECT 1 AS found B LIMIT 1", where the limit covers the whole union, so one row from either
    // is enough. The branches share the two bound values, the tenant as $1 and the holder as $2.
    std::string out;
    for (const auto& by : domain::shared::lifecycle::kEquityHolderNamedBy)
      out += (out.empty() ? "" : " UNION ALL ") + std::string("SELECT 1 AS found ") +
             utils::rows_keeping_sql(by);
    return out + " LIMIT 1";
  }();
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, holder_id)})
        .has_value();
  });
}

bool EquityTransactionRepository::class_has_posted(db::Executor& tx, const Uuid& tenant_id,
                                                   const Uuid& class_id) const {
  // The transactions that keep a class, as the server counts them at push.
  static const std::string sql =
      "SELECT 1 AS found " +
      utils::rows_keeping_sql(domain::shared::lifecycle::kShareClassNamedBy[0]) + " LIMIT 1";
  return repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, class_id)})
        .has_value();
  });
}

EquityTransaction EquityTransactionRepository::create(db::Executor& tx, EquityTransaction t) const {
  static const std::string sql =
      "INSERT INTO equity_transactions (id, tenant_id, tx_number, tx_type, tx_date, "
      "share_class_id, from_holder_id, to_holder_id, shares, notes, status, created_by, version, "
      "deleted_at, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, "
      "$12, $13, $14, $15, $16)";
  // Rules and date are checked before the insert and outside repo_call, as both helpers already
  // throw GovernanceError.
  equity_transaction_rules(t);
  const std::string date = equity_transaction_date(t.tx_date);
  repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        sql,
        {db::uuid_value(b, t.id), db::uuid_value(b, t.tenant_id), text_or_null(t.tx_number),
         db::Value::text(equity_text(text_of(t.tx_type))), db::date_text_value(b, date),
         db::uuid_value(b, t.share_class_id), db::optional_uuid_value(b, t.from_holder_id),
         db::optional_uuid_value(b, t.to_holder_id), decimal_value(t.shares), text_or_null(t.notes),
         db::Value::text(equity_text(text_of(t.status))), db::uuid_value(b, t.created_by),
         db::Value::i64(0), optional_stamp_value(b, t.deleted_at), stamp_value(b, t.created_at),
         stamp_value(b, t.updated_at)});
  });
  // Reads the row back, so the caller gets the date and shares as the database holds them.
  return find_by_id(tx, t.tenant_id, t.id);
}

EquityTransaction EquityTransactionRepository::update(db::Executor& tx, EquityTransaction t) const {
  static const std::string sql =
      "UPDATE equity_transactions SET tx_number = $3, tx_type = $4, tx_date = $5, share_class_id "
      "= $6, from_holder_id = $7, to_holder_id = $8, shares = $9, notes = $10, status = $11, "
      "version = $12, updated_at = $13 WHERE tenant_id = $1 AND id = $2 AND version = $14 AND "
      "deleted_at IS NULL";
  equity_transaction_rules(t);
  const auto stored = find_by_id(tx, t.tenant_id, t.id);
  // Judged on the stored row and not on t.status, which the caller fills in.
  if (stored.status != EquityTransactionStatus::Draft)
    throw equity_transaction_not_draft("updated");
  const std::string date = equity_transaction_date(t.tx_date);
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    // The caller's version is tested by the statement alone: with t.version 2 it sets 3 where the
    // version is still 2, and a stale caller changes no row.
    return tx.execute(
        sql, {db::uuid_value(b, t.tenant_id), db::uuid_value(b, t.id), text_or_null(t.tx_number),
              db::Value::text(equity_text(text_of(t.tx_type))), db::date_text_value(b, date),
              db::uuid_value(b, t.share_class_id), db::optional_uuid_value(b, t.from_holder_id),
              db::optional_uuid_value(b, t.to_holder_id), decimal_value(t.shares),
              text_or_null(t.notes), db::Value::text(equity_text(text_of(t.status))),
              db::Value::i64(t.version + 1), stamp_value(b, now), db::Value::i64(t.version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
  // The row is not read again, so the date and shares are brought to their stored form here;
  // otherwise the returned value could differ from the next read.
  t.tx_date = date;
  t.shares = stored_decimal(t.shares);
  t.version += 1;
  t.updated_at = now;
  return t;
}

EquityTransaction EquityTransactionRepository::set_status(db::Executor& tx, const Uuid& tenant_id,
                                                          const Uuid& id,
                                                          EquityTransactionStatus status,
                                                          std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE equity_transactions SET status = $3, tx_number = $4, version = $5, updated_at = $6 "
      "WHERE tenant_id = $1 AND id = $2 AND version = $7 AND deleted_at IS NULL";
  EquityTransaction t = find_by_id(tx, tenant_id, id);
  // Runs before the number is drawn, so a refused transition uses up no number. It also comes
  // before the version test, so a stale caller may get the transition's error first.
  try {
    rules::ensure_status_transition(t.status, status);
  } catch (const DomainError& e) {
    throw GovernanceError::from(e);
  }
  // A row that already has a number keeps it. The statement writes tx_number on each change of
  // status, so the loaded value is bound again when none is drawn.
  if (status == EquityTransactionStatus::Posted && !t.tx_number) {
    t.tx_number = repo_call<GovernanceError>(
        [&] { return utils::next_document_number(tx, tenant_id, "equity_transaction", clock_); });
  }
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            db::Value::text(equity_text(text_of(status))),
                            text_or_null(t.tx_number), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  // expected_version is not compared with t.version above; zero changed rows is where a mismatch
  // shows. The returned fields are set only after this.
  expect_changed<GovernanceError>(changed, "version mismatch");
  t.status = status;
  t.version = expected_version + 1;
  t.updated_at = now;
  return t;
}

void EquityTransactionRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& id, std::int64_t expected_version) const {
  static const std::string sql =
      "UPDATE equity_transactions SET deleted_at = $3, version = $4, updated_at = $5 WHERE "
      "tenant_id = $1 AND id = $2 AND version = $6 AND deleted_at IS NULL";
  const auto stored = find_by_id(tx, tenant_id, id);
  // The lifecycle table decides which statuses may be deleted, so a change there must still fit
  // the word "draft" in the message below.
  if (!lifecycle::allows(lifecycle::kEquityTransaction, domain::governance::text_of(stored.status),
                         lifecycle::kDeleted))
    throw equity_transaction_not_draft("deleted");
  // One clock reading serves both deleted_at and updated_at. The deletion also raises the version:
  // 3 expected gives 4 stored.
  const auto now = clock_.now();
  const auto changed = repo_call<GovernanceError>([&] {
    const auto b = tx.backend();
    return tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                            stamp_value(b, now), db::Value::i64(expected_version + 1),
                            stamp_value(b, now), db::Value::i64(expected_version)});
  });
  expect_changed<GovernanceError>(changed, "version mismatch");
}

}  // namespace ferrovane::persistence::governance
