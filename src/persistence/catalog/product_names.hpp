// The names and SKUs of many products at once (deleted ones included), read
// in chunks of at most 500 ids per statement; the document line reads use it
// to label their lines. Failures are CatalogError Repository.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::catalog {

struct ProductName {
  std::string name;
  std::string sku;
};

std::unordered_map<domain::shared::Uuid, ProductName> find_names_by_ids(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& product_ids);

}  // namespace ferrovane::persistence::catalog
