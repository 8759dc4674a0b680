// The product and product-price commands of the catalogue.
//
// Each command: its arguments (read by the engine), its id argument parsed
// as a UUID in any standard form ("INVALID_ID", "Invalid identifier: <as
// sent>"), the command context ("INTERNAL" with the context's text), one use
// case of application/catalog (which checks its own permission), the catalog
// error mapping on failure, and after success the outbox recording of the
// changed rows. Every failure is logged once as an ERROR event of the target
// below with the field error = "[code]: message".
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "records/catalog/product_requests.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::catalog {

inline constexpr std::string_view kProductsTarget = "desktop_app_lib::commands::catalog::products";

Answer catalog_get_product(Engine&, const Call&, StatePtr state, std::string id);
Answer catalog_list_products(Engine&, const Call&, StatePtr state,
                             records::catalog::ProductListFilter filter);
Answer catalog_create_product(Engine&, const Call&, StatePtr state,
                              records::catalog::CreateProductRequest req);
Answer catalog_update_product(Engine&, const Call&, StatePtr state, std::string id,
                              records::catalog::UpdateProductRequest req);
Answer catalog_archive_product(Engine&, const Call&, StatePtr state, std::string id,
                               std::int64_t version);

Answer catalog_get_product_price(Engine&, const Call&, StatePtr state, std::string id);
Answer catalog_list_product_prices(Engine&, const Call&, StatePtr state, std::string product_id);
Answer catalog_list_all_product_prices(Engine&, const Call&, StatePtr state);
Answer catalog_upsert_product_price(Engine&, const Call&, StatePtr state,
                                    records::catalog::UpsertProductPriceRequest req);
Answer catalog_delete_product_price(Engine&, const Call&, StatePtr state, std::string id);

}  // namespace ferrovane::desktop::commands::catalog
