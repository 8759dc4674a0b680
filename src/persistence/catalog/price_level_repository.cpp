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
using I = PriceLevelIden;

std::string col(I c) {
  return std::string(utils::unquoted(c));
}

// "<column> = $<n>", numbering the parameters as the clauses are appended.
class Assignments {
 public:
  explicit Assignments(db::Values& params) : params_(params) {}
  std::string next(db::Value value) {
    params_.push_back(std::move(value));
    return "$" + std::to_string(params_.size());
  }
  void set(I column, db::Value value) {
    sql_ += ", " + col(column) + " = " + next(std::move(value));
  }
  const std::string& sql() const { return sql_; }

 private:
  db::Values& params_;
  std::string sql_;
};

const std::string& select_columns() {
  static const std::string sql =
      "SELECT " + col(I::Id) + ", " + col(I::TenantId) + ", " + col(I::Name) + ", " + col(I::Slug) +
      ", " + col(I::Description) + ", " + col(I::Priority) + ", " + col(I::IsDefault) + ", " +
      col(I::Version) + ", " + col(I::CreatedAt) + ", " + col(I::UpdatedAt) + " FROM " +
      col(I::Table) + " WHERE " + col(I::TenantId) + " = $1";
  return sql;
}

const std::string kLive = " AND " + col(I::DeletedAt) + " IS NULL";

Timestamp utc(const db::DateTime& t) {
  return Timestamp::from_sys_time(t.utc);
}

db::Value stamp(db::BackendKind backend, const Timestamp& t) {
  return db::timestamp_value(backend, t.to_sys_time());
}

CatalogError duplicate_slug(std::string slug) {
  return CatalogError(CatalogError::Variant::DuplicatePriceLevelSlug, std::move(slug));
}

// A write's database failure: a unique violation is the slug's duplicate,
// anything else Repository.
template <class Write>
auto slug_checked(std::string_view slug, Write&& write) {
  try {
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
  level.id = db::uuid_column(row, col(I::Id));
  level.tenant_id = db::uuid_column(row, col(I::TenantId));
  level.name = row.text(col(I::Name));
  level.slug = row.text(col(I::Slug));
  level.description = row.optional_text(col(I::Description));
  const std::int64_t priority = row.i64(col(I::Priority));
  if (priority < std::numeric_limits<std::int32_t>::min() ||
      priority > std::numeric_limits<std::int32_t>::max()) {
    throw db::Error::custom("priority out of range for i32: " + std::to_string(priority));
  }
  level.priority = static_cast<std::int32_t>(priority);
  level.is_default = row.boolean(col(I::IsDefault));
  level.version = row.i64(col(I::Version));
  level.created_at = utc(row.timestamp(col(I::CreatedAt)));
  level.updated_at = utc(row.timestamp(col(I::UpdatedAt)));
  return level;
}

std::optional<PriceLevelRecord> PriceLevelRepository::find_by_id(const Uuid& tenant_id,
                                                                 const Uuid& level_id) const {
  return find_by_id(db_, tenant_id, level_id);
}

std::optional<PriceLevelRecord> PriceLevelRepository::find_by_id(db::Executor& conn,
                                                                 const Uuid& tenant_id,
                                                                 const Uuid& level_id) const {
  return repo_call<CatalogError>([&]() -> std::optional<PriceLevelRecord> {
    static const std::string sql = select_columns() + " AND " + col(I::Id) + " = $2" + kLive;
    const auto b = conn.backend();
    auto row =
        conn.fetch_optional(sql, {db::uuid_value(b, tenant_id), db::uuid_value(b, level_id)});
    if (!row) return std::nullopt;
    return price_level_from_row(*row);
  });
}

std::vector<PriceLevelRecord> PriceLevelRepository::list(const Uuid& tenant_id) const {
  return repo_call<CatalogError>([&] {
    static const std::string sql =
        select_columns() + kLive + " ORDER BY " + col(I::Priority) + " ASC";
    return utils::decode_all(db_.fetch_all(sql, {db::uuid_value(db_.backend(), tenant_id)}),
                             price_level_from_row);
  });
}

void PriceLevelRepository::insert(db::Executor& conn, const Uuid& id, const Uuid& tenant_id,
                                  const CreatePriceLevelRequest& request) const {
  static const std::string sql =
      "INSERT INTO " + col(I::Table) + " (" + col(I::Id) + ", " + col(I::TenantId) + ", " +
      col(I::Name) + ", " + col(I::Slug) + ", " + col(I::Description) + ", " + col(I::Priority) +
      ", " + col(I::IsDefault) + ", " + col(I::Version) + ", " + col(I::CreatedAt) + ", " +
      col(I::UpdatedAt) + ") VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10)";
  const auto b = conn.backend();
  const db::Value now = stamp(b, clock_.now());
  slug_checked(request.slug, [&] {
    return conn.execute(
        sql, {db::uuid_value(b, id), db::uuid_value(b, tenant_id), db::Value::text(request.name),
              db::Value::text(request.slug),
              request.description ? db::Value::text(*request.description) : db::Value::null(),
              db::Value::i64(request.priority), db::Value::boolean(request.is_default),
              db::Value::i64(0), now, now});
  });
}

PriceLevelRecord PriceLevelRepository::read_back(const Uuid& tenant_id, const Uuid& level_id,
                                                 std::string_view failure) const {
  auto level = find_by_id(tenant_id, level_id);
  if (!level) throw CatalogError(CatalogError::Variant::Internal, std::string(failure));
  return std::move(*level);
}

PriceLevelRecord PriceLevelRepository::create(const Uuid& tenant_id,
                                              const CreatePriceLevelRequest& request) const {
  const Uuid id = ids_.new_v7();
  insert(db_, id, tenant_id, request);
  return read_back(tenant_id, id, "Failed to retrieve created price level");
}

PriceLevelRecord PriceLevelRepository::create_as_default(
    const Uuid& tenant_id, const CreatePriceLevelRequest& request) const {
  const Uuid id = ids_.new_v7();
  {
    auto tx = repo_call<CatalogError>([&] { return db::begin_write(db_); });
    insert(tx, id, tenant_id, request);
    clear_other_defaults(tx, tenant_id, id);
    repo_call<CatalogError>([&] { tx.commit(); });
  }
  return read_back(tenant_id, id, "Failed to retrieve created price level");
}

std::uint64_t PriceLevelRepository::patch(db::Executor& conn, const Uuid& tenant_id,
                                          const Uuid& level_id,
                                          const UpdatePriceLevelRequest& request) const {
  const auto b = conn.backend();
  db::Values params;
  Assignments set(params);
  std::string sql = "UPDATE " + col(I::Table) + " SET " + col(I::UpdatedAt) + " = " +
                    set.next(stamp(b, clock_.now())) + ", " + col(I::Version) + " = " +
                    col(I::Version) + " + 1";
  if (request.name) set.set(I::Name, db::Value::text(*request.name));
  if (request.slug) set.set(I::Slug, db::Value::text(*request.slug));
  if (request.description) set.set(I::Description, db::Value::text(*request.description));
  if (request.priority) set.set(I::Priority, db::Value::i64(*request.priority));
  if (request.is_default) set.set(I::IsDefault, db::Value::boolean(*request.is_default));
  sql += set.sql();
  sql += " WHERE " + col(I::TenantId) + " = " + set.next(db::uuid_value(b, tenant_id));
  sql += " AND " + col(I::Id) + " = " + set.next(db::uuid_value(b, level_id));
  sql += " AND " + col(I::Version) + " = " + set.next(db::Value::i64(request.version));
  sql += kLive;
  return slug_checked(request.slug.value_or(std::string()),
                      [&] { return conn.execute(sql, params); });
}

PriceLevelRecord PriceLevelRepository::update(const Uuid& tenant_id, const Uuid& level_id,
                                              const UpdatePriceLevelRequest& request) const {
  expect_changed<CatalogError>(patch(db_, tenant_id, level_id, request), kConflict);
  return read_back(tenant_id, level_id, "Failed to retrieve updated price level");
}

PriceLevelRecord PriceLevelRepository::update_as_default(
    const Uuid& tenant_id, const Uuid& level_id, const UpdatePriceLevelRequest& request) const {
  {
    auto tx = repo_call<CatalogError>([&] { return db::begin_write(db_); });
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

void PriceLevelRepository::clear_other_defaults(db::Executor& tx, const Uuid& tenant_id,
                                                const Uuid& kept_id) const {
  static const std::string sql =
      "UPDATE " + col(I::Table) + " SET " + col(I::IsDefault) + " = $1, " + col(I::UpdatedAt) +
      " = $2, " + col(I::Version) + " = " + col(I::Version) + " + 1 WHERE " + col(I::TenantId) +
      " = $3 AND " + col(I::Id) + " <> $4 AND " + col(I::IsDefault) + " = $5" + kLive;
  const auto b = tx.backend();
  repo_call<CatalogError>([&] {
    tx.execute(sql,
               {db::Value::boolean(false), stamp(b, clock_.now()), db::uuid_value(b, tenant_id),
                db::uuid_value(b, kept_id), db::Value::boolean(true)});
  });
}

void PriceLevelRepository::soft_delete(const Uuid& tenant_id, const Uuid& level_id) const {
  static const std::string sql = "UPDATE " + col(I::Table) + " SET " + col(I::DeletedAt) +
                                 " = $1, " + col(I::UpdatedAt) + " = $1, " + col(I::Version) +
                                 " = " + col(I::Version) + " + 1 WHERE " + col(I::TenantId) +
                                 " = $2 AND " + col(I::Id) + " = $3" + kLive;
  const auto b = db_.backend();
  repo_call<CatalogError>([&] {
    db_.execute(
        sql, {stamp(b, clock_.now()), db::uuid_value(b, tenant_id), db::uuid_value(b, level_id)});
  });
}

std::vector<PriceLevelRecord> PriceLevelRepository::reorder(
    const Uuid& tenant_id, const std::vector<Uuid>& level_ids) const {
  static const std::string sql = "UPDATE " + col(I::Table) + " SET " + col(I::Priority) +
                                 " = $1, " + col(I::UpdatedAt) + " = $2, " + col(I::Version) +
                                 " = " + col(I::Version) + " + 1 WHERE " + col(I::TenantId) +
                                 " = $3 AND " + col(I::Id) + " = $4" + kLive;
  const auto b = db_.backend();
  const db::Value now = stamp(b, clock_.now());
  repo_call<CatalogError>([&] {
    auto tx = db::begin_write(db_);
    std::int64_t position = 0;
    for (const Uuid& id : level_ids) {
      tx.execute(sql, {db::Value::i64(position), now, db::uuid_value(b, tenant_id),
                       db::uuid_value(b, id)});
      ++position;
    }
    tx.commit();
  });
  return list(tenant_id);
}

}  // namespace ferrovane::persistence::catalog
