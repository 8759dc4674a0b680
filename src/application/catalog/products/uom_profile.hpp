// Writing a product's unit-of-measure draft inside the product's own
// transaction: the profile row, then the conversion edges, then the cascade
// groups. The save checks nothing itself; the writes and the tables' rules
// refuse what is wrong, and their CatalogError comes back unchanged.
#pragma once

#include "domain/shared/uuid.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/db/executor.hpp"
#include "records/catalog/draft_uom_profile_input.hpp"

namespace ferrovane::application::catalog::products {

// Upserts the profile (never with a default loose unit: the draft has none),
// upserts each edge in array order and inserts each cascade group in array
// order, all on `tx`. The first failure ends the save; the caller then drops
// its transaction. Whether the product's earlier edges and groups are
// retired first is the caller's decision.
void save_profile(const persistence::catalog::ProductUomRepository& repository,
                  const domain::shared::Uuid& tenant_id, persistence::db::Executor& tx,
                  const domain::shared::Uuid& product_id,
                  records::catalog::DraftUomProfileInput draft);

}  // namespace ferrovane::application::catalog::products
