// Recording a product's unit-of-measure rows in the change outbox, inside the
// product's create or update transaction.
#pragma once

#include <string_view>

#include "desktop/sync/change_capture/capture.hpp"

namespace ferrovane::desktop::commands::catalog::products {

// The product's edges and cascade groups as they were before a change.
struct ProductUomRowsBefore {
  sync::change_capture::ChildVersions edges;
  sync::change_capture::ChildVersions groups;
};

// Read before the use case of an update; a new product has none.
ProductUomRowsBefore product_uom_rows_before(sync::change_capture::ChangeCapture& changes,
                                             std::string_view product_id);

// Records, in this order: the product's profile row (always as "create" with
// base version 0, its row image or "{}" when there is none), then every edge
// and every cascade group of the product, soft-deleted ones included, as the
// child-table scan decides against `before`. `product_id` is the product id's
// 36-character lower-case text. Throws as the capture does.
void record_product_uom_rows(sync::change_capture::ChangeCapture& changes,
                             std::string_view product_id, const ProductUomRowsBefore& before);

}  // namespace ferrovane::desktop::commands::catalog::products
