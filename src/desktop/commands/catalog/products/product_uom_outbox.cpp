#include "desktop/commands/catalog/products/product_uom_outbox.hpp"

namespace ferrovane::desktop::commands::catalog::products {

using sync::change_capture::OutboxAction;
using sync::change_capture::SyncTable;

ProductUomRowsBefore product_uom_rows_before(sync::change_capture::ChangeCapture& changes,
                                             std::string_view product_id) {
  return {changes.child_versions(SyncTable::ProductUomEdge, "product_id", product_id),
          changes.child_versions(SyncTable::ProductUomCascadeGroup, "product_id", product_id)};
}

void record_product_uom_rows(sync::change_capture::ChangeCapture& changes,
                             std::string_view product_id, const ProductUomRowsBefore& before) {
  // The profile goes first: the edges and groups refer to it. It is recorded
  // as a create with base version 0 also after an update; the queue
  // coalesces it with any pending entry of the same row.
  changes.entity(SyncTable::ProductUomProfile, product_id, 0, OutboxAction::Create);
  changes.children(SyncTable::ProductUomEdge, "product_id", product_id, before.edges);
  changes.children(SyncTable::ProductUomCascadeGroup, "product_id", product_id, before.groups);
}

}  // namespace ferrovane::desktop::commands::catalog::products
