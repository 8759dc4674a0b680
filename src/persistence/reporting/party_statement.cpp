#include "persistence/reporting/party_statement.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <unordered_map>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/text_cell.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "persistence/reporting/statements.hpp"
#include "persistence/trading/party_balances.hpp"

namespace ferrovane::persistence::reporting::statement {

namespace {

using domain::errors::CustomerProgramsError;

// The fixed words of one party kind, inserted into the statements' text.
struct StatementKind {
  bool customer;
  std::string_view party_table;
  std::string_view document_table;
  std::string_view party_column;
  std::string_view number_column;
  std::string_view bill_reference;
  std::string_view document_kind;
  std::string_view document_reference_type;
  std::string_view payment_kind;
  std::string_view payment_direction;
  std::string_view counter_direction;
};

constexpr StatementKind kCustomerStatement{
    true,   "customers",   "sales_orders", "customer_id", "so_number", "CAST(NULL AS TEXT)",
    "sale", "sales_order", "payment_in",   "in",          "out"};
constexpr StatementKind kSupplierStatement{false,
                                           "suppliers",
                                           "purchase_orders",
                                           "supplier_id",
                                           "po_number",
                                           "o.supplier_reference",
                                           "purchase",
                                           "purchase_order",
                                           "payment_out",
                                           "out",
                                           "in"};

constexpr std::string_view kCountedDocument =
    "o.deleted_at IS NULL AND o.status NOT IN ('draft','cancelled')";
constexpr std::string_view kChargingReferences =
    "('opening_balance', 'manual_charge', 'sales_return')";

std::optional<std::string> trimmed_nonblank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const auto first = text->find_first_not_of(" \t\r\n\f\v");
  if (first == std::string::npos) return std::nullopt;
  const auto last = text->find_last_not_of(" \t\r\n\f\v");
  return text->substr(first, last - first + 1);
}

bool blank(const std::optional<std::string>& text) {
  return !trimmed_nonblank(text).has_value();
}

// A column read as text; NULL or a value that is not text: absent.
std::optional<std::string> lenient_text(const db::Row& row, std::string_view column) {
  try {
    return row.optional_text(column);
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

// The document (alias o) and transaction (alias t) location filters.
std::string document_location(bool located) {
  return located ? " AND o.location_id = $5" : "";
}
std::string transaction_location(bool located) {
  return located ? " AND t.location_id = $5" : "";
}

// A statement's text follows from the back end, the kind of party and the
// statement's shape alone: each is written once, when first run, and kept
// for the life of the process (a few dozen texts at most).
enum class TextSlot : std::uint32_t { Header, Balances, Entries, Items, Charges };

const std::string& statement_text(TextSlot slot, db::BackendKind backend,
                                  std::initializer_list<bool> flags,
                                  const std::function<std::string()>& write) {
  std::uint32_t key = static_cast<std::uint32_t>(slot) << 16 | static_cast<std::uint32_t>(backend)
                                                                   << 8;
  std::uint32_t bit = 1;
  for (const bool flag : flags) {
    if (flag) key |= bit;
    bit <<= 1;
  }
  static std::mutex mutex;
  static std::unordered_map<std::uint32_t, std::string> texts;
  const std::lock_guard lock(mutex);
  auto found = texts.find(key);
  if (found == texts.end()) found = texts.emplace(key, write()).first;
  return found->second;
}

// $1 tenant, $2 party, $3 first day, $4 the day after the last, [$5 location],
// then the texts of the statement: $6 last day, $7 party type.
db::Values statement_values(const Uuid& tenant, const Uuid& party, const BusinessDate& from,
                            const BusinessDate& to, const std::optional<Uuid>& location,
                            std::string_view party_type) {
  return {db::Value::uuid(tenant),
          db::Value::uuid(party),
          db::Value::date(from),
          db::Value::date(to.add_days(1)),
          location ? db::Value::uuid(*location) : db::Value::null(db::ValueKind::uuid),
          db::Value::date(to),
          db::Value::text(std::string(party_type))};
}

std::string header_sql(const StatementKind& k) {
  return "SELECT name, code, phone, mobile, address_line1, city, state FROM " +
         std::string(k.party_table) + " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL";
}

void read_header(db::Executor& db, const StatementKind& k, const Uuid& tenant, const Uuid& party,
                 StatementData& out) {
  const std::string& sql =
      statement_text(TextSlot::Header, db.backend(), {k.customer}, [&] { return header_sql(k); });
  const auto row = repository_call([&] {
    return db.fetch_optional(sql, {db::Value::uuid(tenant), db::Value::uuid(party)});
  });
  if (!row)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation, "party not found");
  repository_call([&] {
    out.name = row->text("name");
    out.code = row->optional_text("code");
    const auto phone = row->optional_text("phone");
    out.phone = phone ? phone : row->optional_text("mobile");
    std::string address;
    for (const auto* column : {"address_line1", "city", "state"}) {
      const auto part = row->optional_text(column);
      if (blank(part)) continue;
      if (!address.empty()) address += ", ";
      address += *part;
    }
    if (!address.empty()) out.address = std::move(address);
    return 0;
  });
}

// A customer's kept balance (persistence/trading/party_balances.hpp), one
// row per location, as a CTE kb: how many rows are not whole numbers of
// ten-thousandths with nothing left out of them (odd), and the rows' values
// joined with ",".
std::string kept_balance_cte(bool located) {
  return ", kb AS (SELECT COALESCE(SUM(CASE WHEN typeof(b.balance) = 'integer' AND CAST(b.odd AS "
         "TEXT) = '0' THEN 0 ELSE 1 END), 0) AS odd, group_concat(CAST(b.balance AS TEXT), ',') AS "
         "balances FROM " +
         std::string(trading::kPartyBalancesTable) +
         " b WHERE b.tenant_id = $1 AND b.party_type = $7 AND b.party_id = $2" +
         (located ? " AND b.location_id = $5" : "") + ")";
}

// The balance before the first day and after the last: the counted
// documents, less the money of the payment direction, plus the charging
// money of the counter direction, and for a customer the shift of items
// billed on the other side of a boundary than their order.
//
// With `tail` (a customer's, from its kept balance) the documents and money
// are summed from the first day on instead, as docs_before etc. the rows
// from the first day and as docs_through etc. the rows after the range; the
// caller takes both from the kept balance of every row, so a statement of
// recent days reads none of the history before them. The same statement
// reads the kept balance (kept_balance_cte) as kept_odd and kept_balances.
std::string balances_sql(db::BackendKind backend, const StatementKind& k, bool located,
                         bool kept_shift, bool tail = false) {
  const auto sum = [&](std::string_view expression) {
    return reporting::finance::scaled_sum(backend, expression);
  };
  const std::string tx_filter =
      "t.tenant_id = $1 AND t.party_type = $7 AND t.party_id = $2 AND t.status = 'posted' AND "
      "t.deleted_at IS NULL AND " +
      std::string(tail ? "t.tx_date >= $3" : "t.tx_date < $4") + transaction_location(located);
  const std::string tx_sums =
      tail ? sum("t.amount") + " AS before_range, " +
                 sum("CASE WHEN t.tx_date >= $4 THEN t.amount ELSE 0 END") + " AS through_range"
           : sum("CASE WHEN t.tx_date < $3 THEN t.amount ELSE 0 END") + " AS before_range, " +
                 sum("t.amount") + " AS through_range";
  const std::string doc_sums =
      tail ? sum("o.total_amount") + " AS before_range, " +
                 sum("CASE WHEN o.order_date > $6 THEN o.total_amount ELSE 0 END") +
                 " AS through_range"
           : sum("CASE WHEN o.order_date < $3 THEN o.total_amount ELSE 0 END") +
                 " AS before_range, " + sum("o.total_amount") + " AS through_range";
  std::string sql = "WITH d AS (SELECT " + doc_sums + " FROM " + std::string(k.document_table) +
                    " o WHERE o.tenant_id = $1 AND o." + std::string(k.party_column) +
                    " = $2 AND " + std::string(kCountedDocument) +
                    (tail ? " AND o.order_date >= $3" : " AND o.order_date <= $6") +
                    document_location(located) + "), p AS (SELECT " + tx_sums +
                    " FROM transactions t WHERE " + tx_filter + " AND t.tx_type = '" +
                    std::string(k.payment_direction) + "'), q AS (SELECT " + tx_sums +
                    " FROM transactions t WHERE " + tx_filter + " AND t.tx_type = '" +
                    std::string(k.counter_direction) + "' AND t.reference_type IN " +
                    std::string(kChargingReferences) + ")";
  std::string shift_select = ", '0' AS shift_before, '0' AS shift_through";
  // A line's shift at day b: its total when billed before b on an order of
  // b or later, less it when billed from b on an order before b.
  const auto shift_at = [&](std::string_view line, std::string_view order_day,
                            std::string_view day) {
    const std::string l(line);
    const std::string o(order_day);
    const std::string b(day);
    return sum("CASE WHEN " + l + ".bill_date < " + b + " AND " + o + " >= " + b + " THEN " + l +
               ".line_total WHEN " + l + ".bill_date >= " + b + " AND " + o + " < " + b +
               " THEN -" + l + ".line_total ELSE 0 END");
  };
  if (k.customer && kept_shift) {
    // Only the kept lines whose later day is the first day or after can
    // lie on either side of it or of the day after the range.
    sql += ", s AS (SELECT " + shift_at("k", "k.order_date", "$3") + " AS before_range, " +
           shift_at("k", "k.order_date", "$4") + " AS through_range FROM " +
           std::string(kBillShiftTable) +
           " k WHERE k.tenant_id = $1 AND k.customer_id = $2 AND k.later_day >= $3" +
           (located ? " AND k.location_id = $5" : "") + ")";
  } else if (k.customer) {
    sql += ", s AS (SELECT " + shift_at("i", "o.order_date", "$3") + " AS before_range, " +
           shift_at("i", "o.order_date", "$4") +
           " AS through_range FROM sales_order_items i JOIN sales_orders o ON o.tenant_id = "
           "i.tenant_id AND o.id = i.so_id WHERE i.tenant_id = $1 AND o.customer_id = $2 AND "
           "i.deleted_at IS NULL AND i.bill_date IS NOT NULL AND " +
           std::string(kCountedDocument) + document_location(located) + ")";
  }
  if (k.customer) {
    shift_select =
        ", CAST(s.before_range AS TEXT) AS shift_before, CAST(s.through_range AS TEXT) AS "
        "shift_through";
  }
  if (tail) sql += kept_balance_cte(located);
  sql +=
      " SELECT CAST(d.before_range AS TEXT) AS docs_before, CAST(d.through_range AS TEXT) AS "
      "docs_through, CAST(p.before_range AS TEXT) AS paid_before, CAST(p.through_range AS TEXT) "
      "AS paid_through, CAST(q.before_range AS TEXT) AS charged_before, CAST(q.through_range AS "
      "TEXT) AS charged_through" +
      shift_select +
      (tail ? ", CAST(kb.odd AS TEXT) AS kept_odd, kb.balances AS kept_balances" : "") +
      " FROM d CROSS JOIN p CROSS JOIN q" + (k.customer ? " CROSS JOIN s" : "") +
      (tail ? " CROSS JOIN kb" : "");
  return sql;
}

// The sum of the kept balance's rows (texts of ten-thousandths joined with
// ","); none when one is not a whole number.
std::optional<Decimal> kept_balance_total(const std::optional<std::string>& joined) {
  Decimal total = Decimal::rescale(Decimal(0), 4);
  if (!joined) return total;
  std::string_view rest(*joined);
  while (true) {
    const auto comma = rest.find(',');
    const std::string part(rest.substr(0, comma));
    if (part.empty() || part.find_first_not_of("-0123456789") != std::string::npos)
      return std::nullopt;
    total = Decimal::add(total, reporting::finance::unscale(part));
    if (comma == std::string_view::npos) return total;
    rest.remove_prefix(comma + 1);
  }
}

void read_balances(db::Executor& db, const StatementKind& k, const db::Values& values, bool located,
                   bool kept, StatementData& out) {
  namespace fr = reporting::finance;
  Decimal opening = Decimal::rescale(Decimal(0), 4);
  Decimal closing = opening;
  if (kept && k.customer && db::local_table_ready(db, trading::kPartyBalancesTable)) {
    // The kept balance and the rows from the first day on, in one statement;
    // when the kept balance does not hold each row exactly, the sums over
    // every row below.
    const std::string& sql =
        statement_text(TextSlot::Balances, db.backend(), {k.customer, located, kept, true},
                       [&] { return balances_sql(db.backend(), k, located, kept, true); });
    const auto row = repository_call([&] { return db.fetch_optional(sql, values); });
    const std::optional<Decimal> whole =
        row && lenient_text(*row, "kept_odd") == "0" ? repository_call([&] {
          return kept_balance_total(lenient_text(*row, "kept_balances"));
        })
                                                     : std::nullopt;
    if (whole) {
      const auto part = [&](std::string_view column) {
        return fr::unscale(lenient_text(*row, column));
      };
      repository_call([&] {
        // Every row less those from the first day, or after the range.
        opening = Decimal::add(
            Decimal::add(Decimal::sub(*whole, part("docs_before")), part("paid_before")),
            Decimal::sub(part("shift_before"), part("charged_before")));
        closing = Decimal::add(
            Decimal::add(Decimal::sub(*whole, part("docs_through")), part("paid_through")),
            Decimal::sub(part("shift_through"), part("charged_through")));
        return 0;
      });
      out.opening = opening;
      out.closing = closing;
      return;
    }
  }
  const std::string& sql =
      statement_text(TextSlot::Balances, db.backend(), {k.customer, located, kept, false},
                     [&] { return balances_sql(db.backend(), k, located, kept, false); });
  const auto row = repository_call([&] { return db.fetch_optional(sql, values); });
  if (row) {
    const auto part = [&](std::string_view column) {
      return fr::unscale(lenient_text(*row, column));
    };
    repository_call([&] {
      opening = Decimal::add(Decimal::sub(part("docs_before"), part("paid_before")),
                             Decimal::add(part("charged_before"), part("shift_before")));
      closing = Decimal::add(Decimal::sub(part("docs_through"), part("paid_through")),
                             Decimal::add(part("charged_through"), part("shift_through")));
      return 0;
    });
  }
  out.opening = opening;
  out.closing = closing;
}

// How a statement's documents are picked: with a location filter or not,
// and whether the orders of other days with an item billed in the range are
// found from the tenant's items billed on those days (fewer of them than
// the customer's orders) or from the customer's orders.
struct StatementShape {
  bool located = false;
  bool billed_first = false;
  // A customer's with the kept shifts: the orders of other days come from
  // the customer's kept lines billed in the range.
  bool kept = false;
};

// The ids of the documents of the range: dated in it, and for a customer
// also the orders of other days with an item billed in it. Both are read
// from indexes alone (the party's documents by day, each order's items by
// bill day), so the cost follows the party's own documents, never the
// tenant's. Some ids may name documents that do not count (or, through the
// tenant's billed items, other customers' orders): document_rows checks
// them, and the breakdown keeps only the rows of the orders listed.
std::string picked_ids(const StatementKind& k, const StatementShape& shape) {
  const std::string table(k.document_table);
  const std::string party(k.party_column);
  std::string picked = "SELECT r.id FROM " + table + " r WHERE r.tenant_id = $1 AND r." + party +
                       " = $2 AND r.order_date >= $3 AND r.order_date <= $6";
  if (k.customer && shape.kept)
    picked += " UNION SELECT k.so_id FROM " + std::string(kBillShiftTable) +
              " k WHERE k.tenant_id = $1 AND k.customer_id = $2 AND k.bill_date >= $3 AND "
              "k.bill_date <= $6";
  else if (k.customer && shape.billed_first)
    picked +=
        " UNION SELECT bi.so_id FROM sales_order_items bi WHERE bi.tenant_id = $1 AND "
        "bi.deleted_at IS NULL AND bi.bill_date IS NOT NULL AND bi.bill_date >= $3 AND "
        "bi.bill_date <= $6";
  else if (k.customer)
    picked +=
        " UNION SELECT bi.so_id FROM sales_orders r2 CROSS JOIN sales_order_items bi WHERE "
        "r2.tenant_id = $1 AND r2.customer_id = $2 AND bi.so_id = r2.id AND bi.tenant_id = $1 "
        "AND bi.deleted_at IS NULL AND bi.bill_date >= $3 AND bi.bill_date <= $6";
  return picked;
}

// The documents of the range that count, each as the columns `columns`
// (over o, the document).
std::string document_rows(const StatementKind& k, const StatementShape& shape,
                          const std::string& columns) {
  const std::string table(k.document_table);
  const std::string party(k.party_column);
  const std::string counted = " AND o.tenant_id = $1 AND o." + party + " = $2 AND " +
                              std::string(kCountedDocument) + document_location(shape.located);
  if (k.customer && shape.kept) {
    // The orders of the range from the customer's statement index alone,
    // and those of other days with a line billed in it (a kept line, as
    // its bill day is another than its order's) looked up by their key.
    return "SELECT " + columns +
           " FROM sales_orders o WHERE o.order_date >= $3 AND o.order_date <= $6" + counted +
           " UNION ALL SELECT " + columns + " FROM (SELECT DISTINCT k.so_id FROM " +
           std::string(kBillShiftTable) +
           " k WHERE k.tenant_id = $1 AND k.customer_id = $2 AND k.bill_date >= $3 AND "
           "k.bill_date <= $6) AS billed CROSS JOIN sales_orders o WHERE o.id = billed.so_id AND "
           "(o.order_date < $3 OR o.order_date > $6)" +
           counted;
  }
  // CROSS JOIN keeps the picked ids outside: each is looked up by its key.
  return "SELECT " + columns + " FROM (" + picked_ids(k, shape) + ") AS picked CROSS JOIN " +
         table + " o WHERE o.id = picked.id" + counted;
}

struct StatementRow {
  StatementEntry entry;
  std::optional<std::string> order_id;
  Decimal tax;  // a sales order's, for its breakdown
  Decimal shipping;
};

std::string entries_sql(const StatementKind& k, const StatementShape& shape) {
  const bool located = shape.located;
  const std::string tx_filter =
      "FROM transactions t WHERE t.tenant_id = $1 AND t.party_type = $7 AND t.party_id = $2 AND "
      "t.status = 'posted' AND t.deleted_at IS NULL AND t.tx_date >= $3 AND t.tx_date < $4" +
      transaction_location(located);
  const std::string sales_return_number =
      " WHEN t.reference_type = 'sales_return' THEN (SELECT sr.sr_number FROM sales_returns sr "
      "WHERE sr.tenant_id = t.tenant_id AND sr.id = t.reference_id)";
  const std::string documents = document_rows(
      k, shape,
      "CAST(o.order_date AS TEXT) AS entry_date, '" + std::string(k.document_kind) +
          "' AS kind, o." + std::string(k.number_column) +
          " AS reference, CAST(o.total_amount AS TEXT) AS debit, '0' AS credit, CAST(NULL AS TEXT) "
          "AS notes, '" +
          std::string(k.document_reference_type) +
          "' AS reference_type, CAST(o.id AS TEXT) AS reference_id, CAST(o.location_id AS TEXT) AS "
          "location_id, CAST(o.id AS TEXT) AS order_id, " +
          std::string(k.bill_reference) + " AS bill_ref, " +
          (k.customer
               ? "CAST(o.tax_amount AS TEXT) AS tax, CAST(o.shipping_amount AS TEXT) AS shipping "
               : "CAST(NULL AS TEXT) AS tax, CAST(NULL AS TEXT) AS shipping"));
  const std::string payments =
      "SELECT substr(CAST(t.tx_date AS TEXT), 1, 10) AS entry_date, CASE WHEN t.reference_type "
      "= 'sales_return' THEN 'sales_return' ELSE '" +
      std::string(k.payment_kind) +
      "' END AS kind, t.tx_number AS reference, '0' AS debit, CAST(t.amount AS TEXT) AS credit, "
      "t.notes AS notes, CASE WHEN t.reference_type IS NULL OR t.reference_type IN "
      "('opening_balance', 'manual_charge') THEN 'transaction' ELSE t.reference_type END AS "
      "reference_type, CASE WHEN t.reference_type IS NULL OR t.reference_type IN "
      "('opening_balance', 'manual_charge') THEN CAST(t.id AS TEXT) ELSE CAST(t.reference_id AS "
      "TEXT) END AS reference_id, CAST(t.location_id AS TEXT) AS location_id, CAST(NULL AS TEXT) "
      "AS order_id, CASE WHEN t.party_type = 'supplier' AND t.reference_type = 'damage_case' "
      "THEN (SELECT dc.dc_number FROM damage_cases dc WHERE dc.tenant_id = t.tenant_id AND dc.id "
      "= t.reference_id)" +
      sales_return_number +
      " ELSE CAST(NULL AS TEXT) END AS bill_ref, CAST(NULL AS TEXT) AS tax, CAST(NULL AS TEXT) AS "
      "shipping " +
      tx_filter + " AND t.tx_type = '" + std::string(k.payment_direction) + "'";
  const std::string counter =
      "SELECT substr(CAST(t.tx_date AS TEXT), 1, 10) AS entry_date, CASE WHEN t.reference_type "
      "= 'sales_return' AND t.method = 'credit' THEN 'deduction' WHEN t.reference_type = "
      "'sales_return' THEN 'refund' ELSE t.reference_type END AS kind, t.tx_number AS reference, "
      "CAST(t.amount AS TEXT) AS debit, '0' AS credit, t.notes AS notes, CASE WHEN "
      "t.reference_type IN ('opening_balance', 'manual_charge') THEN 'transaction' ELSE "
      "t.reference_type END AS reference_type, CASE WHEN t.reference_type IN ('opening_balance', "
      "'manual_charge') THEN CAST(t.id AS TEXT) ELSE CAST(t.reference_id AS TEXT) END AS "
      "reference_id, CAST(t.location_id AS TEXT) AS location_id, CAST(NULL AS TEXT) AS order_id, "
      "CASE" +
      sales_return_number +
      " ELSE CAST(NULL AS TEXT) END AS bill_ref, CAST(NULL AS TEXT) AS tax, CAST(NULL AS TEXT) AS "
      "shipping " +
      tx_filter + " AND t.tx_type = '" + std::string(k.counter_direction) +
      "' AND t.reference_type IN " + std::string(kChargingReferences);
  // Ties within a day and kind are broken by the referenced id, so both
  // back ends list them alike; one row past the cap tells that it was hit.
  const std::string sql =
      "SELECT entry_date, kind, reference, debit, credit, notes, reference_type, reference_id, "
      "location_id, order_id, bill_ref, tax, shipping FROM ( " +
      documents + " UNION ALL " + payments + " UNION ALL " + counter +
      " ) AS ledger ORDER BY entry_date ASC, CASE kind WHEN 'sales_return' THEN 1 WHEN "
      "'deduction' THEN 2 WHEN 'refund' THEN 3 ELSE 0 END ASC, kind ASC, reference_id ASC LIMIT " +
      std::to_string(kStatementEntryCap + 1);
  return sql;
}

std::optional<Uuid> uuid_of_bytes(std::string_view bytes) {
  Uuid::Bytes b{};
  std::copy(bytes.begin(), bytes.end(), b.begin());
  return Uuid(b);
}

// The cells of one row of the statement's reads, by position: on SQLite
// read in place as the engine steps the row (nothing is copied until a
// value is taken), else from the row read.
class StatementCells {
 public:
  explicit StatementCells(const db::RowView& view) : view_(&view) {}
  explicit StatementCells(const db::Row& row) : row_(&row) {}

  // As lenient_text.
  std::optional<std::string_view> text(std::size_t at) const {
    if (view_ != nullptr) return view_->sqlite_text(at);
    const std::string* t = db::text_in_place(*row_, at);
    return t ? std::optional<std::string_view>(*t) : std::nullopt;
  }
  std::optional<std::string> copy(std::size_t at) const {
    const auto t = text(at);
    return t ? std::optional<std::string>(*t) : std::nullopt;
  }
  // As lenient_uuid: a text in a standard form or the native value; anything
  // else gives none.
  std::optional<Uuid> uuid(std::size_t at) const {
    std::optional<std::string_view> t;
    if (view_ != nullptr) {
      if (const auto b = view_->sqlite_blob(at); b && b->size() == 16) return uuid_of_bytes(*b);
      t = view_->sqlite_text(at);
    } else if (at < row_->size()) {
      const db::Cell& c = row_->cell(at);
      if (c.storage == db::Storage::Blob && c.pg_type == 0 && c.text.size() == 16)
        return uuid_of_bytes(c.text);
      if (c.storage == db::Storage::Text && c.pg_type == db::pg_oid::kUuid)
        t = c.text;
      else
        t = text(at);
    }
    if (!t) return std::nullopt;
    auto parsed = Uuid::parse(*t);
    return parsed ? std::optional<Uuid>(parsed.value()) : std::nullopt;
  }
  // As decimal_or_zero of the text.
  Decimal decimal(std::size_t at) const;

 private:
  const db::RowView* view_ = nullptr;
  const db::Row* row_ = nullptr;
};

// Runs a read of the statement and hands each row's cells to `sink`.
template <class Sink>
void for_each_statement_row(db::Executor& db, const std::string& sql, const db::Values& values,
                            Sink&& sink) {
  repository_call([&] {
    if (db.backend() == db::BackendKind::Sqlite)
      db::for_each_row_view(db, sql, values,
                            [&](const db::RowView& view) { sink(StatementCells(view)); });
    else
      db::for_each_row(db, sql, values, [&](const db::Row& row) { sink(StatementCells(row)); });
    return 0;
  });
}

std::string_view trimmed_view(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

Decimal StatementCells::decimal(std::size_t at) const {
  const auto t = text(at);
  if (!t) return Decimal(0);
  const auto trimmed = trimmed_view(*t);
  if (trimmed.empty()) return Decimal(0);
  auto parsed = db::parse_decimal_text(trimmed);
  return parsed ? parsed.value() : Decimal(0);
}

std::vector<StatementRow> read_entries(db::Executor& db, const StatementKind& k,
                                       const db::Values& values, const StatementShape& shape,
                                       bool& capped) {
  // The columns of entries_sql, by position.
  enum Column : std::size_t {
    kDate,
    kKind,
    kReference,
    kDebit,
    kCredit,
    kNotes,
    kReferenceType,
    kReferenceId,
    kLocationId,
    kOrderId,
    kBillRef,
    kTax,
    kShipping
  };
  const std::string& sql = statement_text(
      TextSlot::Entries, db.backend(), {k.customer, shape.located, shape.billed_first, shape.kept},
      [&] { return entries_sql(k, shape); });
  std::vector<StatementRow> out;
  capped = false;
  for_each_statement_row(db, sql, values, [&](const StatementCells& row) {
    if (static_cast<std::int64_t>(out.size()) >= kStatementEntryCap) {
      // One row past the cap tells that it was hit.
      capped = true;
      return;
    }
    if (out.empty()) out.reserve(1024);
    StatementRow& r = out.emplace_back();
    if (const auto date = row.text(kDate)) r.entry.date = *date;
    if (const auto kind = row.text(kKind)) r.entry.kind = *kind;
    r.entry.reference = row.copy(kReference);
    r.entry.notes = row.copy(kNotes);
    r.entry.reference_type = row.copy(kReferenceType);
    if (const auto bill = row.text(kBillRef); bill && !trimmed_view(*bill).empty())
      r.entry.bill_reference = std::string(*bill);
    // Stored amounts carry four places (SQLite may give a whole amount back
    // without them).
    r.entry.debit = Decimal::rescale(row.decimal(kDebit), 4);
    r.entry.credit = Decimal::rescale(row.decimal(kCredit), 4);
    r.entry.reference_id = row.uuid(kReferenceId);
    r.entry.location_id = row.uuid(kLocationId);
    r.order_id = row.copy(kOrderId);
    r.tax = row.decimal(kTax);
    r.shipping = row.decimal(kShipping);
  });
  return out;
}

// The breakdown's statements: the live items of the range's orders, and
// their counted charges in the order they were added. Both read the picked
// ids unchecked: a row of an order the entries do not list is left out.
std::string sale_items_sql(const StatementShape& shape) {
  return "SELECT CAST(i.so_id AS TEXT) AS so_id, i.bill_reference AS label, CAST(i.bill_date AS "
         "TEXT) AS detail, CAST(i.line_total AS TEXT) AS amount FROM sales_order_items i WHERE "
         "i.tenant_id = $1 AND i.deleted_at IS NULL AND i.so_id IN (" +
         picked_ids(kCustomerStatement, shape) + ")";
}

std::string sale_charges_sql(const StatementShape& shape) {
  return "SELECT CAST(c.sales_order_id AS TEXT) AS so_id, c.label AS label, c.charge_kind AS "
         "detail, CAST(c.amount AS TEXT) AS amount FROM sales_order_charges c WHERE c.tenant_id "
         "= $1 AND c.deleted_at IS NULL AND (c.billed_to = 'customer' OR c.charge_kind = "
         "'round_off') AND c.sales_order_id IN (" +
         picked_ids(kCustomerStatement, shape) +
         ") ORDER BY CAST(c.created_at AS TEXT), CAST(c.id AS TEXT)";
}

// The orders of a statement by id text, found by a view of the text. The
// map does not keep its keys' hashes and hashes a node's key again at each
// step along a bucket, so the hash is cheap: the last 16 characters of an
// id's text (where the ids of one customer's orders differ) mixed, and the
// whole text only when it is shorter. Keys still match by the whole text.
struct OrderIdHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view id) const noexcept {
    if (id.size() < 16) return std::hash<std::string_view>{}(id);
    std::uint64_t high = 0;
    std::uint64_t low = 0;
    std::memcpy(&high, id.data() + id.size() - 16, 8);
    std::memcpy(&low, id.data() + id.size() - 8, 8);
    std::uint64_t x = high ^ (low * 0x9E3779B97F4A7C15ULL) ^ id.size();
    x ^= x >> 31;
    x *= 0xBF58476D1CE4E5B9ULL;
    x ^= x >> 27;
    x *= 0x94D049BB133111EBULL;
    return static_cast<std::size_t>(x ^ (x >> 31));
  }
};
using SaleOrderMap = std::unordered_map<std::string, SaleOrderParts, OrderIdHash, std::equal_to<>>;

// The orders of a customer statement (from its entries) with their items and charges.
SaleOrderMap load_sale_order_parts(db::Executor& db, const db::Values& values,
                                   const StatementShape& shape,
                                   const std::vector<StatementRow>& rows) {
  SaleOrderMap parts;
  parts.reserve(rows.size());
  for (const auto& r : rows) {
    if (!r.order_id) continue;
    SaleOrderParts p;
    p.total = r.entry.debit;
    p.tax = r.tax;
    p.shipping = r.shipping;
    parts.emplace(*r.order_id, std::move(p));
  }
  if (parts.empty()) return parts;
  // The columns of sale_items_sql and sale_charges_sql, by position.
  enum Column : std::size_t { kOrder, kLabel, kDetail, kAmount };
  const std::string& items_sql =
      statement_text(TextSlot::Items, db.backend(), {shape.located, shape.billed_first, shape.kept},
                     [&] { return sale_items_sql(shape); });
  for_each_statement_row(db, items_sql, values, [&](const StatementCells& row) {
    const auto id = row.text(kOrder);
    if (!id) return;
    const auto found = parts.find(*id);
    if (found == parts.end()) return;
    BillGroupKey key;
    if (const auto label = row.text(kLabel)) {
      const auto trimmed = trimmed_view(*label);
      if (!trimmed.empty()) key.bill_reference = std::string(trimmed);
    }
    key.bill_date = row.copy(kDetail);
    const Decimal amount = row.decimal(kAmount);
    auto [group, fresh] = found->second.bill_groups.try_emplace(std::move(key), Decimal(0));
    group->second = Decimal::add(group->second, amount);
  });
  const std::string& charges_sql = statement_text(TextSlot::Charges, db.backend(),
                                                  {shape.located, shape.billed_first, shape.kept},
                                                  [&] { return sale_charges_sql(shape); });
  for_each_statement_row(db, charges_sql, values, [&](const StatementCells& row) {
    const auto id = row.text(kOrder);
    if (!id) return;
    const auto found = parts.find(*id);
    if (found == parts.end()) return;
    std::optional<std::string> label;
    if (const auto text = row.text(kLabel); text && !trimmed_view(*text).empty())
      label = std::string(*text);
    const auto kind = row.text(kDetail);
    found->second.charges.push_back(
        {kind ? std::string(*kind) : std::string(), std::move(label), row.decimal(kAmount)});
  });
  return parts;
}

}  // namespace

bool bill_shift_kept(db::Executor& db) {
  return repository_call([&] { return db::local_table_ready(db, kBillShiftTable); });
}

std::vector<std::string> statement_texts(db::BackendKind backend, std::string_view party_type,
                                         bool located, bool billed_first, bool kept_shift) {
  const StatementKind& k = party_type == "customer" ? kCustomerStatement : kSupplierStatement;
  const StatementShape shape{located, billed_first, k.customer && kept_shift};
  std::vector<std::string> out{header_sql(k)};
  out.push_back(balances_sql(backend, k, located, kept_shift, shape.kept));
  out.push_back(entries_sql(k, shape));
  if (k.customer) {
    out.push_back(sale_items_sql(shape));
    out.push_back(sale_charges_sql(shape));
  }
  return out;
}

db::Values statement_text_values(const Uuid& tenant, std::string_view party_type, const Uuid& party,
                                 const BusinessDate& from, const BusinessDate& to,
                                 const std::optional<Uuid>& location) {
  return statement_values(tenant, party, from, to, location, party_type);
}

StatementBalances statement_balances(db::Executor& db, const Uuid& tenant,
                                     std::string_view party_type, const Uuid& party,
                                     const BusinessDate& from, const BusinessDate& to,
                                     const std::optional<Uuid>& location, bool kept) {
  const StatementKind& k = party_type == "customer" ? kCustomerStatement : kSupplierStatement;
  StatementData out;
  read_balances(db, k, statement_values(tenant, party, from, to, location, party_type),
                location.has_value(), kept && k.customer && bill_shift_kept(db), out);
  return {out.opening, out.closing};
}

bool billed_items_first(db::Executor& db, const db::Values& values) {
  // The customer's orders first; the billed items are counted only up to
  // that number, so a customer with few orders pays for few.
  const auto counted = [&](const std::string& sql, const db::Values& bound) {
    const auto row = repository_call([&] { return db.fetch_optional(sql, bound); });
    return row ? decimal_or_zero(lenient_text(*row, "n")) : Decimal(0);
  };
  const Decimal orders = counted(
      "SELECT CAST(COUNT(*) AS TEXT) AS n FROM (SELECT 1 FROM sales_orders r WHERE r.tenant_id "
      "= $1 AND r.customer_id = $2 LIMIT 100000) AS r",
      values);
  if (orders.is_zero()) return false;
  db::Values bound = values;
  bound.push_back(db::Value::i64(static_cast<std::int64_t>(orders.coefficient())));
  const Decimal billed = counted(
      "SELECT CAST(COUNT(*) AS TEXT) AS n FROM (SELECT 1 FROM sales_order_items bi WHERE "
      "bi.tenant_id = $1 AND bi.deleted_at IS NULL AND bi.bill_date IS NOT NULL AND bi.bill_date "
      ">= $3 AND bi.bill_date <= $6 LIMIT $8) AS b",
      bound);
  return billed < orders;
}

Decimal decimal_or_zero(const std::optional<std::string>& text) {
  const auto trimmed = trimmed_nonblank(text);
  if (!trimmed) return Decimal(0);
  auto parsed = db::parse_decimal_text(*trimmed);
  return parsed ? parsed.value() : Decimal(0);
}

namespace {

// The number yyyymmdd of a text "YYYY-MM-DD" of digits; none for any other text.
std::optional<std::uint32_t> day_number(std::string_view text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  std::uint32_t n = 0;
  for (std::size_t i = 0; i < 10; ++i) {
    if (i == 4 || i == 7) continue;
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    n = n * 10 + static_cast<std::uint32_t>(text[i] - '0');
  }
  return n;
}

// The entries that take a sale entry's place (split_sale_entry), appended
// to `out`; the order has items.
void append_sale_parts(const StatementEntry& sale, const SaleOrderParts& parts,
                       std::string_view from, std::string_view to,
                       std::vector<StatementEntry>& out) {
  Decimal built(0);
  const auto add = [&](std::string_view name, const std::optional<std::string>& bill_reference,
                       const std::optional<std::string>& bill_date,
                       const std::optional<std::string>& label, const Decimal& amount) {
    built = Decimal::add(built, amount);
    if (name != "sale" && amount.is_zero()) return;
    const std::string& date = bill_date ? *bill_date : sale.date;
    if (date < from || date > to) return;
    StatementEntry& e = out.emplace_back();
    e.date = date;
    e.kind = name;
    e.reference = sale.reference;
    e.reference_type = sale.reference_type;
    e.reference_id = sale.reference_id;
    e.location_id = sale.location_id;
    e.notes = label;
    e.bill_reference = bill_reference;
    if (amount.is_negative()) {
      e.debit = Decimal(0);
      e.credit = amount.abs();
    } else {
      e.debit = amount;
      e.credit = Decimal(0);
    }
  };
  const std::optional<std::string> none;
  for (const auto& [key, amount] : parts.bill_groups)
    add("sale", key.bill_reference, key.bill_date, none, amount);
  add("sale_tax", none, none, none, parts.tax);
  add("sale_shipping", none, none, none, parts.shipping);
  for (const auto& charge : parts.charges) {
    if (charge.kind == "round_off")
      add("round_off", none, none, charge.label, charge.amount.negated());
    else
      add("charge_" + charge.kind, none, none, charge.label, charge.amount);
  }
  // The adjustment is what the components leave of the total.
  const Decimal adjustment = Decimal::sub(parts.total, built);
  add("sale_adjustment", none, none, none, adjustment);
}

}  // namespace

std::vector<StatementEntry> split_sale_entry(const StatementEntry& sale,
                                             const SaleOrderParts& parts, std::string_view from,
                                             std::string_view to) {
  if (parts.bill_groups.empty()) return {sale};
  std::vector<StatementEntry> out;
  append_sale_parts(sale, parts, from, to, out);
  return out;
}

StatementData party_statement(db::Executor& db, const Uuid& tenant, std::string_view party_type,
                              const Uuid& party, const BusinessDate& from, const BusinessDate& to,
                              const std::optional<Uuid>& location) {
  const StatementKind* kind = party_type == "customer"   ? &kCustomerStatement
                              : party_type == "supplier" ? &kSupplierStatement
                                                         : nullptr;
  if (!kind)
    throw CustomerProgramsError(CustomerProgramsError::Variant::Validation,
                                "unsupported party_type: " + std::string(party_type));
  if (auto* pool = dynamic_cast<db::Pool*>(&db)) {
    // Every statement on one connection: borrowed once, and its record of
    // the kept tables found serves each look-up.
    auto conn = repository_call([&] { return pool->acquire(); });
    return party_statement(conn, tenant, party_type, party, from, to, location);
  }
  StatementData out;
  read_header(db, *kind, tenant, party, out);
  const db::Values values = statement_values(tenant, party, from, to, location, party_type);
  StatementShape shape{location.has_value(), false, kind->customer && bill_shift_kept(db)};
  shape.billed_first = kind->customer && !shape.kept && billed_items_first(db, values);
  const bool located = shape.located;
  read_balances(db, *kind, values, located, shape.kept, out);
  auto rows = read_entries(db, *kind, values, shape, out.capped);
  if (!kind->customer) {
    out.entries.reserve(rows.size());
    for (auto& r : rows) out.entries.push_back(std::move(r.entry));
    return out;
  }
  const auto parts = load_sale_order_parts(db, values, shape, rows);
  const std::string first = from.to_text();
  const std::string last = to.to_text();
  std::vector<StatementEntry> listed;
  listed.reserve(rows.size() * 2);
  for (auto& r : rows) {
    const auto found = r.order_id ? parts.find(std::string_view(*r.order_id)) : parts.end();
    if (found == parts.end() || found->second.bill_groups.empty()) {
      listed.push_back(std::move(r.entry));
      continue;
    }
    append_sale_parts(r.entry, found->second, first, last, listed);
  }
  rows.clear();
  // By day, keeping the order within a day: (day, position) pairs are
  // sorted, and each entry is moved once. A day "YYYY-MM-DD" is its number
  // (which orders as the text does); any other text sorts the texts.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> order;
  order.reserve(listed.size());
  bool numbered = true;
  bool sorted = true;
  for (std::uint32_t i = 0; i < listed.size() && numbered; ++i) {
    const auto day = day_number(listed[i].date);
    numbered = day.has_value();
    if (numbered) {
      if (!order.empty() && *day < order.back().first) sorted = false;
      order.emplace_back(*day, i);
    }
  }
  if (numbered && sorted) {
    out.entries = std::move(listed);
    return out;
  }
  if (numbered) {
    std::sort(order.begin(), order.end());
  } else {
    order.clear();
    for (std::uint32_t i = 0; i < listed.size(); ++i) order.emplace_back(0, i);
    std::stable_sort(order.begin(), order.end(), [&](const auto& a, const auto& b) {
      return listed[a.second].date < listed[b.second].date;
    });
  }
  // The entries are put in place by following the permutation's cycles:
  // each is moved once, and no second list is made.
  std::vector<bool> placed(listed.size(), false);
  for (std::size_t start = 0; start < listed.size(); ++start) {
    if (placed[start] || order[start].second == start) continue;
    StatementEntry held = std::move(listed[start]);
    std::size_t at = start;
    while (true) {
      placed[at] = true;
      const std::size_t next = order[at].second;
      if (next == start) {
        listed[at] = std::move(held);
        break;
      }
      listed[at] = std::move(listed[next]);
      at = next;
    }
  }
  out.entries = std::move(listed);
  return out;
}

}  // namespace ferrovane::persistence::reporting::statement
