/*
 * Reads, writes and soft-deletes customers rows, handing them out as records or directly as JSON
 * text. Both list forms share the statement built by listed_sql: list turns rows into records
 * through customer_at, while write_listed copies cells into the text and falls back to customer_at
 * for a row it cannot copy. Balances come from separate queries and are matched to customers by id
 * in memory. create and update share record_values, whose order fixes their placeholder numbers.
 * Database errors leave as TradingError, through customer_guarded or, for the numbering in create,
 * directly.
 */
#include "persistence/trading/customer_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/trading/party.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/party_balances.hpp"
#include "persistence/trading/party_search.hpp"
#include "persistence/utils/cell_text.hpp"
#include "persistence/utils/column_reads.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using records::trading::Address;
using records::trading::text_of;
namespace cells = utils::cells;

// The names carry the alias c, so a statement using this list must read FROM customers c.
// current_balance is left out on purpose: the balance is passed to the row readers from outside.
// Readers find columns by name, so the order here is free.
constexpr std::string_view kColumns =
    "c.id, c.tenant_id, c.code, c.name, c.type, c.price_level_id, c.email, c.phone, c.mobile, "
    "c.tax_id, c.invoice_numbers, c.address_line1, c.address_line2, c.city, c.state, "
    "c.postal_code, c.country, c.credit_limit, c.notes, c.status, c.version, c.deleted_at, "
    "c.created_at, c.updated_at";

// Every failure of this repository: a unique violation is the duplicate code,
// anything else the database's own text.
[[noreturn]] void fail(const db::Error& e) {
  if (db::is_unique_violation(e))
    throw TradingError(TradingError::Variant::DuplicateCustomerCode,
                       std::string("A customer with this code already exists"));
  throw repository_error<TradingError>(e);
}

// Runs the body and passes its result through, void included. Only db::Error is caught, so a
// TradingError thrown inside, such as CustomerNotFound in find_by_id, reaches the caller
// unchanged. No return follows the catch because fail never returns.
template <class Body>
decltype(auto) customer_guarded(Body&& body) {
  try {
    return body();
  } catch (const db::Error& e) {
    fail(e);
  }
}

// An absent value is still bound, as a null that keeps the text kind, so the number of parameters
// is the same whichever fields are set.
db::Value customer_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}

Timestamp customer_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// The columns from type to updated_at shared by the insert ($5..$24) and the
// update, in the insert's order.
db::Values record_values(db::BackendKind b, const CustomerRecord& c) {
  // Null when the record has no address. The five address parts are then written as NULL and the
  // country as "PK", which is exactly the combination the readers turn back into an absent
  // address.
  const Address* a = c.address ? &*c.address : nullptr;
  // Takes a pointer to the member rather than its value, so the test for an absent address sits in
  // one place and no field is read through a null pointer.
  const auto part = [&](const std::optional<std::string> Address::*member) {
    return a ? customer_text_or_null(a->*member) : db::Value::null(db::ValueKind::text);
  };
  // Twenty values whose positions matter: create and update put four values in front, so the first
  // lands on $5. update also removes created_at by its index, so adding, dropping or moving an
  // entry means changing both statements and that index.
  return {db::Value::text(std::string(text_of(c.customer_type))),
          db::optional_uuid_value(b, c.price_level_id),
          customer_text_or_null(c.contact.email),
          customer_text_or_null(c.contact.phone),
          customer_text_or_null(c.contact.mobile),
          customer_text_or_null(c.tax_id),
          part(&Address::line1),
          part(&Address::line2),
          part(&Address::city),
          part(&Address::state),
          part(&Address::postal_code),
          db::Value::text(a ? a->country : std::string("PK")),
          db::Value::decimal(money4(c.credit_limit)),
          db::Value::decimal(money4(c.current_balance)),
          customer_text_or_null(c.notes),
          db::Value::text(std::string(text_of(c.status))),
          db::Value::i64(c.version),
          db::Value::null(db::ValueKind::timestamp),
          db::timestamp_value(b, c.created_at.to_sys_time()),
          db::timestamp_value(b, c.updated_at.to_sys_time())};
}

// Kept out of record_values because both statements bind it after the shared columns: as $25 in
// the insert and as $24 in the update.
db::Value invoice_value(const CustomerRecord& c) {
  return customer_text_or_null(domain::trading::invoice_numbers_text(c.invoice_numbers));
}

// The position of every column a customer is read from (the list's
// statement names them all), found in its first row.
struct CustomerColumns {
  // Looks each name up once, so reading a long list costs an index per cell instead of a search by
  // name. The positions hold only for rows of the same statement as the row given here.
  explicit CustomerColumns(const db::Row& row) {
    auto at = [&](std::string_view column) { return utils::position_of(row, column); };
    id = at("id");
    tenant_id = at("tenant_id");
    code = at("code");
    name = at("name");
    type = at("type");
    price_level_id = at("price_level_id");
    email = at("email");
    phone = at("phone");
    mobile = at("mobile");
    tax_id = at("tax_id");
    invoice_numbers = at("invoice_numbers");
    address_line1 = at("address_line1");
    address_line2 = at("address_line2");
    city = at("city");
    state = at("state");
    postal_code = at("postal_code");
    country = at("country");
    credit_limit = at("credit_limit");
    notes = at("notes");
    status = at("status");
    version = at("version");
    created_at = at("created_at");
    updated_at = at("updated_at");
  }
  // These have no default values, so a member added here also needs its line in the constructor or
  // it holds an indeterminate position. deleted_at is selected but has no position, since the list
  // returns live rows only.
  std::size_t id, tenant_id, code, name, type, price_level_id, email, phone, mobile, tax_id,
      invoice_numbers, address_line1, address_line2, city, state, postal_code, country,
      credit_limit, notes, status, version, created_at, updated_at;
};

// The customer of one list row whose id was read already, as
// customer_from_row reads it.
CustomerRecord customer_at(const db::Row& row, const CustomerColumns& col, const Uuid& id,
                           const Decimal& balance) {
  using namespace utils;
  // Must stay in step with customer_from_row and listed_customer_text. A field treated differently
  // in one of them would make the same customer look different in find_by_id, list and
  // write_listed.
  CustomerRecord c;
  c.id = id;
  c.tenant_id = uuid_at(row, col.tenant_id);
  c.code = domain::trading::readable_customer_code(text_at(row, col.code));
  c.name = text_at(row, col.name);
  c.customer_type = records::trading::customer_type_from_text(text_at(row, col.type));
  c.price_level_id = optional_uuid_at(row, col.price_level_id);
  c.contact.email = optional_text_at(row, col.email);
  c.contact.phone = optional_text_at(row, col.phone);
  c.contact.mobile = optional_text_at(row, col.mobile);
  c.tax_id = optional_text_at(row, col.tax_id);
  // A NULL cell leaves the record's list empty; listed_customer_text writes the matching [] for
  // it.
  if (auto invoices = optional_text_at(row, col.invoice_numbers))
    c.invoice_numbers = domain::trading::invoice_numbers_from_text(*invoices);
  Address address;
  address.line1 = optional_text_at(row, col.address_line1);
  address.line2 = optional_text_at(row, col.address_line2);
  address.city = optional_text_at(row, col.city);
  address.state = optional_text_at(row, col.state);
  address.postal_code = optional_text_at(row, col.postal_code);
  address.country = text_at(row, col.country);
  if (address.line1 || address.city || address.postal_code || address.country != "PK")
    c.address = std::move(address);
  c.credit_limit = decimal_at(row, col.credit_limit);
  c.current_balance = balance;
  c.notes = optional_text_at(row, col.notes);
  c.status = records::trading::party_status_from_text(text_at(row, col.status));
  c.version = i64_at(row, col.version);
  c.created_at = customer_utc(timestamp_at(row, col.created_at));
  c.updated_at = customer_utc(timestamp_at(row, col.updated_at));
  return c;
}

// The list's statement for the filter, its parameters appended to `values`.
std::string listed_sql(db::BackendKind b, const Uuid& tenant_id, const CustomerFilter& filter,
                       db::Values& values) {
  // `values` must come in empty, because the tenant is written as a fixed $1 in the statement
  // below.
  values.push_back(db::uuid_value(b, tenant_id));
  std::string sql = "SELECT " + std::string(kColumns) +
                    " FROM customers c WHERE c.tenant_id = $1 AND c.deleted_at IS NULL";
  if (filter.status) {
    // The value is pushed first, so the new size is its placeholder number. With status and type
    // both given they become $2 and $3; with the type alone, the type is $2. Swapping the push and
    // the size would point the condition at the previous parameter.
    values.push_back(db::Value::text(std::string(text_of(*filter.status))));
    sql += " AND c.status = $" + std::to_string(values.size());
  }
  if (filter.customer_type) {
    values.push_back(db::Value::text(std::string(text_of(*filter.customer_type))));
    sql += " AND c.type = $" + std::to_string(values.size());
  }
  if (filter.search) {
    sql += search_condition(*filter.search, {"c.name", "c.code", "c.phone", "c.mobile", "c.email"},
                            values);
  }
  // The id breaks ties of the change time, so pages neither repeat nor skip a row.
  sql += " ORDER BY c.updated_at DESC, c.id DESC";
  // Has to come last: the page cut follows ORDER BY in SQL, and its parameters are numbered after
  // those of the filter.
  sql += page_clause(filter.page, filter.page_size, values);
  return sql;
}

// Appends the record text of a listed customer straight from its row's
// cells, field by field as the record writer writes the CustomerRecord that
// customer_at reads from the row (its keys, their order, the left-out absent
// fields); false for a row in another stored form (a code the code rule
// would change, a cell of another storage, an id in another spelling), whose
// text the caller cuts off and writes through its record.
bool listed_customer_text(records::TextWriter& w, const db::RowView& row,
                          const CustomerColumns& col, const Decimal& balance) {
  using namespace std::string_view_literals;
  // The same buffer that `w` writes to, so direct appends and calls on `w` must stay in output
  // order. A false return can leave half a customer in it, which is why the caller remembers where
  // the customer began.
  std::string& out = w.buffer();
  if (!cells::id(out, "{\"id\":", row, col.id)) return false;
  if (!cells::id(out, ",\"tenantId\":", row, col.tenant_id)) return false;
  // The cell is copied as it stands only if the code rule would leave it alone. Any other code
  // goes through customer_at, which applies readable_customer_code.
  const auto code = row.sqlite_text(col.code);
  if (!code || !domain::trading::code_reads_as_stored(*code)) return false;
  out.append(R"(,"code":)"sv);
  w.string(*code);
  if (!cells::text(w, ",\"name\":", row, col.name)) return false;
  const auto type = row.sqlite_text(col.type);
  if (!type) return false;
  out.append(R"(,"customerType":)"sv);
  // The type is read and written again instead of being copied, so a text the lenient reader maps
  // to another value comes out as it would from the record. The status below is handled the same
  // way.
  records::write_to<records::trading::CustomerType>(
      w, records::trading::customer_type_from_text(*type));
  // A NULL price level leaves the key out altogether. Only a cell that holds something but cannot
  // be copied as an id sends the row to the record path.
  if (!cells::null_at(row, col.price_level_id) &&
      !cells::id(out, ",\"priceLevelId\":", row, col.price_level_id))
    return false;
  if (!cells::nullable_text(w, ",\"contact\":{\"email\":", row, col.email) ||
      !cells::nullable_text(w, ",\"phone\":", row, col.phone) ||
      !cells::nullable_text(w, ",\"mobile\":", row, col.mobile))
    return false;
  out.push_back('}');
  const auto country = row.sqlite_text(col.country);
  if (!country) return false;
  if (!cells::null_at(row, col.address_line1) || !cells::null_at(row, col.city) ||
      !cells::null_at(row, col.postal_code) || *country != "PK") {
    if (!cells::nullable_text(w, ",\"address\":{\"line1\":", row, col.address_line1) ||
        !cells::nullable_text(w, ",\"line2\":", row, col.address_line2) ||
        !cells::nullable_text(w, ",\"city\":", row, col.city) ||
        !cells::nullable_text(w, ",\"state\":", row, col.state) ||
        !cells::nullable_text(w, ",\"postalCode\":", row, col.postal_code))
      return false;
    out.append(R"(,"country":)"sv);
    w.string(*country);
    out.push_back('}');
  }
  if (!cells::optional_text(w, ",\"taxId\":", row, col.tax_id)) return false;
  if (cells::null_at(row, col.invoice_numbers)) {
    out.append(R"(,"invoiceNumbers":[])"sv);
  } else {
    const auto invoices = row.sqlite_text(col.invoice_numbers);
    if (!invoices) return false;
    out.append(R"(,"invoiceNumbers":)"sv);
    // The stored text is split into its numbers first, so the array has the same elements as the
    // record's list.
    records::write_to<std::vector<std::string>>(
        w, domain::trading::invoice_numbers_from_text(*invoices));
  }
  if (!cells::decimal(w, ",\"creditLimit\":", row, col.credit_limit)) return false;
  out.append(R"(,"currentBalance":)"sv);
  // The computed balance given by the caller, not a cell; the statement does not select the stored
  // one.
  records::write_to<Decimal>(w, balance);
  if (!cells::optional_text(w, ",\"notes\":", row, col.notes)) return false;
  const auto status = row.sqlite_text(col.status);
  if (!status) return false;
  out.append(R"(,"status":)"sv);
  records::write_to<records::trading::PartyStatus>(
      w, records::trading::party_status_from_text(*status));
  if (!cells::integer(w, ",\"version\":", row, col.version)) return false;
  if (!cells::instant(w, ",\"createdAt\":", row, col.created_at)) return false;
  if (!cells::instant(w, ",\"updatedAt\":", row, col.updated_at)) return false;
  out.push_back('}');
  return true;
}

}  // namespace

// Finds each column by name on every call, which suits the single row of find_by_id; the lists use
// customer_at with positions found once.
CustomerRecord customer_from_row(const db::Row& row, const Decimal& balance) {
  CustomerRecord c;
  c.id = db::uuid_column(row, "id");
  c.tenant_id = db::uuid_column(row, "tenant_id");
  c.code = domain::trading::readable_customer_code(row.text("code"));
  c.name = row.text("name");
  c.customer_type = records::trading::customer_type_from_text(row.text("type"));
  c.price_level_id = db::optional_uuid_column(row, "price_level_id");
  c.contact.email = row.optional_text("email");
  c.contact.phone = row.optional_text("phone");
  c.contact.mobile = row.optional_text("mobile");
  c.tax_id = row.optional_text("tax_id");
  if (auto invoices = row.optional_text("invoice_numbers"))
    c.invoice_numbers = domain::trading::invoice_numbers_from_text(*invoices);
  Address address;
  address.line1 = row.optional_text("address_line1");
  address.line2 = row.optional_text("address_line2");
  address.city = row.optional_text("city");
  address.state = row.optional_text("state");
  address.postal_code = row.optional_text("postal_code");
  address.country = row.text("country");
  if (address.line1 || address.city || address.postal_code || address.country != "PK")
    c.address = std::move(address);
  c.credit_limit = db::decimal_column(row, "credit_limit");
  c.current_balance = balance;
  c.notes = row.optional_text("notes");
  c.status = records::trading::party_status_from_text(row.text("status"));
  c.version = row.i64("version");
  c.created_at = customer_utc(row.timestamp("created_at"));
  c.updated_at = customer_utc(row.timestamp("updated_at"));
  return c;
}

CustomerRecord CustomerRepository::find_by_id(const Uuid& tenant_id, const Uuid& id,
                                              const std::optional<Uuid>& location) const {
  static const std::string sql = "SELECT " + std::string(kColumns) +
                                 " FROM customers c WHERE c.tenant_id = $1 AND c.id = $2 AND "
                                 "c.deleted_at IS NULL";
  return customer_guarded([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // Checked before the balance is asked for, so an unknown, deleted or other tenant's id costs
    // one query.
    if (!row) throw TradingError(TradingError::Variant::CustomerNotFound);
    const auto balances = party_balances(db_, PartyKind::Customer, tenant_id, id, location);
    return customer_from_row(*row, balance_of(balances, id));
  });
}

std::vector<CustomerRecord> CustomerRepository::list(const Uuid& tenant_id,
                                                     const CustomerFilter& filter,
                                                     const std::optional<Uuid>& location) const {
  return customer_guarded([&] {
    db::Values values;
    const std::string sql = listed_sql(db_.backend(), tenant_id, filter, values);
    const auto rows = db_.fetch_all(sql, values);
    std::vector<CustomerRecord> out;
    // Needed before rows.front(), which is undefined on an empty vector; it also saves the balance
    // query.
    if (rows.empty()) return out;
    const CustomerColumns columns(rows.front());
    std::vector<Uuid> ids;
    ids.reserve(rows.size());
    // Filled in row order, so ids[i] belongs to rows[i] in the loop below.
    for (const auto& row : rows) ids.push_back(utils::uuid_at(row, columns.id));
    const auto balances = party_balances_of(db_, PartyKind::Customer, tenant_id, ids, location);
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back(customer_at(rows[i], columns, ids[i], balance_of(balances, ids[i])));
    return out;
  });
}

void CustomerRepository::write_listed(const Uuid& tenant_id, const CustomerFilter& filter,
                                      const std::optional<Uuid>& location,
                                      records::TextWriter& w) const {
  // If a read throws midway, `w` keeps what was written up to then, including the opening bracket,
  // so the caller must not use the text after an exception.
  customer_guarded([&] {
    // The customers and their balances are read in one state of the file.
    db::Transaction tx = db::begin_read(db_);
    db::Values values;
    const std::string sql = listed_sql(tx.backend(), tenant_id, filter, values);
    std::string& out = w.buffer();
    bool first = true;
    // One customer's text from its cells, or through its record.
    const auto write = [&](const db::RowView& row, const CustomerColumns& columns, const Uuid& id,
                           const Decimal& balance) {
      // The comma goes in before the mark is taken. When the cell path gives up, the resize drops
      // only the half-written customer, and the record text follows the comma already there.
      if (!first) w.raw(',');
      first = false;
      const std::size_t mark = out.size();
      if (listed_customer_text(w, row, columns, balance)) return;
      out.resize(mark);
      records::write_to<CustomerRecord>(w, customer_at(row.row(), columns, id, balance));
    };
    w.raw('[');
    // Page size 0 means every row, so it belongs with the long lists although it is the smallest
    // number.
    if (filter.page_size == 0 || filter.page_size > kPartiesReadOneByOne) {
      // A long list: the balances of every customer first, then each
      // customer written as its row is stepped, never held as a row.
      const auto balances =
          party_balances(tx, PartyKind::Customer, tenant_id, std::nullopt, location);
      // Positions need a row to be found in, so they are set when the first one arrives. With no
      // rows the callback never runs and the text is [].
      std::optional<CustomerColumns> columns;
      db::for_each_row_view(tx, sql, values, [&](const db::RowView& row) {
        if (!columns) {
          // Runs for the first row only, so the space is reserved once: 1,000 balances reserve
          // 480,000 characters beyond what the buffer already holds.
          columns.emplace(row.row());
          // About what one customer's text takes, so the reply grows rarely.
          out.reserve(out.size() + balances.size() * 480);
        }
        // The id is needed before the customer is written, to find its balance. It is parsed
        // straight from the text cell where possible; otherwise the full row is built and read as
        // list does.
        std::optional<Uuid> id;
        if (const auto text = row.sqlite_text(columns->id)) {
          if (auto parsed = Uuid::parse(*text)) id = *parsed;
        }
        if (!id) id = utils::uuid_at(row.row(), columns->id);
        write(row, *columns, *id, balance_of(balances, *id));
      });
    } else {
      // A page: its customers first, then the balances of those only.
      const auto rows = tx.fetch_all(sql, values);
      // An empty page skips the balance query and leaves just the two brackets.
      if (!rows.empty()) {
        const CustomerColumns columns(rows.front());
        std::vector<Uuid> ids;
        ids.reserve(rows.size());
        for (const auto& row : rows) ids.push_back(utils::uuid_at(row, columns.id));
        const auto balances = party_balances_of(tx, PartyKind::Customer, tenant_id, ids, location);
        for (std::size_t i = 0; i < rows.size(); ++i)
          write(db::RowView(rows[i]), columns, ids[i], balance_of(balances, ids[i]));
      }
    }
    w.raw(']');
    // Comes after the last row is written, since both the customers and the balances must be read
    // inside this transaction.
    tx.commit();
  });
}

std::string CustomerRepository::create(db::Executor& tx, const CustomerRecord& customer) const {
  std::string code;
  try {
    // Drawn outside customer_guarded on purpose: a unique violation raised by the numbering must
    // not be reported as a duplicate customer code. It runs on the same `tx` as the insert below.
    code = utils::next_document_number(tx, customer.tenant_id, "customer", clock_);
  } catch (const db::Error& e) {
    throw repository_error<TradingError>(e);
  }
  static const std::string sql =
      "INSERT INTO customers (id, tenant_id, code, name, type, price_level_id, email, phone, "
      "mobile, tax_id, address_line1, address_line2, city, state, postal_code, country, "
      "credit_limit, current_balance, notes, status, version, deleted_at, created_at, updated_at, "
      "invoice_numbers) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, "
      "$16, $17, $18, $19, $20, $21, $22, $23, $24, $25)";
  customer_guarded([&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, customer.id), db::uuid_value(b, customer.tenant_id),
                      db::Value::text(code), db::Value::text(customer.name)};
    // Four values stand before these twenty, filling $5 to $24, so the invoice numbers pushed next
    // become $25.
    for (auto& v : record_values(b, customer)) values.push_back(std::move(v));
    values.push_back(invoice_value(customer));
    tx.execute(sql, values);
  });
  return code;
}

void CustomerRepository::update(db::Executor& tx, const CustomerRecord& customer) const {
  static const std::string sql =
      "UPDATE customers SET code = $3, name = $4, type = $5, price_level_id = $6, email = $7, "
      "phone = $8, mobile = $9, tax_id = $10, address_line1 = $11, address_line2 = $12, city = "
      "$13, state = $14, postal_code = $15, country = $16, credit_limit = $17, current_balance = "
      "$18, notes = $19, status = $20, version = $21, deleted_at = $22, updated_at = $23, "
      "invoice_numbers = $24 WHERE tenant_id = $1 AND id = $2 AND version = $25 AND deleted_at IS "
      "NULL";
  const auto changed = customer_guarded([&] {
    const auto b = tx.backend();
    // The tenant comes before the id here, the reverse of the insert, because the WHERE clause
    // uses $1 and $2 in that order.
    db::Values values{db::uuid_value(b, customer.tenant_id), db::uuid_value(b, customer.id),
                      db::Value::text(customer.code), db::Value::text(customer.name)};
    for (auto& v : record_values(b, customer)) values.push_back(std::move(v));
    // Index 22 is the 4 leading values plus the 18 that precede created_at in record_values. After
    // the erase updated_at moves into that place and is bound as $23, as the statement expects.
    values.erase(values.begin() + 22);  // created_at is never rewritten
    values.push_back(invoice_value(customer));
    // The version the caller read. A record carrying version 8 matches a stored 7; if someone else
    // has saved 8 in the meantime, no row matches and nothing is overwritten.
    values.push_back(db::Value::i64(customer.version - 1));
    return tx.execute(sql, values);
  });
  // Zero changed rows is all that is known here, so a missing or deleted customer gives the same
  // conflict as a newer version.
  expect_changed<TradingError>(changed, "Customer " + customer.id.to_string() +
                                            " was modified by another user; please reload and "
                                            "retry");
}

bool CustomerRepository::has_documents(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& id) const {
  // The tables searched come from the shared kCustomerInUse rule, so a new kind of document is
  // added there and not here. Only the presence of a row matters.
  static const std::string sql = party_in_use_sql(domain::shared::lifecycle::kCustomerInUse);
  return customer_guarded([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})
        .has_value();
  });
}

// Does not ask has_documents itself; a caller that must keep customers in use has to check first.
// Once deleted_at is set, find_by_id and the lists skip the row and update no longer matches it.
void CustomerRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                     const Uuid& id) const {
  static const std::string sql =
      "UPDATE customers SET deleted_at = $3, updated_at = $3 WHERE tenant_id = $1 AND id = $2";
  // Read once and bound once as $3, so deleted_at and updated_at hold the same instant.
  const Timestamp now = clock_.now();
  customer_guarded([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                     db::timestamp_value(b, now.to_sys_time())});
  });
}

}  // namespace ferrovane::persistence::trading
