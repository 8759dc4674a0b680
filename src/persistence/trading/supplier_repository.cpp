/*
 * Maps supplier rows to records and back, and runs the statements on the suppliers table. Reads go
 * through the repository's own executor and take the balance from a separate query, while create,
 * update, has_documents and soft_delete run on the executor the caller passes in. Database errors
 * leave as TradingError, through reading or, where a code can clash, through writing. An update
 * expects a record whose version the caller has already raised by one.
 */
#include "persistence/trading/supplier_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "domain/trading/party.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/party_balances.hpp"
#include "persistence/trading/party_search.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::Decimal;
using domain::shared::Timestamp;
using records::trading::Address;
using records::trading::text_of;

// Shared by find_by_id and list, so both queries must alias the table as s. supplier_from_row
// reads these columns by name. The stored current_balance is absent because that function is given
// the balance as an argument.
constexpr std::string_view kSupplierColumns =
    "s.id, s.tenant_id, s.code, s.name, s.contact_person, s.email, s.phone, s.mobile, s.fax, "
    "s.website, s.tax_id, s.address_line1, s.address_line2, s.city, s.state, s.postal_code, "
    "s.country, s.payment_terms_days, s.currency_code, s.notes, s.status, s.version, "
    "s.deleted_at, s.created_at, s.updated_at";

template <class Body>
decltype(auto) reading(Body&& body) {
  return repo_call<TradingError>(std::forward<Body>(body));
}

// A failed insert or update: the unique violation carries `code`.
template <class Body>
decltype(auto) writing(const std::string& code, Body&& body) {
  // Only db::Error is translated here; any other exception from the body passes through unchanged.
  try {
    return body();
  } catch (const db::Error& e) {
    // Tested before the general translation, because only this case can name the clashing code.
    if (db::is_unique_violation(e))
      throw TradingError(TradingError::Variant::DuplicateSupplierCode, code);
    throw repository_error<TradingError>(e);
  }
}

// An absent text still yields a value, a NULL of kind text, so the positions of the values after
// it do not shift.
db::Value supplier_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}

Timestamp supplier_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// $4..$26 of the insert: name to updated_at.
db::Values record_values(db::BackendKind b, const SupplierRecord& s, const Timestamp& updated_at) {
  // Null when the supplier has no address. The five optional address columns are then bound as
  // NULL, but country is still bound, as "PK".
  const Address* a = s.address ? &*s.address : nullptr;
  // Takes a pointer to a member, so one lambda serves all five optional address fields.
  const auto part = [&](const std::optional<std::string> Address::*member) {
    return a ? supplier_text_or_null(a->*member) : db::Value::null(db::ValueKind::text);
  };
  // The order is the contract: both create and update put three values in front, so these 23 land
  // on $4 to $26 in each statement. Adding or moving one means renumbering both. The deletion time
  // is bound as NULL, which changes nothing in an update, since that matches live rows only.
  return {db::Value::text(s.name),
          supplier_text_or_null(s.contact_person),
          supplier_text_or_null(s.contact.email),
          supplier_text_or_null(s.contact.phone),
          supplier_text_or_null(s.contact.mobile),
          supplier_text_or_null(s.contact.fax),
          supplier_text_or_null(s.website),
          supplier_text_or_null(s.tax_id),
          part(&Address::line1),
          part(&Address::line2),
          part(&Address::city),
          part(&Address::state),
          part(&Address::postal_code),
          db::Value::text(a ? a->country : std::string("PK")),
          db::Value::i64(s.payment_terms_days),
          db::Value::text(s.currency_code),
          db::Value::decimal(money4(s.current_balance)),
          supplier_text_or_null(s.notes),
          db::Value::text(std::string(text_of(s.status))),
          db::Value::i64(s.version),
          db::Value::null(db::ValueKind::timestamp),
          db::timestamp_value(b, s.created_at.to_sys_time()),
          db::timestamp_value(b, updated_at.to_sys_time())};
}

}  // namespace

// The row must carry every column of kSupplierColumns under its plain name; the balance is
// whatever the caller worked out.
SupplierRecord supplier_from_row(const db::Row& row, const Decimal& balance) {
  SupplierRecord s;
  s.id = db::uuid_column(row, "id");
  s.tenant_id = db::uuid_column(row, "tenant_id");
  s.current_balance = balance;
  s.created_at = supplier_utc(row.timestamp("created_at"));
  s.updated_at = supplier_utc(row.timestamp("updated_at"));
  // Filled on the side first, as whether the record gets an address depends on what was read.
  Address address;
  address.line1 = row.optional_text("address_line1");
  address.line2 = row.optional_text("address_line2");
  address.city = row.optional_text("city");
  address.state = row.optional_text("state");
  address.postal_code = row.optional_text("postal_code");
  address.country = row.text("country");
  s.status = records::trading::party_status_from_text(row.text("status"));
  s.payment_terms_days = static_cast<std::int32_t>(row.i64("payment_terms_days"));
  s.code = domain::trading::readable_supplier_code(row.text("code"));
  s.name = row.text("name");
  s.contact_person = row.optional_text("contact_person");
  s.contact.email = row.optional_text("email");
  s.contact.phone = row.optional_text("phone");
  s.contact.mobile = row.optional_text("mobile");
  s.contact.fax = row.optional_text("fax");
  s.website = row.optional_text("website");
  s.tax_id = row.optional_text("tax_id");
  s.currency_code = row.text("currency_code");
  s.notes = row.optional_text("notes");
  s.version = row.i64("version");
  // A supplier saved without an address comes back without one: its row has only the country "PK",
  // which does not count here. A row with just a state or postal code is read as having no address
  // too.
  if (address.line1 || address.city) s.address = std::move(address);
  return s;
}

// The location goes to the balance query alone; it does not restrict which supplier is found.
SupplierRecord SupplierRepository::find_by_id(const Uuid& tenant_id, const Uuid& id,
                                              const std::optional<Uuid>& location) const {
  static const std::string sql = "SELECT " + std::string(kSupplierColumns) +
                                 " FROM suppliers s WHERE s.tenant_id = $1 AND s.id = $2 AND "
                                 "s.deleted_at IS NULL";
  return reading([&] {
    const auto b = db_.backend();
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // Thrown before the balance query, so a missing supplier costs one statement.
    if (!row) throw TradingError(TradingError::Variant::SupplierNotFound);
    const auto balances = party_balances(db_, PartyKind::Supplier, tenant_id, id, location);
    return supplier_from_row(*row, balance_of(balances, id));
  });
}

// Builds the statement piece by piece, adding each bound value alongside the text that refers to
// it. As in find_by_id, the location affects balances and not which suppliers are listed.
std::vector<SupplierRecord> SupplierRepository::list(const Uuid& tenant_id,
                                                     const SupplierFilter& filter,
                                                     const std::optional<Uuid>& location) const {
  return reading([&] {
    const auto b = db_.backend();
    // The tenant must stay first, as the fixed part of the text refers to it as $1.
    db::Values values{db::uuid_value(b, tenant_id)};
    std::string sql = "SELECT " + std::string(kSupplierColumns) +
                      " FROM suppliers s WHERE s.tenant_id = $1 AND s.deleted_at IS NULL";
    if (filter.status) {
      // Pushed before the number is taken: with the tenant already there the size becomes 2, so
      // the condition reads s.status = $2.
      values.push_back(db::Value::text(std::string(text_of(*filter.status))));
      sql += " AND s.status = $" + std::to_string(values.size());
    }
    if (filter.search) {
      sql += search_condition(
          *filter.search,
          {"s.name", "s.code", "s.phone", "s.mobile", "s.email", "s.contact_person"}, values);
    }
    // The id breaks ties of the change time, so pages neither repeat nor skip a row.
    sql += " ORDER BY s.updated_at DESC, s.id DESC";
    // Comes last because paging has to follow the ordering in the SQL text.
    sql += page_clause(filter.page, filter.page_size, values);
    const auto rows = db_.fetch_all(sql, values);
    // Kept in row order, so ids[i] belongs to rows[i] when the balances are matched below.
    std::vector<Uuid> ids;
    ids.reserve(rows.size());
    for (const auto& row : rows) ids.push_back(db::uuid_column(row, "id"));
    // One call covers the whole page instead of one for each supplier.
    const auto balances = party_balances_of(db_, PartyKind::Supplier, tenant_id, ids, location);
    std::vector<SupplierRecord> out;
    out.reserve(rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
      out.push_back(supplier_from_row(rows[i], balance_of(balances, ids[i])));
    return out;
  });
}

// Draws the code itself and returns it; the code in the given record is not used, so the caller
// must take the returned one.
std::string SupplierRepository::create(db::Executor& tx, const SupplierRecord& supplier) const {
  std::string code;
  try {
    // Drawn on the same executor as the insert. It stays outside writing, which needs a code to
    // report and has none yet.
    code = utils::next_document_number(tx, supplier.tenant_id, "supplier", clock_);
  } catch (const db::Error& e) {
    throw repository_error<TradingError>(e);
  }
  static const std::string sql =
      "INSERT INTO suppliers (id, tenant_id, code, name, contact_person, email, phone, mobile, "
      "fax, website, tax_id, address_line1, address_line2, city, state, postal_code, country, "
      "payment_terms_days, currency_code, current_balance, notes, status, version, deleted_at, "
      "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, "
      "$14, $15, $16, $17, $18, $19, $20, $21, $22, $23, $24, $25, $26)";
  writing(code, [&] {
    const auto b = tx.backend();
    db::Values values{db::uuid_value(b, supplier.id), db::uuid_value(b, supplier.tenant_id),
                      db::Value::text(code)};
    // The insert keeps the record's own updated_at, unlike update, which passes the clock's time.
    for (auto& v : record_values(b, supplier, supplier.updated_at)) values.push_back(std::move(v));
    tx.execute(sql, values);
  });
  return code;
}

// Rewrites the whole row from the record, so a field left empty in the record is cleared in the
// table.
void SupplierRepository::update(db::Executor& tx, const SupplierRecord& supplier) const {
  static const std::string sql =
      "UPDATE suppliers SET code = $3, name = $4, contact_person = $5, email = $6, phone = $7, "
      "mobile = $8, fax = $9, website = $10, tax_id = $11, address_line1 = $12, address_line2 = "
      "$13, city = $14, state = $15, postal_code = $16, country = $17, payment_terms_days = $18, "
      "currency_code = $19, current_balance = $20, notes = $21, status = $22, version = $23, "
      "deleted_at = $24, created_at = $25, updated_at = $26 WHERE tenant_id = $1 AND id = $2 AND "
      "version = $27 AND deleted_at IS NULL";
  // The record is const, so the caller's copy keeps its old updated_at after the call.
  const Timestamp now = clock_.now();
  const auto changed = writing(supplier.code, [&] {
    const auto b = tx.backend();
    // Tenant first, then id: the reverse of the insert's first two values.
    db::Values values{db::uuid_value(b, supplier.tenant_id), db::uuid_value(b, supplier.id),
                      db::Value::text(supplier.code)};
    for (auto& v : record_values(b, supplier, now)) values.push_back(std::move(v));
    // The version check: a record carrying version 5 matches only a row still at 4 and sets it to
    // 5. A second writer who also started from 4 then finds 5 and changes nothing.
    values.push_back(db::Value::i64(supplier.version - 1));
    return tx.execute(sql, values);
  });
  // No row matches when the version has moved on, the supplier is deleted or the tenant differs;
  // the message is the same for all of these.
  expect_changed<TradingError>(changed, "Supplier " + supplier.id.to_string() +
                                            " was modified by another user; please reload and "
                                            "retry");
}

// Only whether a row comes back matters; its contents are not read.
bool SupplierRepository::has_documents(db::Executor& tx, const Uuid& tenant_id,
                                       const Uuid& id) const {
  static const std::string sql = party_in_use_sql(domain::shared::lifecycle::kSupplierInUse);
  return reading([&] {
    const auto b = tx.backend();
    return tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)})
        .has_value();
  });
}

// Leaves the version as it is and does not look at the number of rows changed, so an unknown or
// already deleted id is not reported.
void SupplierRepository::soft_delete(db::Executor& tx, const Uuid& tenant_id,
                                     const Uuid& id) const {
  static const std::string sql =
      "UPDATE suppliers SET deleted_at = $3, updated_at = $3 WHERE tenant_id = $1 AND id = $2 AND "
      "deleted_at IS NULL";
  // Read once, so deleted_at and updated_at hold the same instant.
  const Timestamp now = clock_.now();
  reading([&] {
    const auto b = tx.backend();
    tx.execute(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id),
                     db::timestamp_value(b, now.to_sys_time())});
  });
}

}  // namespace ferrovane::persistence::trading
