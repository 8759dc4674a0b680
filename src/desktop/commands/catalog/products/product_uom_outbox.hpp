// Recording a product's unit-of-measure rows in the change outbox, inside the
// product's create or update transaction.
#pragma once

#include <string_view>

#include "desktop/sync/change_capture/capture.hpp"

namespace ferrovane::desktop::commands::catalog::products {

// Records, in this order: the product's profile row (always as "create" with
// base version 0, its row image or "{}" when there is none), then every edge
// and every cascade group of the product, soft-deleted ones included, as the
// child-table scan decides. `product_id` is the product id's 36-character
// lower-case text. Throws as the capture does.
void record_product_uom_rows(sync::change_capture::ChangeCapture& changes,
                             std::string_view product_id);

}  // namespace ferrovane::desktop::commands::catalog::products
