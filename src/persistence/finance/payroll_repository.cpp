/*
 * Stores payroll runs with their items and reads them back, for PostgreSQL and SQLite. Reads start
 * from a shared select that already carries the paid amount; listings let SQL add the item figures
 * where that is exact and fall back to adding them here, while reads of one run add them from its
 * items. Writes check the domain rules first, then change rows against the version the caller read
 * and raise it by one. The methods open no transaction themselves, so a run and its items are
 * written together only if the caller's executor is inside one. Database work is wrapped in
 * repo_call with FinanceError as its error type.
 */
#include "persistence/finance/payroll_repository.hpp"

#include <algorithm>
#include <charconv>
#include <map>
#include <mutex>
#include <string>
#include <tuple>
#include <unordered_set>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/record_lifecycles.hpp"
#include "domain/shared/record_limits.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/finance/finance_values.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/child_rows.hpp"
#include "persistence/utils/column_reads.hpp"
#include "persistence/utils/doc_numbers.hpp"
#include "persistence/utils/multi_row.hpp"
#include "persistence/utils/scaled_decimal.hpp"

namespace ferrovane::persistence::finance {

namespace {

namespace df = domain::finance;
namespace lifecycle = domain::shared::lifecycle;
using namespace values;
using domain::errors::DomainError;
using domain::errors::FinanceError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using domain::shared::Uuid;

// The run's columns, its dates as text on both back ends, and its paid amount.
std::string run_select(db::BackendKind b) {
  // The dates are cast under names of their own because pr.* already returns the plain columns,
  // and run_from_row reads the _text ones. Only live allocations of live posted transactions count
  // as paid. The text stops before FROM, so that a further column can be appended; query() adds
  // the FROM.
  return "SELECT pr.*, CAST(pr.period_start AS TEXT) AS period_start_text, CAST(pr.period_end AS "
         "TEXT) AS period_end_text, CAST(pr.pay_date AS TEXT) AS pay_date_text, (SELECT " +
         joined_amounts(b, "ta.amount") +
         " FROM transaction_allocations ta JOIN transactions tx ON tx.tenant_id = ta.tenant_id AND "
         "tx.id = ta.transaction_id WHERE ta.tenant_id = pr.tenant_id AND ta.applies_to_type = "
         "'payroll' AND ta.applies_to_id = pr.id AND ta.deleted_at IS NULL AND tx.deleted_at IS "
         "NULL AND tx.status = 'posted') AS paid_joined";
}

// The same with the figures of the run's live items, read without the items,
// as one text "<count> <gross> <net>". PostgreSQL adds its NUMERIC amounts
// exactly. SQLite adds them as integers of ten-thousandths (exact: an amount
// below 10^11 held as a REAL is recovered exactly by rounding it times
// 10^4); a run holding an amount it cannot add that way gives "<count> -"
// and is added from its items' texts (figures_of_run). Never SQL SUM over
// the amounts themselves, never text per item for the common case.
std::string run_with_figures_select(db::BackendKind b) {
  // Two items of 1000.50 and 499.50 gross give 1500.00 in PostgreSQL but 10005000 + 4995000 =
  // 15000000 in SQLite, so figure() has to know the back end. In SQLite an amount held as text
  // also selects the dash. A run with no items has a null MAX there, which falls to ELSE and gives
  // "0 -".
  const std::string figures =
      b == db::BackendKind::Postgres
          ? "CAST(COUNT(*) AS TEXT) || ' ' || CAST(COALESCE(SUM(pi.gross_amount), 0) AS TEXT) || "
            "' ' || CAST(COALESCE(SUM(pi.net_amount), 0) AS TEXT)"
          : "COUNT(*) || ' ' || CASE WHEN MAX(ABS(pi.gross_amount)) < 100000000000 AND "
            "MAX(ABS(pi.net_amount)) < 100000000000 AND MAX(typeof(pi.gross_amount) = 'text' OR "
            "typeof(pi.net_amount) = 'text') = 0 THEN SUM(CAST(ROUND(pi.gross_amount * 10000) AS "
            "INTEGER)) || ' ' || SUM(CAST(ROUND(pi.net_amount * 10000) AS INTEGER)) ELSE '-' END";
  // Opens with a comma because it continues the column list of run_select. The subquery keeps the
  // figures to one row per run, whatever the number of items.
  return run_select(b) + ", (SELECT " + figures +
         " FROM payroll_items pi WHERE pi.tenant_id = pr.tenant_id AND pi.payroll_run_id = pr.id "
         "AND pi.deleted_at IS NULL) AS figures";
}

// Turns one sum from the figures text into money, by the form its back end wrote: decimal text
// from PostgreSQL, an integer of ten-thousandths from SQLite. With SQLite, 15000000 stands for
// 1500.
Decimal figure(db::BackendKind b, std::string_view text) {
  if (b == db::BackendKind::Postgres) {
    auto parsed = db::parse_decimal_text(text);
    if (!parsed) throw db::Error::custom("payroll figure: " + std::string(text));
    return df::stored_money(parsed.value());
  }
  // The whole text must be one integer. Testing the end pointer as well as the error code rejects
  // a number followed by other characters, which from_chars alone would accept up to the first of
  // them.
  std::int64_t scaled = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), scaled);
  if (ec != std::errc() || end != text.data() + text.size())
    throw db::Error::custom("payroll figure: " + std::string(text));
  return df::stored_money(utils::decimal_from_scaled(scaled));
}

// The figures text of a run's row; false when they must be added from the items' texts.
bool read_figures(const db::Row& row, df::PayrollTotals& totals) {
  const auto text = row.optional_text("figures");
  // The totals keep the values the caller gave them, here and for a run without items, so the
  // caller must set them to zero beforehand.
  if (!text) return true;  // no figures selected
  // Traced for "2 15000000 12500000": the first space ends the count 2, rest is "15000000
  // 12500000", and the second space splits it into gross and net.
  const auto first = text->find(' ');
  totals.item_count = std::stoll(text->substr(0, first));
  const std::string rest = first == std::string::npos ? std::string() : text->substr(first + 1);
  // The count is tested before the dash because an empty SQLite run reads "0 -"; the other order
  // would send every empty run to a needless second query.
  if (totals.item_count == 0 || rest.empty()) return true;
  // The item count is already set at this point, but the sums are not. The caller replaces the
  // whole totals with those of figures_of_run.
  if (rest == "-") return false;
  const auto second = rest.find(' ');
  if (second == std::string::npos) throw db::Error::custom("payroll figures: " + *text);
  totals.gross_total = figure(row.backend(), std::string_view(rest).substr(0, second));
  totals.net_total = figure(row.backend(), std::string_view(rest).substr(second + 1));
  return true;
}

// A select with its tail, built once per back end.
const std::string& query(db::BackendKind b, bool figures, std::string_view tail) {
  // Shared by all threads, hence the lock. Tails hold placeholders instead of ids, so the map
  // grows with the number of query shapes and not with the number of tenants or runs. Putting a
  // value into a tail would add an entry for each value.
  static std::mutex lock;
  static std::map<std::tuple<db::BackendKind, bool, std::string>, std::string> built;
  std::lock_guard guard(lock);
  auto key = std::make_tuple(b, figures, std::string(tail));
  auto found = built.find(key);
  if (found == built.end()) {
    found = built
                .emplace(key, (figures ? run_with_figures_select(b) : run_select(b)) +
                                  " FROM payroll_runs pr " + std::string(tail))
                .first;
  }
  // The reference stays good after the lock is released: a std::map does not move its entries when
  // others are added, and nothing here erases or changes one.
  return found->second;
}

// Tails for query(), which names the runs table pr. The parameters are the tenant as $1 and the
// run as $2.
constexpr std::string_view kPayrollById =
    "WHERE pr.tenant_id = $1 AND pr.id = $2 AND pr.deleted_at IS NULL";
// Starts with a space because it is appended straight after a condition. Newest period first, then
// the higher run number by the column's own ordering.
constexpr std::string_view kListOrder = " ORDER BY pr.period_start DESC, pr.run_number DESC";

// Maps a row of run_select, with or without figures, to a run. Items and totals are not touched
// here; each caller fills those it promises. The row must carry the _text dates and paid_joined,
// so a plain SELECT * of the table is not enough.
df::PayrollRun run_from_row(const db::Row& row) {
  df::PayrollRun r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.location_id = db::optional_uuid_column(row, "location_id");
  r.created_by = db::uuid_column(row, "created_by");
  r.approved_by = db::optional_uuid_column(row, "approved_by");
  r.run_number = row.optional_text("run_number");
  r.period_start = row.text("period_start_text");
  r.period_end = row.text("period_end_text");
  r.pay_date = row.text("pay_date_text");
  r.status = df::payroll_status_from_text(row.text("status"));
  r.notes = row.optional_text("notes");
  r.approved_at = optional_utc(row, "approved_at");
  r.version = row.i64("version");
  r.deleted_at = optional_utc(row, "deleted_at");
  r.created_at = utc(row.timestamp("created_at"));
  r.updated_at = utc(row.timestamp("updated_at"));
  // A paid text that cannot be read or added leaves the paid amount at zero instead of failing the
  // read, so one such run does not stop a whole listing.
  try {
    r.paid_amount = df::stored_money(sum_joined_amounts(lenient_text(row, "paid_joined")));
  } catch (const std::exception&) {
    r.paid_amount = df::stored_money(Decimal());
  }
  return r;
}

// One more item in a run's figures.
void add_to_totals(df::PayrollTotals& t, const df::PayrollItem& item) {
  // Both sums are worked out before either is stored, so an overflow throws with gross and net
  // still as they were, though the count has already gone up.
  ++t.item_count;
  auto gross = Decimal::checked_add(t.gross_total, item.gross_amount);
  auto net = Decimal::checked_add(t.net_total, item.net_amount);
  if (!gross || !net) throw db::Error::custom("Amount total overflow");
  t.gross_total = gross.value();
  t.net_total = net.value();
}

// The figures of the items a run holds.
df::PayrollTotals totals_of(const std::vector<df::PayrollItem>& items) {
  // Starts from stored_money zeros, so a run without items has totals in the same form as one with
  // items.
  df::PayrollTotals t{0, df::stored_money(Decimal()), df::stored_money(Decimal())};
  for (const auto& item : items) add_to_totals(t, item);
  return t;
}

// Takes the tenant as $1 and the run as $2. The id settles the order of items created at the same
// moment, which is likely when a run's items are saved together.
std::string items_sql() {
  return "SELECT * FROM payroll_items WHERE tenant_id = $1 AND payroll_run_id = $2 AND "
         "deleted_at IS NULL ORDER BY created_at, id";
}

// The run's live items, each read into one item kept between rows and handed
// to `sink` as the statement steps.
void each_item_of(db::Executor& tx, const Uuid& tenant_id, const Uuid& run_id,
                  const std::function<void(const df::PayrollItem&)>& sink) {
  const auto b = tx.backend();
  // Column positions are the same for all rows of one statement, so they are looked up on the
  // first row and reused. With no rows they are never needed.
  std::optional<PayrollItemColumns> at;
  df::PayrollItem item;
  db::for_each_row_view(tx, items_sql(), {db::uuid_value(b, tenant_id), db::uuid_value(b, run_id)},
                        [&](const db::RowView& row) {
                          if (!at) at.emplace(row);
                          read_payroll_item(row, *at, item);
                          // The sink gets a reference to the one item that the next row
                          // overwrites. A sink that wants to keep it must copy it, as items_of
                          // does.
                          sink(item);
                        });
}

// Collects copies of the streamed items, in creation order. Gives an empty list both for a run
// without items and for an unknown run, so callers that must tell them apart read the run first.
std::vector<df::PayrollItem> items_of(db::Executor& tx, const Uuid& tenant_id, const Uuid& run_id) {
  std::vector<df::PayrollItem> out;
  each_item_of(tx, tenant_id, run_id, [&](const df::PayrollItem& item) { out.push_back(item); });
  return out;
}

// A run's figures added from its items' amounts read one by one (the rare
// run SQL cannot add exactly), as a read of the run adds them.
df::PayrollTotals figures_of_run(db::Executor& tx, const Uuid& tenant_id, const Uuid& run_id) {
  // Follows the same steps as add_to_totals but fetches just the two amount columns, since the
  // other fields of an item play no part in the figures.
  const auto b = tx.backend();
  df::PayrollTotals t{0, df::stored_money(Decimal()), df::stored_money(Decimal())};
  for (const auto& row :
       tx.fetch_all("SELECT gross_amount, net_amount FROM payroll_items WHERE tenant_id = $1 AND "
                    "payroll_run_id = $2 AND deleted_at IS NULL",
                    {db::uuid_value(b, tenant_id), db::uuid_value(b, run_id)})) {
    ++t.item_count;
    // Amounts go through stored_money before they are added, as read_payroll_item does, so a
    // listing and a full read of the same run add the same values.
    auto gross = Decimal::checked_add(t.gross_total,
                                      df::stored_money(db::decimal_column(row, "gross_amount")));
    auto net =
        Decimal::checked_add(t.net_total, df::stored_money(db::decimal_column(row, "net_amount")));
    if (!gross || !net) throw db::Error::custom("Amount total overflow");
    t.gross_total = gross.value();
    t.net_total = net.value();
  }
  t.gross_total = df::stored_money(t.gross_total);
  t.net_total = df::stored_money(t.net_total);
  return t;
}

// The runs of a listing statement with their figures.
std::vector<df::PayrollRun> runs_with_figures(db::Executor& tx, const std::string& sql,
                                              const db::Values& values) {
  std::vector<df::PayrollRun> out;
  for (const auto& row : tx.fetch_all(sql, values)) {
    df::PayrollRun run = run_from_row(row);
    // Zeros first, because read_figures leaves the sums alone for a run without items.
    run.totals = {0, df::stored_money(Decimal()), df::stored_money(Decimal())};
    // Costs one more query for each run whose figures came back as a dash; other runs need none.
    if (!read_figures(row, run.totals)) run.totals = figures_of_run(tx, run.tenant_id, run.id);
    out.push_back(std::move(run));
  }
  return out;
}

// Reads the run row alone, without figures, and throws PayrollRunNotFound when the run is absent,
// deleted or another tenant's. Methods that call it first can therefore rely on the run being
// there.
df::PayrollRun read_run(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  const auto b = tx.backend();
  auto row = tx.fetch_optional(query(b, false, kPayrollById),
                               {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
  return run_from_row(*row);
}

// Runs a domain check and rethrows its DomainError as a FinanceError, so callers of the repository
// see one error type for broken rules. Other exceptions pass through unchanged.
template <class Rule>
void domain_rule(Rule&& rule) {
  try {
    rule();
  } catch (const DomainError& e) {
    throw FinanceError::from(e);
  }
}

// Stops at the first item that breaks a rule. Callers run it before their first write, so a bad
// last item does not leave earlier ones stored.
void check_items(const std::vector<df::PayrollItem>& items) {
  for (const auto& item : items) domain_rule([&] { df::payroll::validate_line(item); });
}

// The INSERT of `rows` items; with upsert_items_sql a stored item (matched by
// tenant and id) takes the new employee, amounts, method, notes and
// updated_at instead, version + 1, and is live again; its created_at stays.
constexpr std::size_t kItemColumns = 18;
std::string insert_items_sql(std::size_t rows) {
  // commission_amount stands last, not beside the other amounts. append_item must push its values
  // in exactly this order, and kItemColumns must equal the number of columns listed, now 18; a
  // change to one needs the same change in the others.
  return "INSERT INTO payroll_items (id, tenant_id, payroll_run_id, user_id, gross_amount, "
         "allowances_amount, overtime_amount, deductions_amount, advance_deduction_amount, "
         "net_amount, payment_method, paid_at, notes, version, deleted_at, created_at, "
         "updated_at, commission_amount) VALUES " +
         utils::values_rows(rows, kItemColumns);
}
std::string upsert_items_sql(std::size_t rows) {
  // payroll_run_id is not among the updated columns, so a stored item stays with the run it was
  // first saved under. The new version counts from the stored row, not from the inserted value.
  return insert_items_sql(rows) +
         " ON CONFLICT (tenant_id, id) DO UPDATE SET user_id = EXCLUDED.user_id, gross_amount = "
         "EXCLUDED.gross_amount, allowances_amount = EXCLUDED.allowances_amount, overtime_amount = "
         "EXCLUDED.overtime_amount, deductions_amount = EXCLUDED.deductions_amount, "
         "advance_deduction_amount = EXCLUDED.advance_deduction_amount, net_amount = "
         "EXCLUDED.net_amount, payment_method = EXCLUDED.payment_method, paid_at = "
         "EXCLUDED.paid_at, notes = EXCLUDED.notes, commission_amount = "
         "EXCLUDED.commission_amount, version = payroll_items.version + 1, deleted_at = NULL, "
         "updated_at = EXCLUDED.updated_at";
}

// Pushes the 18 values of one item in the column order of insert_items_sql. Tenant and run ids are
// taken from the item itself, so the caller must have set them to those of the run being saved.
void append_item(db::Values& values, const df::PayrollItem& i, db::BackendKind b) {
  values.push_back(db::uuid_value(b, i.id));
  values.push_back(db::uuid_value(b, i.tenant_id));
  values.push_back(db::uuid_value(b, i.payroll_run_id));
  values.push_back(db::uuid_value(b, i.user_id));
  values.push_back(money(i.gross_amount));
  values.push_back(money(i.allowances_amount));
  values.push_back(money(i.overtime_amount));
  values.push_back(money(i.deductions_amount));
  values.push_back(money(i.advance_deduction_amount));
  values.push_back(money(i.net_amount));
  values.push_back(enum_or_null(i.payment_method));
  values.push_back(when_or_null(b, i.paid_at));
  values.push_back(text_or_null(i.notes));
  // A new row starts at version 0 and live, whatever version or deletion time the item carries.
  // For a row that exists, the upsert sets both columns itself and these two values are not used.
  values.push_back(db::Value::i64(0));
  values.push_back(db::Value::null(db::ValueKind::timestamp));
  values.push_back(when(b, i.created_at));
  values.push_back(when(b, i.updated_at));
  values.push_back(money(i.commission_amount));
}

// Takes the tenant's next payroll number. It converts database errors itself because create calls
// it outside repo_call.
std::string draw(db::Executor& tx, const Uuid& tenant_id, const domain::shared::Clock& clock) {
  try {
    return utils::next_document_number(tx, tenant_id, "payroll", clock);
  } catch (const db::Error& e) {
    throw repository_error<FinanceError>(e);
  }
}

// For statements that take the tenant as $1 and the record as $2. Both are uuids, so swapping them
// would compile and simply match no row.
db::Values id_values(db::BackendKind b, const Uuid& tenant_id, const Uuid& id) {
  return {db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
}

}  // namespace

// Looks up column positions by name once, so that reading many rows needs no search by name. They
// hold only for rows of the statement they were taken from. payment_method and notes are looked up
// with find because a row may lack them; read_payroll_item then treats them as null.
PayrollItemColumns::PayrollItemColumns(const db::RowView& row)
    : id(utils::position_of(row, "id")),
      tenant_id(utils::position_of(row, "tenant_id")),
      payroll_run_id(utils::position_of(row, "payroll_run_id")),
      user_id(utils::position_of(row, "user_id")),
      gross_amount(utils::position_of(row, "gross_amount")),
      allowances_amount(utils::position_of(row, "allowances_amount")),
      overtime_amount(utils::position_of(row, "overtime_amount")),
      deductions_amount(utils::position_of(row, "deductions_amount")),
      commission_amount(utils::position_of(row, "commission_amount")),
      advance_deduction_amount(utils::position_of(row, "advance_deduction_amount")),
      net_amount(utils::position_of(row, "net_amount")),
      payment_method(row.find("payment_method")),
      paid_at(utils::position_of(row, "paid_at")),
      notes(row.find("notes")),
      version(utils::position_of(row, "version")),
      deleted_at(utils::position_of(row, "deleted_at")),
      created_at(utils::position_of(row, "created_at")),
      updated_at(utils::position_of(row, "updated_at")) {}

// Fills an item that may still hold the previous row's values, so every field has to be assigned
// or cleared. A new optional field needs a reset too, or a null would show the value of the row
// before.
void read_payroll_item(const db::RowView& row, const PayrollItemColumns& at, df::PayrollItem& i) {
  using utils::decimal_at;
  i.id = utils::uuid_at(row, at.id);
  i.tenant_id = utils::uuid_at(row, at.tenant_id);
  i.payroll_run_id = utils::uuid_at(row, at.payroll_run_id);
  i.user_id = utils::uuid_at(row, at.user_id);
  i.gross_amount = df::stored_money(decimal_at(row, at.gross_amount));
  i.allowances_amount = df::stored_money(decimal_at(row, at.allowances_amount));
  i.overtime_amount = df::stored_money(decimal_at(row, at.overtime_amount));
  i.deductions_amount = df::stored_money(decimal_at(row, at.deductions_amount));
  i.commission_amount = df::stored_money(decimal_at(row, at.commission_amount));
  i.advance_deduction_amount = df::stored_money(decimal_at(row, at.advance_deduction_amount));
  i.net_amount = df::stored_money(decimal_at(row, at.net_amount));
  i.payment_method.reset();
  if (at.payment_method && !utils::null_at(row, *at.payment_method))
    i.payment_method = df::payroll_method_from_text(utils::text_at(row, *at.payment_method));
  i.paid_at.reset();
  if (auto paid = utils::optional_timestamp_at(row, at.paid_at)) i.paid_at = utc(*paid);
  if (at.notes && !utils::null_at(row, *at.notes)) {
    // An existing string is kept and written over, so its memory can serve again for the next
    // row's notes.
    if (!i.notes) i.notes.emplace();
    utils::text_into(row, *at.notes, *i.notes);
  } else {
    i.notes.reset();
  }
  i.version = utils::i64_at(row, at.version);
  i.deleted_at.reset();
  if (auto deleted = utils::optional_timestamp_at(row, at.deleted_at)) i.deleted_at = utc(*deleted);
  i.created_at = utc(utils::timestamp_at(row, at.created_at));
  i.updated_at = utc(utils::timestamp_at(row, at.updated_at));
}

// For a single row: positions are looked up afresh on each call. Loops over many rows should keep
// one PayrollItemColumns and call read_payroll_item, as each_item_of does.
df::PayrollItem payroll_item_from_row(const db::Row& row) {
  df::PayrollItem i;
  const db::RowView view(row);
  read_payroll_item(view, PayrollItemColumns(view), i);
  return i;
}

// The run is read first, so a missing one throws before its items are queried. Totals are added
// from the items just loaded, so the two agree within the returned run.
df::PayrollRun PayrollRepository::find_by_id(db::Executor& tx, const Uuid& tenant_id,
                                             const Uuid& id) const {
  return repo_call<FinanceError>([&] {
    df::PayrollRun run = read_run(tx, tenant_id, id);
    run.items = items_of(tx, tenant_id, id);
    run.totals = totals_of(run.items);
    return run;
  });
}

// Streams the items to the callback instead of keeping them: the returned run has its totals but
// an empty item list. The callback sees items before the totals are complete, and must copy an
// item it wants to keep.
df::PayrollRun PayrollRepository::find_by_id(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
    const std::function<void(const df::PayrollItem&)>& item) const {
  return repo_call<FinanceError>([&] {
    df::PayrollRun run = read_run(tx, tenant_id, id);
    // A reference into the run, so what the callback adds below lands in the returned totals.
    df::PayrollTotals& t = run.totals;
    t = {0, df::stored_money(Decimal()), df::stored_money(Decimal())};
    each_item_of(tx, tenant_id, id, [&](const df::PayrollItem& i) {
      add_to_totals(t, i);
      item(i);
    });
    return run;
  });
}

// The cheapest read: run fields and paid amount, with items and totals left as a new run has them.
// An empty item list here does not mean that the run has no items.
df::PayrollRun PayrollRepository::find_run(db::Executor& tx, const Uuid& tenant_id,
                                           const Uuid& id) const {
  return repo_call<FinanceError>([&] { return read_run(tx, tenant_id, id); });
}

// Returns live runs with their figures but without items. With a location given, runs that have no
// location are left out, since NULL never equals $2. The two cases give two different tails and so
// two cached statements.
std::vector<df::PayrollRun> PayrollRepository::list(db::Executor& tx, const Uuid& tenant_id,
                                                    const std::optional<Uuid>& location_id) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string tail = "WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL";
    if (location_id) {
      tail += " AND pr.location_id = $2";
      values.push_back(db::uuid_value(b, *location_id));
    }
    tail += kListOrder;
    return runs_with_figures(tx, query(b, true, tail), values);
  });
}

// Returns the runs in which an employee has a live item. Run items hold just that employee's
// lines, while totals cover the whole run: in a run of 10 people, totals count all 10 even if one
// item is attached.
std::vector<df::PayrollRun> PayrollRepository::list_for_employee(
    db::Executor& tx, const Uuid& tenant_id, const Uuid& employee_id,
    const std::optional<Uuid>& location_id) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // Items are gathered before the runs are known, so this may also hold items of runs that are
    // deleted or at another location. Those runs are missing from the second query, and their
    // items are dropped with the map.
    std::unordered_map<Uuid, std::vector<df::PayrollItem>> by_run;
    std::optional<PayrollItemColumns> at;
    df::PayrollItem item;
    db::for_each_row_view(tx,
                          "SELECT * FROM payroll_items WHERE tenant_id = $1 AND user_id = $2 AND "
                          "deleted_at IS NULL ORDER BY created_at, id",
                          {db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id)},
                          [&](const db::RowView& row) {
                            if (!at) at.emplace(row);
                            read_payroll_item(row, *at, item);
                            by_run[item.payroll_run_id].push_back(item);
                          });
    std::vector<df::PayrollRun> out;
    // Without live items for the employee, no run can match the EXISTS below, so the second query
    // is skipped.
    if (by_run.empty()) return out;
    db::Values values{db::uuid_value(b, tenant_id), db::uuid_value(b, employee_id)};
    // EXISTS and not a join, so a run with two items for the employee is still listed once and its
    // figures are not repeated.
    std::string tail =
        "WHERE pr.tenant_id = $1 AND pr.deleted_at IS NULL AND EXISTS (SELECT 1 FROM "
        "payroll_items pe WHERE pe.tenant_id = pr.tenant_id AND pe.payroll_run_id = pr.id AND "
        "pe.user_id = $2 AND pe.deleted_at IS NULL)";
    if (location_id) {
      // The number is fixed at $3 because tenant and employee are already $1 and $2; values must
      // be pushed in the same order.
      tail += " AND pr.location_id = $3";
      values.push_back(db::uuid_value(b, *location_id));
    }
    tail += kListOrder;
    out = runs_with_figures(tx, query(b, true, tail), values);
    for (auto& run : out) {
      auto found = by_run.find(run.id);
      // Moving the items out is fine because run ids differ within the listing, so each map entry
      // is taken at most once.
      if (found != by_run.end()) run.items = std::move(found->second);
    }
    return out;
  });
}

// Finds a live draft for exactly the same period and location, and returns just its id and
// version, enough for a later versioned write. An overlapping but different period does not match.
std::optional<PayrollRepository::DraftRef> PayrollRepository::find_matching_draft(
    db::Executor& tx, const Uuid& tenant_id, const std::string& period_start,
    const std::string& period_end, const std::optional<Uuid>& location_id) const {
  return repo_call<FinanceError>([&]() -> std::optional<DraftRef> {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, tenant_id), db::date_text_value(b, period_start),
                      db::date_text_value(b, period_end)};
    std::string sql =
        "SELECT id, version FROM payroll_runs WHERE tenant_id = $1 AND period_start = $2 AND "
        "period_end = $3 AND status = 'draft' AND deleted_at IS NULL AND ";
    if (location_id) {
      sql += "location_id = $4";
      values.push_back(db::uuid_value(b, *location_id));
    } else {
      // No location is a case of its own: a comparison with a null parameter is never true in SQL,
      // so such drafts are found only with IS NULL.
      sql += "location_id IS NULL";
    }
    // Several drafts may match; the first in this order is taken and the others are not reported.
    sql += " ORDER BY run_number, created_at LIMIT 1";
    auto row = tx.fetch_optional(sql, values);
    if (!row) return std::nullopt;
    return DraftRef{db::uuid_column(*row, "id"), row->i64("version")};
  });
}

void PayrollRepository::create(db::Executor& tx, const df::PayrollRun& run,
                               const std::vector<df::PayrollItem>& items) const {
  // The rules, including at least one item, are checked before a number is drawn, so a rejected
  // run does not take one.
  domain_rule([&] { df::payroll::validate_period(run); });
  if (items.empty())
    throw FinanceError(FinanceError::Variant::Validation,
                       std::string("payroll run requires at least one item"));
  check_items(items);
  // A number the run already carries is kept. A drawn one is written to the row but not handed
  // back, as the run is const, so a caller that needs it must read the run again.
  const std::string number = run.run_number ? *run.run_number : draw(tx, run.tenant_id, clock_);
  // The row starts at version 0 and live, whatever the given run holds in those fields.
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    tx.execute(
        "INSERT INTO payroll_runs (id, tenant_id, run_number, period_start, period_end, pay_date, "
        "location_id, status, notes, created_by, approved_by, approved_at, version, deleted_at, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
        "$14, $15, $16)",
        {db::uuid_value(b, run.id), db::uuid_value(b, run.tenant_id), db::Value::text(number),
         db::date_text_value(b, run.period_start), db::date_text_value(b, run.period_end),
         db::date_text_value(b, run.pay_date), db::optional_uuid_value(b, run.location_id),
         db::Value::text(std::string(df::text_of(run.status))), text_or_null(run.notes),
         db::uuid_value(b, run.created_by), db::optional_uuid_value(b, run.approved_by),
         when_or_null(b, run.approved_at), db::Value::i64(0),
         db::Value::null(db::ValueKind::timestamp), when(b, run.created_at),
         when(b, run.updated_at)});
    // Splits the items over several statements, because each row takes 18 parameters and a
    // statement accepts a limited number. A chunk of 3 rows, for example, sends 54 values.
    utils::in_row_chunks(items.size(), [&](std::size_t first, std::size_t rows) {
      db::Values values;
      values.reserve(rows * kItemColumns);
      for (std::size_t r = first; r < first + rows; ++r) append_item(values, items[r], b);
      tx.execute(insert_items_sql(rows), values);
    });
  });
}

// Saves a draft run with its full list of items and returns the new version, which the caller
// needs for its next write. Unlike create, it accepts an empty item list.
std::int64_t PayrollRepository::update(db::Executor& tx, const df::PayrollRun& run,
                                       const std::vector<df::PayrollItem>& items) const {
  domain_rule([&] { df::payroll::validate_period(run); });
  if (run.status != df::PayrollRunStatus::Draft)
    throw FinanceError(FinanceError::Variant::Validation,
                       std::string("only draft payroll runs can be updated"));
  check_items(items);
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // One clock reading, used for the run's updated_at and passed on to the item step.
    const Timestamp now = clock_.now();
    // The run goes first because its version test guards the items as well: if someone else has
    // saved in between, no row changes and expect_changed stops the call before an item is
    // touched.
    const auto changed = tx.execute(
        "UPDATE payroll_runs SET run_number = $3, period_start = $4, period_end = $5, pay_date = "
        "$6, location_id = $7, status = $8, notes = $9, approved_by = $10, approved_at = $11, "
        "version = $12, updated_at = $13 WHERE tenant_id = $1 AND id = $2 AND version = $14 AND "
        "deleted_at IS NULL",
        {db::uuid_value(b, run.tenant_id), db::uuid_value(b, run.id), text_or_null(run.run_number),
         db::date_text_value(b, run.period_start), db::date_text_value(b, run.period_end),
         db::date_text_value(b, run.pay_date), db::optional_uuid_value(b, run.location_id),
         db::Value::text(std::string(df::text_of(run.status))), text_or_null(run.notes),
         db::optional_uuid_value(b, run.approved_by), when_or_null(b, run.approved_at),
         db::Value::i64(run.version + 1), when(b, now), db::Value::i64(run.version)});
    expect_changed<FinanceError>(changed, "version mismatch or payroll run not found");
    // The helper gets the id reader, the statement builder and append_item together, since builder
    // and values must agree on the column order. The upsert lets new, changed and previously
    // deleted items go through one statement.
    utils::reconcile_children_in_rows<df::PayrollItem>(
        tx, run.tenant_id, run.id, items, now, utils::child_tables::kPayrollItems,
        [](const df::PayrollItem& i) { return i.id; }, upsert_items_sql, append_item);
    // The version written above: a run read at version 4 is now at 5.
    return run.version + 1;
  });
}

// Changes one item's amounts, payment and notes. Its employee and run stay as stored, and the
// run's own version does not move; touch does that.
void PayrollRepository::update_item(db::Executor& tx, const df::PayrollItem& item) const {
  domain_rule([&] { df::payroll::validate_line(item); });
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // Read first so that a missing item and an outdated version give different errors; the row
    // count of the UPDATE alone could not tell them apart. A missing item is reported as
    // PayrollRunNotFound.
    auto stored = tx.fetch_optional(
        "SELECT version FROM payroll_items WHERE tenant_id = $1 AND id = $2 AND deleted_at IS "
        "NULL",
        id_values(b, item.tenant_id, item.id));
    if (!stored) throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
    if (stored->i64("version") != item.version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    const auto changed = tx.execute(
        "UPDATE payroll_items SET gross_amount = $3, allowances_amount = $4, overtime_amount = "
        "$5, deductions_amount = $6, advance_deduction_amount = $7, net_amount = $8, "
        "payment_method = $9, paid_at = $10, notes = $11, version = $12, updated_at = $13, "
        "commission_amount = $14 WHERE tenant_id = $1 AND id = $2 AND version = $15 AND "
        "deleted_at IS NULL",
        {db::uuid_value(b, item.tenant_id), db::uuid_value(b, item.id), money(item.gross_amount),
         money(item.allowances_amount), money(item.overtime_amount), money(item.deductions_amount),
         money(item.advance_deduction_amount), money(item.net_amount),
         enum_or_null(item.payment_method), when_or_null(b, item.paid_at), text_or_null(item.notes),
         db::Value::i64(item.version + 1), when(b, clock_.now()), money(item.commission_amount),
         db::Value::i64(item.version)});
    // The version is tested again in the UPDATE, so a write that lands between the read and this
    // statement leaves zero rows changed and is reported here.
    expect_changed<FinanceError>(changed, "version mismatch or payroll item not found");
  });
}

// Raises the run's version and updated_at and nothing else. After it, a caller still holding the
// old version gets a mismatch on its next write, even though no other field of the run has
// changed.
void PayrollRepository::touch(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                              std::int64_t expected_version) const {
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    const auto changed = tx.execute(
        "UPDATE payroll_runs SET version = $3, updated_at = $4 WHERE tenant_id = $1 AND id = $2 "
        "AND version = $5 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id), db::Value::i64(expected_version + 1),
         when(b, clock_.now()), db::Value::i64(expected_version)});
    expect_changed<FinanceError>(changed, "version mismatch or payroll run not found");
  });
}

// Moves a run to another status if the domain allows that step from the stored status. The run's
// current state comes from the database, so the caller supplies just the expected version and the
// fields that change.
void PayrollRepository::set_status(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                   std::int64_t expected_version, df::PayrollRunStatus status,
                                   const PayrollStatusChange& change) const {
  repo_call<FinanceError>([&] {
    const df::PayrollRun stored = read_run(tx, tenant_id, id);
    if (stored.version != expected_version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    domain_rule([&] { df::payroll::ensure_status_transition(stored.status, status); });
    // The number in the change wins, then the stored one. A new one is drawn only on approval and
    // only when both are absent, so approving a numbered run keeps its number.
    std::optional<std::string> number = change.run_number ? change.run_number : stored.run_number;
    if (!number && status == df::PayrollRunStatus::Approved) number = draw(tx, tenant_id, clock_);
    const auto b = tx.backend();
    // The WHERE repeats the version and the status that were checked above, so the transition is
    // applied only to a row still in the state it was judged by.
    const auto changed = tx.execute(
        "UPDATE payroll_runs SET status = $3, run_number = $4, approved_by = $5, approved_at = "
        "$6, version = $7, updated_at = $8 WHERE tenant_id = $1 AND id = $2 AND version = $9 AND "
        "status = $10 AND deleted_at IS NULL",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
         db::Value::text(std::string(df::text_of(status))), text_or_null(number),
         db::optional_uuid_value(b, change.approved_by ? change.approved_by : stored.approved_by),
         when_or_null(b, change.approved_at ? change.approved_at : stored.approved_at),
         db::Value::i64(expected_version + 1), when(b, clock_.now()),
         db::Value::i64(expected_version),
         db::Value::text(std::string(df::text_of(stored.status)))});
    expect_changed<FinanceError>(changed, "version or status mismatch or payroll run not found");
  });
}

// Marks the run as deleted and leaves its item rows as they are. Queries that go from items to
// runs must therefore test the run's deleted_at too, as list_for_employee and
// employees_in_overlapping_runs do.
void PayrollRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                    std::int64_t expected_version) const {
  repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    auto row = tx.fetch_optional(
        "SELECT version, status FROM payroll_runs WHERE tenant_id = $1 AND id = $2 AND "
        "deleted_at IS NULL",
        id_values(b, tenant_id, id));
    // Three checks in order: the run exists, its version is the expected one, and its lifecycle
    // allows deletion from the stored status. Each has its own error, and an outdated version is
    // reported before a forbidden status.
    if (!row) throw FinanceError(FinanceError::Variant::PayrollRunNotFound);
    if (row->i64("version") != expected_version)
      throw FinanceError(FinanceError::Variant::Conflict, std::string("version mismatch"));
    if (!lifecycle::allows(lifecycle::kPayrollRun, row->text("status"), lifecycle::kDeleted))
      throw FinanceError(FinanceError::Variant::Validation,
                         std::string("only draft payroll runs can be deleted"));
    // One value for both columns, so deleted_at and updated_at are equal on the deleted row.
    const auto now = when(b, clock_.now());
    tx.execute(
        "UPDATE payroll_runs SET deleted_at = $3, version = $4, updated_at = $5 WHERE tenant_id = "
        "$1 AND id = $2",
        {db::uuid_value(b, tenant_id), db::uuid_value(b, id), now,
         db::Value::i64(expected_version + 1), now});
  });
}

// Looks up live employees by id. Ids that are unknown, deleted or another tenant's are simply
// missing from the map, so the caller must check for them. An empty list runs no query.
std::unordered_map<Uuid, PayrollEmployee> PayrollRepository::employees(
    db::Executor& tx, const Uuid& tenant_id, const std::vector<Uuid>& ids) const {
  return repo_call<FinanceError>([&] {
    std::unordered_map<Uuid, PayrollEmployee> out;
    std::vector<Uuid> wanted;
    std::unordered_set<Uuid> seen;
    // Drops repeated ids but keeps their first order, so a repeated employee takes up one
    // parameter.
    for (const auto& id : ids)
      if (seen.insert(id).second) wanted.push_back(id);
    const auto b = tx.backend();
    // In chunks, so a run of every employee stays within the statement's parameter limit.
    constexpr std::size_t kChunk = 500;
    // 1200 different ids make three statements of 500, 500 and 200, and their rows go into the
    // same map.
    for (std::size_t first = 0; first < wanted.size(); first += kChunk) {
      const std::size_t n = std::min(kChunk, wanted.size() - first);
      std::string sql =
          "SELECT id, code, full_name, location_id FROM employees WHERE tenant_id = $1 AND "
          "deleted_at IS NULL AND id IN (";
      db::Values values{db::uuid_value(b, tenant_id)};
      for (std::size_t k = 0; k < n; ++k) {
        if (k > 0) sql += ", ";
        // Placeholders start at $2 because $1 is the tenant: the first id of a chunk, k = 0, is
        // $2. The numbering starts again with each chunk, and so do the values.
        sql += "$" + std::to_string(k + 2);
        values.push_back(db::uuid_value(b, wanted[first + k]));
      }
      sql += ")";
      for (const auto& row : tx.fetch_all(sql, values)) {
        PayrollEmployee e{db::uuid_column(row, "id"), row.optional_text("code").value_or(""),
                          row.text("full_name"), db::optional_uuid_column(row, "location_id")};
        out.emplace(e.id, std::move(e));
      }
    }
    return out;
  });
}

// Lists who is already paid in a run whose period shares at least one day with the given one.
// There is one entry for each live item, so an employee in two such runs appears twice. The
// location is not considered.
std::vector<PayrollEmployeeRun> PayrollRepository::employees_in_overlapping_runs(
    db::Executor& tx, const Uuid& tenant_id, const std::optional<Uuid>& except_run,
    const std::string& period_start, const std::string& period_end) const {
  return repo_call<FinanceError>([&] {
    const auto b = tx.backend();
    // The end of the period is $2 and its start is $3, the reverse of the argument order, because
    // the run's start is compared with the end and the run's end with the start.
    db::Values values{db::uuid_value(b, tenant_id), db::date_text_value(b, period_end),
                      db::date_text_value(b, period_start)};
    // The limit the server checks pushed runs by, read from its declaration.
    constexpr auto& kLimit = domain::shared::limits::kOneRunPerEmployeeAndPeriod;
    const std::string run_start = "pr." + std::string(kLimit.start);
    const std::string run_end = "pr." + std::string(kLimit.end);
    // Table, column and state names come from constants and are joined into the text; tenant,
    // dates and excluded run go in as parameters. Both bounds are inclusive: for a period from the
    // 1st to the 15th, a run from the 15th to the 30th overlaps, and one from the 16th does not.
    std::string sql =
        "SELECT pi." + std::string(kLimit.item_key) +
        " AS user_id, pr.id AS run_id, pr.run_number, CAST(" + run_start +
        " AS TEXT) AS period_start_text, CAST(" + run_end + " AS TEXT) AS period_end_text FROM " +
        std::string(kLimit.table) + " pr JOIN " + std::string(kLimit.item_table) +
        " pi ON pi.tenant_id = pr.tenant_id AND pi." + std::string(kLimit.item_parent) +
        " = pr.id AND pi.deleted_at IS NULL WHERE pr.tenant_id = $1 AND "
        "pr.deleted_at IS NULL AND pr." +
        std::string(kLimit.state) + " <> '" + std::string(kLimit.void_state) + "' AND " +
        run_start + " <= $2 AND " + run_end + " >= $3";
    // Leaves out the run being edited, which would otherwise overlap with itself and report all
    // its own employees.
    if (except_run) {
      sql += " AND pr.id <> $4";
      values.push_back(db::uuid_value(b, *except_run));
    }
    sql += " ORDER BY pr.period_start, pr.run_number";
    std::vector<PayrollEmployeeRun> out;
    for (const auto& row : tx.fetch_all(sql, values))
      out.push_back({db::uuid_column(row, "user_id"), db::uuid_column(row, "run_id"),
                     row.optional_text("run_number"), row.text("period_start_text"),
                     row.text("period_end_text")});
    return out;
  });
}

}  // namespace ferrovane::persistence::finance
