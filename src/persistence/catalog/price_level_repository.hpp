// The price_levels table: a tenant's named price tiers with their order
// (priority) and default flag.
//
// Unlike the product repositories this store commits its own writes: the
// plain create, update and soft delete run one statement each on the shared
// handle; the default-setting create and update and the reorder open a
// transaction of their own, so that a level becoming the default and every
// other live level losing the flag (or every new position) commit together.
// It writes no audit rows, outbox rows or tombstones.
//
// Failures are CatalogError: Repository with the database error's text for
// any database failure or unreadable row (a failed transactional operation
// leaves nothing behind), and the variants named at each operation. The
// store keeps at most one live default only through the two default-setting
// writes; requiring a default is the use case's rule.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/catalog/price_level_records.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::CreatePriceLevelRequest;
using records::catalog::PriceLevelRecord;
using records::catalog::UpdatePriceLevelRequest;

enum class PriceLevelIden : unsigned char {
  Table,
  Id,
  TenantId,
  Name,
  Slug,
  Description,
  Priority,
  IsDefault,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 12> kPriceLevelIdenTexts{
    "price_levels", "id",         "tenant_id", "name",       "slug",       "description",
    "priority",     "is_default", "version",   "deleted_at", "created_at", "updated_at"};

// One price_levels row read by column name; throws db::Error for a missing
// column, a NULL in a required one or a value of the wrong kind.
PriceLevelRecord price_level_from_row(const db::Row& row);

class PriceLevelRepository {
 public:
  PriceLevelRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                       domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The live level of the tenant with this id.
  std::optional<PriceLevelRecord> find_by_id(const Uuid& tenant_id, const Uuid& level_id) const;

  // The tenant's live levels by ascending priority (equal priorities in the
  // database's order).
  std::vector<PriceLevelRecord> list(const Uuid& tenant_id) const;

  // Inserts the level (new version-7 id, version 0, both stamps now) and
  // reads it back. A live level of the tenant with the same slug:
  // DuplicatePriceLevelSlug carrying the request's slug. Not read back:
  // Internal "Failed to retrieve created price level".
  PriceLevelRecord create(const Uuid& tenant_id, const CreatePriceLevelRequest& request) const;
  // The same insert, and in the same transaction every other live default
  // loses its flag (version + 1, updated_at now).
  PriceLevelRecord create_as_default(const Uuid& tenant_id,
                                     const CreatePriceLevelRequest& request) const;

  // The versioned patch: updated_at now and version + 1 always, then each
  // given field. No row changed (missing, deleted, other tenant, stale
  // version): Conflict "Version mismatch or price level not found". A slug
  // clash: DuplicatePriceLevelSlug with the request's slug (empty without
  // one). Not read back: Internal "Failed to retrieve updated price level".
  PriceLevelRecord update(const Uuid& tenant_id, const Uuid& level_id,
                          const UpdatePriceLevelRequest& request) const;
  // Clears every other live default, then the patch, in one transaction; a
  // patch that changes no row undoes the clearing too.
  PriceLevelRecord update_as_default(const Uuid& tenant_id, const Uuid& level_id,
                                     const UpdatePriceLevelRequest& request) const;

  // deleted_at and updated_at now, version + 1 on the live row; no version
  // check, and an id with no live level is no error.
  void soft_delete(const Uuid& tenant_id, const Uuid& level_id) const;

  // In one transaction, priority = position (from 0) for each listed id in
  // list order (version + 1 each time, one time stamp for all); ids without
  // a live level of the tenant change nothing but keep their position. Then
  // the tenant's levels as list() reads them.
  std::vector<PriceLevelRecord> reorder(const Uuid& tenant_id,
                                        const std::vector<Uuid>& level_ids) const;

 private:
  std::optional<PriceLevelRecord> find_by_id(db::Executor& conn, const Uuid& tenant_id,
                                             const Uuid& level_id) const;
  void insert(db::Executor& conn, const Uuid& id, const Uuid& tenant_id,
              const CreatePriceLevelRequest& request) const;
  std::uint64_t patch(db::Executor& conn, const Uuid& tenant_id, const Uuid& level_id,
                      const UpdatePriceLevelRequest& request) const;
  void clear_other_defaults(db::Executor& tx, const Uuid& tenant_id, const Uuid& kept_id) const;
  PriceLevelRecord read_back(const Uuid& tenant_id, const Uuid& level_id,
                             std::string_view failure) const;

  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<catalog::PriceLevelIden> {
  static constexpr const auto& texts = catalog::kPriceLevelIdenTexts;
};
}  // namespace ferrovane::persistence::utils
