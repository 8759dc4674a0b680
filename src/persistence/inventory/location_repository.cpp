/*
 * Builds the SQL for the locations table, binds the values and turns rows back into records. The
 * statements take their column names from LocationColumn through location_col, and each is built
 * once, on first use, and then reused. Values are bound by position, so the order in which a
 * method pushes them must match the placeholders of its statement. Both create and update end in
 * read_back on the caller's transaction, so they return the row as the database stored it. Every
 * statement that reads or changes existing rows is limited to one tenant and to rows without
 * deleted_at.
 */
#include "persistence/inventory/location_repository.hpp"

#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::persistence::inventory {

namespace {

using domain::errors::InventoryError;
using domain::shared::Timestamp;
using Col = LocationColumn;

// Runs the body and hands back whatever it returns, including nothing for the void methods. Only
// db::Error is translated; an InventoryError thrown in the body, such as ConcurrentChange, reaches
// the caller with its own variant.
template <class Body>
decltype(auto) location_guarded(Body&& body) {
  try {
    return std::forward<Body>(body)();
  } catch (const db::Error& e) {
    throw InventoryError(InventoryError::Variant::Internal, std::string(e.what()));
  }
}

std::string location_col(Col c) {
  return utils::to_string(c);
}

// An absent text becomes a NULL that still carries the text kind. An empty string is present, so
// it is stored as an empty text and not as NULL.
db::Value location_text_or_null(const std::optional<std::string>& value) {
  return value ? db::Value::text(*value) : db::Value::null(db::ValueKind::text);
}
db::Value location_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

// SELECT * FROM locations WHERE tenant_id = $1 AND <column> = $2 AND deleted_at IS NULL
std::string select_by(Col c) {
  // The tenant is always $1 and the looked-up value $2, and callers bind in that order. The
  // deleted_at condition makes a soft-deleted row look the same as one that never existed.
  return "SELECT * FROM " + location_col(Col::Table) + " WHERE " + location_col(Col::TenantId) +
         " = $1 AND " + location_col(c) + " = $2 AND " + location_col(Col::DeletedAt) + " IS NULL";
}

// The eight optional texts in column order.
constexpr std::array<Col, 8> kOptionalTexts{Col::AddressLine1, Col::AddressLine2, Col::City,
                                            Col::State,        Col::PostalCode,   Col::Country,
                                            Col::Phone,        Col::Email};

// Pointers into `f`, not copies, so the result must not outlive the fields it was made from. The
// order must stay that of kOptionalTexts and of the column list in create; two swapped entries
// would still compile and would store, say, the phone in the email column.
std::array<const std::optional<std::string>*, 8> optional_texts(const LocationFields& f) {
  return {&f.address_line1, &f.address_line2, &f.city,  &f.state,
          &f.postal_code,   &f.country,       &f.phone, &f.email};
}

// Reads through the same executor as the write before it, so the row is visible before the
// transaction commits. A missing row here is an Internal error, not an empty result, because the
// caller has just written it.
LocationRecord read_back(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) {
  static const std::string sql = select_by(Col::Id);
  const auto b = tx.backend();
  auto row = tx.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
  if (!row) throw InventoryError(InventoryError::Variant::Internal, "Failed to retrieve location");
  return location_from_row(*row);
}

}  // namespace

// Reads by column name, so the column order that SELECT * yields does not matter. A column missing
// from the table would matter for every read in this repository.
LocationRecord location_from_row(const db::Row& row) {
  LocationRecord r;
  r.id = db::uuid_column(row, "id");
  r.tenant_id = db::uuid_column(row, "tenant_id");
  r.name = row.text("name");
  r.code = row.text("code");
  // An unknown type text does not fail the read, so one odd row cannot break a whole list. An
  // update made from such a record would store the warehouse type.
  const auto type = domain::inventory::location::parse_location_type(row.text("location_type"));
  r.location_type = type ? type.value() : LocationType::Warehouse;
  r.address_line1 = row.optional_text("address_line1");
  r.address_line2 = row.optional_text("address_line2");
  r.city = row.optional_text("city");
  r.state = row.optional_text("state");
  r.postal_code = row.optional_text("postal_code");
  r.country = row.optional_text("country");
  r.phone = row.optional_text("phone");
  r.email = row.optional_text("email");
  r.is_default = row.boolean("is_default");
  r.is_active = row.boolean("is_active");
  r.version = row.i64("version");
  r.created_at = Timestamp::from_sys_time(row.timestamp("created_at").utc);
  r.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
  return r;
}

LocationRecord LocationRepository::create(db::Executor& tx, const LocationFields& f) const {
  return location_guarded([&] {
    // One clock reading serves both stamps, so created_at and updated_at of a new row are equal.
    const Timestamp now = clock_.now();
    const auto b = tx.backend();
    // A copy, because the fields are const and the drawn number has to replace the code for the
    // insert only. The caller learns the final code from the returned record.
    std::string code = f.code;
    if (code == domain::inventory::location::kAutoGenerate) {
      // The number is drawn through `tx`, the same executor that inserts the row.
      code = utils::next_document_number(tx, f.tenant_id, "location", clock_);
    }
    // Column names and placeholders come from one list, so they cannot drift apart: Id is $1,
    // AddressLine1 $6 and UpdatedAt $18. The values below must follow the list: five leading ones,
    // eight optional texts, five trailing ones, 18 in all.
    static const std::string sql = [] {
      const Col cols[] = {Col::Id,           Col::TenantId,     Col::Name,         Col::Code,
                          Col::LocationType, Col::AddressLine1, Col::AddressLine2, Col::City,
                          Col::State,        Col::PostalCode,   Col::Country,      Col::Phone,
                          Col::Email,        Col::IsDefault,    Col::IsActive,     Col::Version,
                          Col::CreatedAt,    Col::UpdatedAt};
      std::string s = "INSERT INTO " + location_col(Col::Table) + " (";
      std::string values;
      for (std::size_t i = 0; i < std::size(cols); ++i) {
        if (i > 0) {
          s += ", ";
          values += ", ";
        }
        s += location_col(cols[i]);
        values += "$" + std::to_string(i + 1);
      }
      return s + ") VALUES (" + values + ")";
    }();
    db::Values values{db::uuid_value(b, f.id), db::uuid_value(b, f.tenant_id),
                      db::Value::text(f.name), db::Value::text(code),
                      db::Value::text(std::string(to_text(f.location_type)))};
    for (const auto* text : optional_texts(f)) values.push_back(location_text_or_null(*text));
    values.push_back(db::Value::boolean(f.is_default));
    values.push_back(db::Value::boolean(f.is_active));
    // The starting version, which the first update must pass as expected_version.
    values.push_back(db::Value::i64(0));
    values.push_back(location_stamp(b, now));
    values.push_back(location_stamp(b, now));
    tx.execute(sql, values);
    return read_back(tx, f.tenant_id, f.id);
  });
}

std::optional<LocationRecord> LocationRepository::find_by_id(db::Executor& conn,
                                                             const Uuid& tenant_id,
                                                             const Uuid& id) const {
  // The return type is spelled out because the two returns, nullopt and a record, would otherwise
  // deduce different types.
  return location_guarded([&]() -> std::optional<LocationRecord> {
    static const std::string sql = select_by(Col::Id);
    const auto b = conn.backend();
    auto row = conn.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
    // An unknown id, a deleted row and another tenant's row all give the same empty result.
    if (!row) return std::nullopt;
    return location_from_row(*row);
  });
}

std::optional<LocationRecord> LocationRepository::find_by_code(const Uuid& tenant_id,
                                                               const std::string& code) const {
  return location_guarded([&]() -> std::optional<LocationRecord> {
    static const std::string sql = select_by(Col::Code);
    auto row =
        db_.fetch_optional(sql, {db::uuid_value(db_.backend(), tenant_id), db::Value::text(code)});
    if (!row) return std::nullopt;
    return location_from_row(*row);
  });
}

std::vector<LocationRecord> LocationRepository::list(const Uuid& tenant_id) const {
  return location_guarded([&] {
    // Name is the only sort key, so locations that share a name come in no fixed order.
    static const std::string sql = "SELECT * FROM " + location_col(Col::Table) + " WHERE " +
                                   location_col(Col::TenantId) + " = $1 AND " +
                                   location_col(Col::DeletedAt) + " IS NULL ORDER BY " +
                                   location_col(Col::Name) + " ASC";
    std::vector<LocationRecord> out;
    for (const auto& row : db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)})) {
      out.push_back(location_from_row(row));
    }
    return out;
  });
}

// The row is chosen by the `tenant_id` and `id` parameters; the id and tenant inside `f` are not
// used. The version check sits in the WHERE clause, so comparing and writing are one statement
// with no gap between them.
LocationRecord LocationRepository::update(db::Executor& tx, const Uuid& tenant_id, const Uuid& id,
                                          const LocationFields& f,
                                          std::int64_t expected_version) const {
  return location_guarded([&] {
    const Timestamp now = clock_.now();
    const auto b = tx.backend();
    static const std::string sql = [] {
      std::string s = "UPDATE " + location_col(Col::Table) + " SET " + location_col(Col::Name) +
                      " = $1, " + location_col(Col::Code) + " = $2, " +
                      location_col(Col::LocationType) + " = $3";
      int n = 4;
      // Numbers the eight optional texts $4 to $11, which is why the fixed numbers go on at $12.
      // Another optional text would shift every placeholder after it.
      for (Col c : kOptionalTexts) s += ", " + location_col(c) + " = $" + std::to_string(n++);
      s += ", " + location_col(Col::IsActive) + " = $12, " + location_col(Col::IsDefault) +
           " = $13, " + location_col(Col::Version) + " = " + location_col(Col::Version) + " + 1, " +
           location_col(Col::UpdatedAt) + " = $14 WHERE " + location_col(Col::TenantId) +
           " = $15 AND " + location_col(Col::Id) + " = $16 AND " + location_col(Col::DeletedAt) +
           " IS NULL AND " + location_col(Col::Version) + " = $17";
      return s;
    }();
    // The code is written as given; only create replaces the auto-generate marker.
    db::Values values{db::Value::text(f.name), db::Value::text(f.code),
                      db::Value::text(std::string(to_text(f.location_type)))};
    // Absent texts are written as NULL, so a field the caller leaves out is cleared and does not
    // keep its old value.
    for (const auto* text : optional_texts(f)) values.push_back(location_text_or_null(*text));
    // Active comes before default here ($12, $13), the reverse of the order in create.
    values.push_back(db::Value::boolean(f.is_active));
    values.push_back(db::Value::boolean(f.is_default));
    values.push_back(location_stamp(b, now));
    values.push_back(db::uuid_value(b, tenant_id));
    values.push_back(db::uuid_value(b, id));
    values.push_back(db::Value::i64(expected_version));
    // No row changed means the id is unknown, deleted or moved on to another version; the caller
    // cannot tell which. For example, two callers read version 3: the first update makes it 4, and
    // the second, still expecting 3, matches nothing.
    if (tx.execute(sql, values) == 0) {
      throw InventoryError(InventoryError::Variant::ConcurrentChange);
    }
    return read_back(tx, tenant_id, id);
  });
}

void LocationRepository::remove(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const {
  location_guarded([&] {
    // $1 is bound once and used for both deleted_at and updated_at, so the two stamps are equal.
    static const std::string sql =
        "UPDATE " + location_col(Col::Table) + " SET " + location_col(Col::DeletedAt) + " = $1, " +
        location_col(Col::UpdatedAt) + " = $1, " + location_col(Col::Version) + " = " +
        location_col(Col::Version) + " + 1 WHERE " + location_col(Col::TenantId) + " = $2 AND " +
        location_col(Col::Id) + " = $3 AND " + location_col(Col::DeletedAt) + " IS NULL";
    const auto b = tx.backend();
    // The row count is ignored, so removing an unknown or already removed location does nothing,
    // and the first deletion time stays.
    tx.execute(sql, {location_stamp(b, clock_.now()), db::uuid_value(b, tenant_id),
                     db::uuid_value(b, id)});
  });
}

// Does not set the flag on the kept location; the caller writes that through create or update. The
// version step means that someone still holding version 2 of the former default, now at 3, gets
// ConcurrentChange on their next update.
void LocationRepository::clear_other_defaults(db::Executor& tx, const Uuid& tenant_id,
                                              const Uuid& kept_id) const {
  location_guarded([&] {
    static const std::string sql =
        "UPDATE " + location_col(Col::Table) + " SET " + location_col(Col::IsDefault) + " = $1, " +
        location_col(Col::UpdatedAt) + " = $2, " + location_col(Col::Version) + " = " +
        location_col(Col::Version) + " + 1 WHERE " + location_col(Col::TenantId) + " = $3 AND " +
        location_col(Col::Id) + " <> $4 AND " + location_col(Col::IsDefault) + " = $5 AND " +
        location_col(Col::DeletedAt) + " IS NULL";
    const auto b = tx.backend();
    // The flag is bound twice, as the new value false ($1) and as the condition true ($5), so
    // locations without the flag keep their version and stamp.
    tx.execute(
        sql, {db::Value::boolean(false), location_stamp(b, clock_.now()),
              db::uuid_value(b, tenant_id), db::uuid_value(b, kept_id), db::Value::boolean(true)});
  });
}

}  // namespace ferrovane::persistence::inventory
