/*
 * Reads and writes the price rules of products, each keyed by tenant, product, price level, unit
 * and minimum quantity. The upsert first looks for the stored form of the minimum quantity, then
 * lets the database insert or update on that key, and finally reads the rule back by the same key
 * on the same connection. The value found in the first step is used in both later ones, so the
 * order matters. The lists and the lookup by id share one SELECT prefix and one decoder.
 */
#include "persistence/catalog/product_price_repository.hpp"

#include <string>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/row_adapters.hpp"

namespace ferrovane::persistence::catalog {

namespace {

using domain::errors::CatalogError;
using domain::shared::Timestamp;
using Pp = ProductPriceIden;

std::string name(Pp c) {
  return std::string(utils::unquoted(c));
}

Timestamp product_price_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

// An absent time is bound as a null of the timestamp kind, so the parameter keeps its kind whether
// or not a time is given.
db::Value optional_stamp(db::BackendKind backend, const std::optional<Timestamp>& t) {
  return t ? db::timestamp_value(backend, t->to_sys_time())
           : db::Value::null(db::ValueKind::timestamp);
}

// Filters by tenant only, despite the name: each caller must append kProductPriceLive to leave out
// deleted rules. Further parameters start at $2.
const std::string& select_live() {
  static const std::string sql =
      "SELECT * FROM " + name(Pp::Table) + " WHERE " + name(Pp::TenantId) + " = $1";
  return sql;
}

const std::string kProductPriceLive = " AND deleted_at IS NULL";

// The minimum quantity of the request as the live rule of the same key
// stores it: the key compares by value ("10" is the rule a pull stored as
// "10.0000"), while the unique index and the upsert's conflict target
// compare the stored texts. The request's own text when no rule holds it.
db::Value stored_key_quantity(db::Executor& conn, const Uuid& tenant_id,
                              const UpsertProductPriceRequest& request) {
  const auto b = conn.backend();
  // Fetches the minimum quantities of all live rules that share the other key parts and leaves
  // that one out of the condition, because the comparison by value happens in the loop below.
  static const std::string sql =
      "SELECT min_quantity FROM product_prices WHERE tenant_id = $1 "
      "AND product_id = $2 AND price_level_id = $3 AND unit_id = $4 "
      "AND deleted_at IS NULL";
  // Dereferences unit_id, so upsert has to refuse a request without one before calling this.
  const auto rows = repo_call<CatalogError>([&] {
    return conn.fetch_all(
        sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, request.product_id),
              db::uuid_value(b, request.price_level_id), db::uuid_value(b, *request.unit_id)});
  });
  for (const auto& row : rows) {
    const auto held =
        repo_call<CatalogError>([&] { return db::decimal_column(row, "min_quantity"); });
    // Returns the held value, not the request's equal one: for a request of "10" against a stored
    // "10.0000", binding "10" would miss the conflict target and add a second rule for the same
    // quantity.
    if (held == request.min_quantity) return db::Value::decimal(held);
  }
  return db::Value::decimal(request.min_quantity);
}

std::vector<ProductPriceRecord> decode(const std::vector<db::Row>& rows) {
  return utils::decode_all(rows, product_price_from_row);
}

}  // namespace

// Columns are read by name, as SELECT * promises no order. The two effective times may be NULL and
// then stay unset in the record.
ProductPriceRecord product_price_from_row(const db::Row& row) {
  ProductPriceRecord p;
  p.id = db::uuid_column(row, "id");
  p.tenant_id = db::uuid_column(row, "tenant_id");
  p.product_id = db::uuid_column(row, "product_id");
  p.price_level_id = db::uuid_column(row, "price_level_id");
  p.unit_id = db::uuid_column(row, "unit_id");
  p.price = db::decimal_column(row, "price");
  p.min_quantity = db::decimal_column(row, "min_quantity");
  if (auto t = row.optional_timestamp("effective_from")) p.effective_from = product_price_utc(*t);
  if (auto t = row.optional_timestamp("effective_until")) p.effective_until = product_price_utc(*t);
  p.version = row.i64("version");
  p.created_at = product_price_utc(row.timestamp("created_at"));
  p.updated_at = product_price_utc(row.timestamp("updated_at"));
  return p;
}

std::optional<ProductPriceRecord> ProductPriceRepository::find_by_id(const Uuid& tenant_id,
                                                                     const Uuid& price_id) const {
  return repo_call<CatalogError>([&]() -> std::optional<ProductPriceRecord> {
    const auto b = db_.backend();
    static const std::string sql =
        select_live() + " AND " + name(Pp::Id) + " = $2" + kProductPriceLive;
    auto row = db_.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, price_id)});
    if (!row) return std::nullopt;
    return product_price_from_row(*row);
  });
}

// The statement has no ORDER BY, so callers must not rely on the order of the rules; the same
// holds for list_by_tenant.
std::vector<ProductPriceRecord> ProductPriceRepository::list_by_product(
    const Uuid& tenant_id, const Uuid& product_id) const {
  return repo_call<CatalogError>([&] {
    const auto b = db_.backend();
    static const std::string sql =
        select_live() + " AND " + name(Pp::ProductId) + " = $2" + kProductPriceLive;
    return decode(
        db_.fetch_all(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, product_id)}));
  });
}

std::vector<ProductPriceRecord> ProductPriceRepository::list_by_tenant(
    const Uuid& tenant_id) const {
  return repo_call<CatalogError>([&] {
    static const std::string sql = select_live() + kProductPriceLive;
    return decode(db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}));
  });
}

ProductPriceRecord ProductPriceRepository::upsert(const Uuid& tenant_id,
                                                  const UpsertProductPriceRequest& request) const {
  // On the shared handle the quantity lookup, the write and the read-back are separate statements;
  // a caller that needs them in one transaction passes it to the other overload.
  return upsert(db_, tenant_id, request);
}

ProductPriceRecord ProductPriceRepository::upsert(db::Executor& conn, const Uuid& tenant_id,
                                                  const UpsertProductPriceRequest& request) const {
  const Timestamp now = clock_.now();
  // Comes before any statement runs, because unit_id is dereferenced in each of the three below.
  if (!request.unit_id)
    throw CatalogError(CatalogError::Variant::Validation, "unit_id is required");
  // Used only if a row is inserted; when a live rule has the key, that rule keeps its own id and
  // this one is discarded.
  const Uuid id = ids_.new_v7();
  const auto b = conn.backend();
  // The conflict target covers live rows only, so a soft-deleted rule with the same key does not
  // get in the way and a new row is inserted. On a conflict, price, effective times and updated_at
  // are replaced while created_at stays, and a rule at version 4 goes to 5; an inserted one starts
  // at 0. No expected version is checked, so the last writer wins.
  static const std::string insert =
      "INSERT INTO product_prices (id, tenant_id, product_id, price_level_id, unit_id, price, "
      "min_quantity, "
      "effective_from, effective_until, version, created_at, updated_at) VALUES ($1, $2, $3, $4, "
      "$5, $6, $7, $8, $9, "
      "$10, $11, $12) ON CONFLICT (tenant_id, product_id, price_level_id, unit_id, min_quantity) "
      "WHERE deleted_at IS "
      "NULL DO UPDATE SET price = excluded.price, effective_from = excluded.effective_from, "
      "effective_until = "
      "excluded.effective_until, updated_at = excluded.updated_at, deleted_at = NULL, version = "
      "product_prices.version + 1";
  const db::Value when = db::timestamp_value(b, now.to_sys_time());
  // Has to run before the insert, on the same connection, so that it also sees rules written
  // earlier in the caller's transaction.
  const db::Value min_quantity = stored_key_quantity(conn, tenant_id, request);
  try {
    conn.execute(
        insert,
        {db::uuid_value(b, id), db::uuid_value(b, tenant_id), db::uuid_value(b, request.product_id),
         db::uuid_value(b, request.price_level_id), db::uuid_value(b, *request.unit_id),
         db::Value::decimal(request.price), min_quantity, optional_stamp(b, request.effective_from),
         optional_stamp(b, request.effective_until), db::Value::i64(0), when, when});
  } catch (const db::Error& e) {
    // A clash on the conflict target turns into an update and does not arrive here; this handles a
    // violation of another unique constraint.
    if (db::is_unique_violation(e)) {
      throw CatalogError(CatalogError::Variant::DuplicateProductPriceRule, request.product_id,
                         request.price_level_id);
    }
    throw repository_error<CatalogError>(e);
  }
  // Reads by key, not by the new id, which is not the row's id after an update. The quantity is
  // bound in its stored form, so the comparison finds the row just written.
  static const std::string by_key =
      select_live() +
      " AND product_id = $2 AND price_level_id = $3 AND unit_id = $4 AND min_quantity = $5" +
      kProductPriceLive;
  auto row = repo_call<CatalogError>([&] {
    return conn.fetch_optional(
        by_key, {db::uuid_value(b, tenant_id), db::uuid_value(b, request.product_id),
                 db::uuid_value(b, request.price_level_id), db::uuid_value(b, *request.unit_id),
                 min_quantity});
  });
  if (!row)
    throw CatalogError(CatalogError::Variant::Internal, "Failed to retrieve upserted price");
  return repo_call<CatalogError>([&] { return product_price_from_row(*row); });
}

// Both stamps come from $1 and are equal. An id without a live rule of the tenant changes nothing
// and raises no error, since the count is not looked at. Once deleted, the rule no longer blocks
// its key, and a later upsert creates a new rule with a new id.
void ProductPriceRepository::soft_delete(const Uuid& tenant_id, const Uuid& price_id) const {
  const Timestamp now = clock_.now();
  const auto b = db_.backend();
  static const std::string sql =
      "UPDATE product_prices SET deleted_at = $1, updated_at = $1, version = version + $2 WHERE "
      "tenant_id = $3 AND "
      "id = $4 AND deleted_at IS NULL";
  repo_call<CatalogError>([&] {
    db_.execute(sql, {db::timestamp_value(b, now.to_sys_time()), db::Value::i64(1),
                      db::uuid_value(b, tenant_id), db::uuid_value(b, price_id)});
  });
}

}  // namespace ferrovane::persistence::catalog
