/*
 * Builds each statement's text from the column enum, binds its values as numbered parameters and
 * turns what comes back into records. A write runs either straight on the shared handle or inside
 * a transaction opened here, and the create and update paths then read the row again through the
 * shared handle, so a transaction has to be committed before that read. Reads and updates add the
 * same live-row condition, which hides soft-deleted levels from both. Inserts and patches pass
 * through a wrapper that tells a slug clash from other database failures.
 */
#include "persistence/catalog/price_level_repository.hpp"

#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/repository.hpp"
#include "persistence/utils/row_adapters.hpp"

namespace ferrovane::persistence::catalog {

namespace {

using domain::errors::CatalogError;
using domain::shared::Timestamp;
using Pl = PriceLevelIden;

// One text serves both the SQL and the lookup of result columns by name, which is why it is taken
// without quotes.
std::string col(Pl c) {
  return std::string(utils::unquoted(c));
}

// "<column> = $<n>", numbering the parameters as the clauses are appended.
class Assignments {
 public:
  // Keeps a reference to the caller's list, so that same list has to be passed to execute for the
  // numbers to fit.
  explicit Assignments(db::Values& params) : params_(params) {}
  // The value is stored before the size is read, so numbering starts at 1: on an empty list the
  // first call returns "$1", the next "$2".
  std::string next(db::Value value) {
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
  }
  // Each clause starts with a comma, so the SET list it is appended to must already hold an
  // assignment; patch provides updated_at and version.
  void set(Pl column, db::Value value) {
    sql_ += ", " + col(column) + " = " + next(std::move(value));
  }
  // Holds the clauses added by set alone; a value bound through next leaves its mark only in the
  // parameter list.
  const std::string& sql() const { return sql_; }

 private:
  db::Values& params_;
  std::string sql_;
};

// Ends inside the WHERE clause with the tenant as $1, so callers append conditions that begin with
// " AND " and number their own parameters from $2.
const std::string& select_columns() {
  static const std::string sql =
      "SELECT " + col(Pl::Id) + ", " + col(Pl::TenantId) + ", " + col(Pl::Name) + ", " +
      col(Pl::Slug) + ", " + col(Pl::Description) + ", " + col(Pl::Priority) + ", " +
      col(Pl::IsDefault) + ", " + col(Pl::Version) + ", " + col(Pl::CreatedAt) + ", " +
      col(Pl::UpdatedAt) + " FROM " + col(Pl::Table) + " WHERE " + col(Pl::TenantId) + " = $1";
  return sql;
}

// Starts with " AND", so it can only follow an existing condition. It uses no parameter and leaves
// the numbering alone.
const std::string kLive = " AND " + col(Pl::DeletedAt) + " IS NULL";

Timestamp price_level_utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

db::Value price_level_stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

CatalogError duplicate_slug(std::string slug) {
  return CatalogError(CatalogError::Variant::DuplicatePriceLevelSlug, std::move(slug));
}

// A write's database failure: a unique violation is the slug's duplicate,
// anything else Repository.
template <class Write>
auto slug_checked(std::string_view slug, Write&& write) {
  // Catches database errors alone; a CatalogError raised inside the write passes through
  // unchanged.
  try {
    // The write's own result is handed on, which is how patch gets its count of changed rows.
    return std::forward<Write>(write)();
  } catch (const db::Error& e) {
    if (db::is_unique_violation(e)) throw duplicate_slug(std::string(slug));
    throw repository_error<CatalogError>(e);
  }
}

constexpr std::string_view kConflict = "Version mismatch or price level not found";

}  // namespace

PriceLevelRecord price_level_from_row(const db::Row& row) {
  PriceLevelRecord level;
  level.id = db::uuid_column(row, col(Pl::Id));
  level.tenant_id = db::uuid_column(row, col(Pl::TenantId));
  level.name = row.text(col(Pl::Name));
  level.slug = row.text(col(Pl::Slug));
  level.description = row.optional_text(col(Pl::Description));
  // Read as 64 bits and checked before narrowing, since a cast alone would silently change the
  // number: 2147483647 passes, 2147483648 throws.
  const std::int64_t priority = row.i64(col(Pl::Priority));
  if (priority < std::numeric_limits<std::int32_t>::min() ||
      priority > std::numeric_limits<std::int32_t>::max()) {
    throw db::Error::custom("priority out of range for i32: " + std::to_string(priority));
  }
  level.priority = static_cast<std::int32_t>(priority);
  level.is_default = row.boolean(col(Pl::IsDefault));
  level.version = row.i64(col(Pl::Version));
  level.created_at = price_level_utc(row.timestamp(col(Pl::CreatedAt)));
  level.updated_at = price_level_utc(row.timestamp(col(Pl::UpdatedAt)));
  return level;
}

std::optional<PriceLevelRecord> PriceLevelRepository::find_by_id(const Uuid& tenant_id,
                                                                 const Uuid& level_id) const {
  return find_by_id(db_, tenant_id, level_id);
}

std::optional<PriceLevelRecord> PriceLevelRepository::find_by_id(db::Executor& conn,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& level_id) const {
  // The return type is spelled out because the two returns, nullopt and a record, would not deduce
  // to one type.
  return repo_call<CatalogError>([&]() -> std::optional<PriceLevelRecord> {
    static const std::string sql = select_columns() + " AND " + col(Pl::Id) + " = $2" + kLive;
    const auto b = conn.backend();
    auto row =
        conn.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, level_id)});
    if (!row) return std::nullopt;
    // Decoded inside repo_call, so that an unreadable row is reported in the same way as a failed
    // query.
    return price_level_from_row(*row);
  });
}

std::vector<PriceLevelRecord> PriceLevelRepository::list(const Uuid& tenant_id) const {
  return repo_call<CatalogError>([&] {
    static const std::string sql =
        select_columns() + kLive + " ORDER BY " + col(Pl::Priority) + " ASC";
    return utils::decode_all(db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}),
                             price_level_from_row);
  });
}

void PriceLevelRepository::insert(db::Executor& conn, const Uuid& id, const Uuid& tenant_id,
                                  const CreatePriceLevelRequest& request) const {
  // The column list, the placeholders and the values bound below share one order; a new column has
  // to be added at the same place in all three.
  static const std::string sql = "INSERT INTO " + col(Pl::Table) + " (" + col(Pl::Id) + ", " +
                                 col(Pl::TenantId) + ", " + col(Pl::Name) + ", " + col(Pl::Slug) +
                                 ", " + col(Pl::Description) + ", " + col(Pl::Priority) + ", " +
                                 col(Pl::IsDefault) + ", " + col(Pl::Version) + ", " +
                                 col(Pl::CreatedAt) + ", " + col(Pl::UpdatedAt) +
                                 ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
  const auto b = conn.backend();
  // Taken once and bound twice, so created_at and updated_at are equal on a new row.
  const db::Value now = price_level_stamp(b, clock_.now());
  slug_checked(request.slug, [&] {
    return conn.execute(
        sql, {db::uuid_value(b, id), db::uuid_value(b, tenant_id), db::Value::text(request.name),
              db::Value::text(request.slug),
              request.description ? db::Value::text(*request.description) : db::Value::null(),
              db::Value::i64(request.priority), db::Value::boolean(request.is_default),
              db::Value::i64(0), now, now});
  });
}

// Reads through the shared handle, not through a transaction, so callers must have committed
// first. A level that another writer soft-deletes between the write and this read also ends in the
// failure text.
PriceLevelRecord PriceLevelRepository::read_back(const Uuid& tenant_id, const Uuid& level_id,
                                                 std::string_view failure) const {
  auto level = find_by_id(tenant_id, level_id);
  if (!level) throw CatalogError(CatalogError::Variant::Internal, std::string(failure));
  return std::move(*level);
}

PriceLevelRecord PriceLevelRepository::create(const Uuid& tenant_id,
                                              const CreatePriceLevelRequest& request) const {
  // Made before the insert because the same id is needed again to read the row back.
  const Uuid id = ids_.new_v7();
  insert(db_, id, tenant_id, request);
  return read_back(tenant_id, id, "Failed to retrieve created price level");
}

PriceLevelRecord PriceLevelRepository::create_as_default(
    const Uuid& tenant_id, const CreatePriceLevelRequest& request) const {
  const Uuid id = ids_.new_v7();
  {
    // The inner block ends the transaction's life before the read-back. An exception from any step
    // in it leaves before the commit, so the clearing and the insert are dropped together.
    auto tx = repo_call<CatalogError>([&] { return db::begin_write(db_); });
    // The clearing goes first, so the server, which holds one live default
    // level at most, takes the step's rows in their order.
    clear_other_defaults(tx, tenant_id, id);
    // The flag is stored as the request gives it; this method does not set it, so the caller has
    // to pass is_default as true.
    insert(tx, id, tenant_id, request);
    repo_call<CatalogError>([&] { tx.commit(); });
  }
  return read_back(tenant_id, id, "Failed to retrieve created price level");
}

// Returns the number of rows changed and leaves the meaning of 0 to the callers. The parameter
// order follows the text: a request with name and priority gives updated_at = $1, name = $2,
// priority = $3, then tenant $4, id $5 and version $6.
std::uint64_t PriceLevelRepository::patch(db::Executor& conn, const Uuid& tenant_id,
                                          const Uuid& level_id,
                                          const UpdatePriceLevelRequest& request) const {
  const auto b = conn.backend();
  db::Values params;
  Assignments set(params);
  std::string sql = "UPDATE " + col(Pl::Table) + " SET " + col(Pl::UpdatedAt) + " = " +
                    set.next(price_level_stamp(b, clock_.now())) + ", " + col(Pl::Version) + " = " +
                    col(Pl::Version) + " + 1";
  // A field that is not given never enters the SET list, so its column keeps the stored value.
  if (request.name) set.set(Pl::Name, db::Value::text(*request.name));
  if (request.slug) set.set(Pl::Slug, db::Value::text(*request.slug));
  if (request.description) set.set(Pl::Description, db::Value::text(*request.description));
  if (request.priority) set.set(Pl::Priority, db::Value::i64(*request.priority));
  if (request.is_default) set.set(Pl::IsDefault, db::Value::boolean(*request.is_default));
  // The clauses have to be appended before the WHERE text; the parameters bound from here on
  // continue the same numbering.
  sql += set.sql();
  sql += " WHERE " + col(Pl::TenantId) + " = " + set.next(db::uuid_value(b, tenant_id));
  sql += " AND " + col(Pl::Id) + " = " + set.next(db::uuid_value(b, level_id));
  // Guards against lost updates: of two callers that both read version 3, the first makes it 4 and
  // the second matches no row.
  sql += " AND " + col(Pl::Version) + " = " + set.next(db::Value::i64(request.version));
  sql += kLive;
  // The slug is only needed for the error; a patch without one passes an empty text.
  return slug_checked(request.slug.value_or(std::string()),
                      [&] { return conn.execute(sql, params); });
}

PriceLevelRecord PriceLevelRepository::update(const Uuid& tenant_id, const Uuid& level_id,
                                              const UpdatePriceLevelRequest& request) const {
  // The count has to be checked before the read-back, which would otherwise return the unchanged
  // level as if the patch had worked.
  expect_changed<CatalogError>(patch(db_, tenant_id, level_id, request), kConflict);
  return read_back(tenant_id, level_id, "Failed to retrieve updated price level");
}

PriceLevelRecord PriceLevelRepository::update_as_default(
    const Uuid& tenant_id, const Uuid& level_id, const UpdatePriceLevelRequest& request) const {
  {
    auto tx = repo_call<CatalogError>([&] { return db::begin_write(db_); });
    // The level itself is left out of the clearing. Were it included, its version would rise and
    // the patch's version check would then fail against the number the caller sent.
    clear_other_defaults(tx, tenant_id, level_id);
    if (patch(tx, tenant_id, level_id, request) == 0) {
      // The clearing goes back with the patch that found nothing to change.
      repo_call<CatalogError>([&] { tx.rollback(); });
      throw CatalogError(CatalogError::Variant::Conflict, std::string(kConflict));
    }
    repo_call<CatalogError>([&] { tx.commit(); });
  }
  return read_back(tenant_id, level_id, "Failed to retrieve updated price level");
}

// Touches only live levels that hold the flag now, so the versions of the tenant's other levels
// stay valid for callers that have read them.
void PriceLevelRepository::clear_other_defaults(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& kept_id) const {
  static const std::string sql =
      "UPDATE " + col(Pl::Table) + " SET " + col(Pl::IsDefault) + " = $1, " + col(Pl::UpdatedAt) +
      " = $2, " + col(Pl::Version) + " = " + col(Pl::Version) + " + 1 WHERE " + col(Pl::TenantId) +
      " = $3 AND " + col(Pl::Id) + " <> $4 AND " + col(Pl::IsDefault) + " = $5" + kLive;
  const auto b = tx.backend();
  repo_call<CatalogError>([&] {
    tx.execute(
        sql, {db::Value::boolean(false), price_level_stamp(b, clock_.now()),
              db::uuid_value(b, tenant_id), db::uuid_value(b, kept_id), db::Value::boolean(true)});
  });
}

// $1 is bound once and used for both stamps, so they are equal. The live condition keeps a
// repeated call from moving the first deletion's stamp or raising the version again.
void PriceLevelRepository::soft_delete(const Uuid& tenant_id, const Uuid& level_id) const {
  static const std::string sql = "UPDATE " + col(Pl::Table) + " SET " + col(Pl::DeletedAt) +
                                 " = $1, " + col(Pl::UpdatedAt) + " = $1, " + col(Pl::Version) +
                                 " = " + col(Pl::Version) + " + 1 WHERE " + col(Pl::TenantId) +
                                 " = $2 AND " + col(Pl::Id) + " = $3" + kLive;
  const auto b = db_.backend();
  repo_call<CatalogError>([&] {
    db_.execute(sql, {price_level_stamp(b, clock_.now()), db::uuid_value(b, tenant_id),
                      db::uuid_value(b, level_id)});
  });
}

// For the list C, A, B the priorities become 0, 1 and 2. Levels not listed keep their old priority
// and may then tie with a listed one. An id given twice ends at its later position, with its
// version raised twice.
std::vector<PriceLevelRecord> PriceLevelRepository::reorder(
    const Uuid& tenant_id, const std::vector<Uuid>& level_ids) const {
  static const std::string sql = "UPDATE " + col(Pl::Table) + " SET " + col(Pl::Priority) +
                                 " = $1, " + col(Pl::UpdatedAt) + " = $2, " + col(Pl::Version) +
                                 " = " + col(Pl::Version) + " + 1 WHERE " + col(Pl::TenantId) +
                                 " = $3 AND " + col(Pl::Id) + " = $4" + kLive;
  const auto b = db_.backend();
  const db::Value now = price_level_stamp(b, clock_.now());
  // The transaction lives inside the lambda, so it is gone before list reads through the shared
  // handle, and a failing statement leaves before the commit.
  repo_call<CatalogError>([&] {
    auto tx = db::begin_write(db_);
    std::int64_t position = 0;
    for (const Uuid& id : level_ids) {
      // The count is not looked at: with a deleted level in the middle of three, the outer two get
      // 0 and 2.
      tx.execute(sql, {db::Value::i64(position), now, db::uuid_value(b, tenant_id),
                       db::uuid_value(b, id)});
      ++position;
    }
    tx.commit();
  });
  return list(tenant_id);
}

}  // namespace ferrovane::persistence::catalog
