// The product_prices table: one price rule per live (tenant, product, price
// level, unit, minimum quantity).
//
// Every operation runs on the shared handle, each statement committed by
// itself; the upsert also runs on a caller's transaction (product creation
// writes its first prices inside its own). Failures are CatalogError:
// Repository with the database error's text for any database failure or
// unreadable row, and the variants named at each operation.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/catalog/product_records.hpp"
#include "records/catalog/product_requests.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::ProductPriceRecord;
using records::catalog::UpsertProductPriceRequest;

enum class ProductPriceIden : unsigned char {
  Table,
  Id,
  TenantId,
  ProductId,
  PriceLevelId,
  UnitId,
  Price,
  MinQuantity,
  EffectiveFrom,
  EffectiveUntil,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 14> kProductPriceIdenTexts{
    "product_prices", "id",         "tenant_id",    "product_id",     "price_level_id",
    "unit_id",        "price",      "min_quantity", "effective_from", "effective_until",
    "version",        "deleted_at", "created_at",   "updated_at"};

// One product_prices row read by column name; throws db::Error.
ProductPriceRecord product_price_from_row(const db::Row& row);

class ProductPriceRepository {
 public:
  ProductPriceRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                         domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  std::optional<ProductPriceRecord> find_by_id(const Uuid& tenant_id, const Uuid& price_id) const;
  // Live rules in the order the database returns them (no ordering asked).
  std::vector<ProductPriceRecord> list_by_product(const Uuid& tenant_id,
                                                  const Uuid& product_id) const;
  std::vector<ProductPriceRecord> list_by_tenant(const Uuid& tenant_id) const;

  // Inserts the rule, or on the live key's conflict replaces its price and
  // validity window (version + 1, id and created_at kept); then reads it back
  // by its key. No unit: Validation "unit_id is required". A unique violation:
  // DuplicateProductPriceRule. No row read back: Internal "Failed to retrieve
  // upserted price".
  ProductPriceRecord upsert(const Uuid& tenant_id, const UpsertProductPriceRequest& request) const;
  ProductPriceRecord upsert(db::Executor& conn, const Uuid& tenant_id,
                            const UpsertProductPriceRequest& request) const;

  // deleted_at and updated_at now, version + 1 for the live rule; succeeds
  // also when no live rule has the id.
  void soft_delete(const Uuid& tenant_id, const Uuid& price_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<catalog::ProductPriceIden> {
  static constexpr const auto& texts = catalog::kProductPriceIdenTexts;
};
}  // namespace ferrovane::persistence::utils
