/*
 * Looks products up by id in chunks and gathers the rows in one map keyed by product id. Ids that
 * match no product of the tenant have no entry, so callers must handle a missing key.
 */
#include "persistence/catalog/product_names.hpp"

#include <algorithm>

#include "domain/errors/area_errors.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/repository.hpp"

namespace ferrovane::persistence::catalog {

namespace {
// With the tenant id, a full chunk binds 501 parameters.
constexpr std::size_t kChunk = 500;
}  // namespace

std::unordered_map<domain::shared::Uuid, ProductName> find_names_by_ids(
    db::Executor& db, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& product_ids) {
  std::unordered_map<domain::shared::Uuid, ProductName> out;
  const auto b = db.backend();
  // 1200 ids take three statements of 500, 500 and 200; an empty list runs none.
  for (std::size_t start = 0; start < product_ids.size(); start += kChunk) {
    const std::size_t count = std::min(kChunk, product_ids.size() - start);
    std::string sql = "SELECT id, name, sku FROM products WHERE tenant_id = $1 AND id IN (";
    db::Values values{db::uuid_value(b, tenant_id)};
    for (std::size_t i = 0; i < count; ++i) {
      if (i > 0) sql += ", ";
      // $1 is the tenant, so the chunk's ids start at $2.
      sql += "$" + std::to_string(i + 2);
      values.push_back(db::uuid_value(b, product_ids[start + i]));
    }
    sql += ")";
    repo_call<domain::errors::CatalogError>([&] {
      for (const auto& row : db.fetch_all(sql, values)) {
        // A NULL name or SKU becomes an empty text.
        out[db::uuid_column(row, "id")] = {row.optional_text("name").value_or(""),
                                           row.optional_text("sku").value_or("")};
      }
    });
  }
  return out;
}

}  // namespace ferrovane::persistence::catalog
