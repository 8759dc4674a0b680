// The product use cases: get, list, create, update and archive.
//
// Each checks its own permission first (a denial is CatalogError
// Unauthorized, a failed lookup Internal "repository error: ..."), then its
// rules, then writes through the repositories. Create and update run every
// write and their audit row in one transaction; archive writes the row and
// then the audit row on the shared handle. Nothing here records outbox rows:
// the commands run the use case inside their write transaction (the shared
// handle is then that transaction and each begin() here joins it, so a
// failed audit insert undoes the archive too: the command keeps nothing) and
// record the changed rows before committing.
#pragma once

#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "domain/foundation/sync_write_permissions.hpp"
#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/catalog/product_price_repository.hpp"
#include "persistence/catalog/product_repository.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/catalog/product_records.hpp"
#include "records/catalog/product_requests.hpp"

namespace ferrovane::application::catalog {

// The caller's permission check, bound to the command context's tenant and
// user: returns when the code is held, throws AccessError otherwise.
using PermissionCheck = std::function<void(std::string_view code)>;

// What the catalogue use cases hold: the repositories over the shared
// handle, the transaction provider over the same handle, the permission check
// and the clock and id source of the audit rows.
struct CatalogServices {
  const persistence::catalog::ProductRepository& products;
  const persistence::catalog::ProductPriceRepository& prices;
  const persistence::foundation::AuditLogRepository& audit;
  const persistence::db::TransactionProvider& transactions;
  PermissionCheck check;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// Runs the check; its AccessError becomes the CatalogError above.
void require_permission(const CatalogServices& services, std::string_view code);

namespace products {

inline constexpr std::string_view kRead = "product:read";
inline constexpr std::string_view kList = "product:list";
inline constexpr std::string_view kCreate = "product:create";
inline constexpr std::string_view kUpdate = "product:update";
inline constexpr std::string_view kDelete = domain::foundation::kProductDelete;
inline constexpr std::string_view kCostRead = "product:cost_read";

// Per line in order: quantity above zero, input other than the output
// product, input not on an earlier line. The first failing line decides
// (CatalogError Validation); an empty list passes.
void validate_formula(const domain::shared::Uuid& output_product_id,
                      const std::vector<records::catalog::FormulaLineInput>& lines);

// "product:read"; the live product with its recipe as `formula`;
// NotFound "Product not found: <id>". The cost price is withheld without
// "product:cost_read".
records::catalog::ProductRecord get(const CatalogServices& services,
                                    const domain::shared::Uuid& tenant_id,
                                    const domain::shared::Uuid& product_id);

// "product:list"; every match by name, without formula; cost withheld as in
// get. The matches are handed to `each` one at a time, in order, as they are
// read; nothing is handed over when a check fails.
void list(const CatalogServices& services, const domain::shared::Uuid& tenant_id,
          const records::catalog::ProductListFilter& filter,
          const std::function<void(records::catalog::ProductRecord&&)>& each);
// The same list written as record text: each match into the writer `next`
// returns (called once before each), exactly as the records handed to `each`
// above would be written; `expect` as for ProductRepository::write_listed.
void write_list(const CatalogServices& services, const domain::shared::Uuid& tenant_id,
                const records::catalog::ProductListFilter& filter,
                const std::function<records::TextWriter&()>& next,
                const std::function<void(std::size_t)>& expect = {});

// "product:create"; SKU, weight and stock-unit rules, then in one
// transaction: the product, its recipe, its unit profile, its first prices,
// the audit row "product:create". Returns the product as read back (no formula).
records::catalog::ProductRecord create(const CatalogServices& services,
                                       const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& user_id,
                                       const records::catalog::CreateProductRequest& request);

// "product:update"; SKU, weight and formula rules, the live product (NotFound),
// not archived (Validation "Cannot modify an archived product"), then in one
// transaction: the versioned patch, the recipe, the unit configuration, the
// audit row "product:update". Returns the product as read back (no formula).
records::catalog::ProductRecord update(const CatalogServices& services,
                                       const domain::shared::Uuid& tenant_id,
                                       const domain::shared::Uuid& user_id,
                                       const domain::shared::Uuid& product_id,
                                       const records::catalog::UpdateProductRequest& request);

// "product:delete"; archives the live product with the expected version and
// writes the audit row "product:archive" (before state: the product as found).
void archive(const CatalogServices& services, const domain::shared::Uuid& tenant_id,
             const domain::shared::Uuid& user_id, const domain::shared::Uuid& product_id,
             std::int64_t expected_version);

}  // namespace products

namespace product_prices {

inline constexpr std::string_view kRead = "product_price:read";
inline constexpr std::string_view kCreate = "product_price:create";
inline constexpr std::string_view kDelete = domain::foundation::kProductPriceDelete;

// "product_price:read"; NotFound "Product price not found: <id>".
records::catalog::ProductPriceRecord get(const CatalogServices& services,
                                         const domain::shared::Uuid& tenant_id,
                                         const domain::shared::Uuid& price_id);
std::vector<records::catalog::ProductPriceRecord> list_for_product(
    const CatalogServices& services, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& product_id);
std::vector<records::catalog::ProductPriceRecord> list_all(const CatalogServices& services,
                                                           const domain::shared::Uuid& tenant_id);

// "product_price:create"; a unit is required ("unit_id is required for
// product price"); writes the rule on the shared handle, then the audit row
// "product_price:upsert" with the rule of the same key found before as
// before state.
records::catalog::ProductPriceRecord upsert(
    const CatalogServices& services, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& user_id,
    const records::catalog::UpsertProductPriceRequest& request);

// "product_price:delete"; soft-deletes the rule (also when none is live) and
// writes the audit row "product_price:delete".
void remove(const CatalogServices& services, const domain::shared::Uuid& tenant_id,
            const domain::shared::Uuid& user_id, const domain::shared::Uuid& price_id);

}  // namespace product_prices
}  // namespace ferrovane::application::catalog
