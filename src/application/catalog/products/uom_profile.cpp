/*
 * Maps one product's draft onto the repository's input records. The product id comes from the
 * argument and is stamped into the profile, the edges and the groups alike, and the tenant and
 * executor are the same for every call.
 */
#include "application/catalog/products/uom_profile.hpp"

#include <utility>

namespace ferrovane::application::catalog::products {

void save_profile(const persistence::catalog::ProductUomRepository& repository,
                  const domain::shared::Uuid& tenant_id, persistence::db::Executor& tx,
                  const domain::shared::Uuid& product_id,
                  records::catalog::DraftUomProfileInput draft) {
  // An upsert replaces all five unit values of an existing profile, so the empty loose unit also
  // clears a loose default stored earlier.
  repository.upsert_profile(tx, tenant_id,
                            records::catalog::ProductUomProfileInput{
                                .product_id = product_id,
                                .stock_unit_id = draft.stock_unit_id.uuid(),
                                .default_purchase_unit_id = draft.default_purchase_unit_id.uuid(),
                                .default_sales_unit_id = draft.default_sales_unit_id.uuid(),
                                .default_loose_unit_id = std::nullopt,
                                .default_price_unit_id = draft.default_price_unit_id,
                            });
  // The flags are copied as the draft has them: an edge may be marked loose although the profile
  // written above names no loose default.
  for (const auto& edge : draft.edges) {
    repository.upsert_edge(tx, tenant_id,
                           records::catalog::ProductUomEdgeInput{
                               .product_id = product_id,
                               .unit_id = edge.unit_id.uuid(),
                               .to_stock_factor = edge.to_stock_factor,
                               .is_stock = edge.is_stock,
                               .is_sales = edge.is_sales,
                               .is_purchase = edge.is_purchase,
                               .is_loose = edge.is_loose,
                               .is_reporting = edge.is_reporting,
                           });
  }
  // The reference is not const because label and unit list are moved out. That is allowed since
  // the draft was taken by value; the groups are spent afterwards, so nothing may read them after
  // this loop.
  for (auto& group : draft.cascade_groups) {
    repository.insert_group(tx, tenant_id,
                            records::catalog::CreateCascadeGroupInput{
                                .product_id = product_id,
                                .label = std::move(group.label),
                                .unit_ids = std::move(group.unit_ids),
                            });
  }
}

}  // namespace ferrovane::application::catalog::products
