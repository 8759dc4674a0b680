/*
 * Takes product and product price requests through permission and rule checks to the repositories,
 * and records each change in the audit log. Product create and update open one transaction and
 * hand it to each write, to the read-back and to the audit insert, with the commit last. Archive
 * and the price writes pass no transaction: they read the old row, let the repository write, then
 * insert the audit row. Access failures, and failures to begin, commit or audit, are turned into
 * CatalogError here, while exceptions from the other repository calls pass through unchanged.
 */
#include "application/catalog/products.hpp"

#include "application/catalog/products/uom_profile.hpp"
#include "application/catalog/store_writes.hpp"

#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "domain/catalog/product.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "persistence/db/error.hpp"
#include "records/record.hpp"

namespace ferrovane::application::catalog {

using domain::shared::Uuid;
using records::catalog::CreateProductRequest;
using records::catalog::FormulaLineInput;
using records::catalog::ProductListFilter;
using records::catalog::ProductPriceRecord;
using records::catalog::ProductRecord;
using records::catalog::UpdateProductRequest;
using records::catalog::UpsertProductPriceRequest;

namespace {

using domain::errors::AccessError;
using domain::errors::ApplicationError;
using domain::errors::CatalogError;
using domain::foundation::AuditLogEntry;
using persistence::db::Transaction;

// Only builds the error; the caller has to throw it.
CatalogError validation(std::string text) {
  return CatalogError(CatalogError::Variant::Validation, std::move(text));
}
CatalogError internal(std::string text) {
  return CatalogError(CatalogError::Variant::Internal, std::move(text));
}

// The product's JSON value for an audit state.
nlohmann::json state_of(const ProductRecord& product) {
  return records::to_value(product);
}

// The validator returns a text when it refuses the SKU and nothing when it accepts it, so the text
// becomes the error message as it stands.
void require_valid_sku(std::string_view sku) {
  if (auto failure = domain::catalog::product::validate_sku(sku))
    throw validation(std::move(*failure));
}

// The server's column lengths in characters (sku and barcode VARCHAR(100),
// name VARCHAR(255), description TEXT), and the longest search text.
constexpr std::size_t kMaxNameChars = 255;
constexpr std::size_t kMaxBarcodeChars = 100;
constexpr std::size_t kMaxSearchChars = 200;

// Serves create and update requests alike, as both carry these four fields. The SKU's own rules
// are a separate step, require_valid_sku, which both callers run before this one.
template <class Request>
void require_texts_fit(const Request& request) {
  require_column_text("SKU", request.sku, 0);
  require_column_text("Product name", request.name, kMaxNameChars);
  require_column_text("Barcode", request.barcode, kMaxBarcodeChars);
  require_column_text("Description", request.description, 0);
}

// The sign of the decimal decides: zero passes, and a weight written "-0" is
// refused like any other negative one.
void require_non_negative_weight(const std::optional<domain::shared::Decimal>& weight) {
  if (weight && weight->is_sign_negative()) throw validation("weight_value must be non-negative");
}

// The server's product checks: a price or threshold below zero is refused
// there, so one stored here would never leave the outbox. Zero passes.
void require_non_negative(std::string_view field,
                          const std::optional<domain::shared::Decimal>& value) {
  // An absent value passes, so a patch that leaves the field out is not refused. The field name
  // opens the message: a sell_price of -1 gives "sell_price must be non-negative".
  if (value && value->is_negative()) throw validation(std::string(field) + " must be non-negative");
}

template <class Request>
void require_non_negative_amounts(const Request& request) {
  // The first failing field decides the message: with cost_price and sell_price both at -1, only
  // cost_price is reported.
  require_non_negative("cost_price", request.cost_price);
  require_non_negative("sell_price", request.sell_price);
  require_non_negative("low_stock_threshold", request.low_stock_threshold);
}

Transaction begin(const CatalogServices& services) {
  try {
    return services.transactions.begin();
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// Catches the database layer's error type, not the ApplicationError that begin and write_audit
// translate. Product create and update call this after their audit insert, so a failed insert
// means the commit is never reached.
void commit(Transaction& tx) {
  try {
    tx.commit();
  } catch (const persistence::db::Error& e) {
    throw internal(e.what());
  }
}

// The audit row inside the transaction, or on the shared handle without one.
void write_audit(const CatalogServices& services, const AuditLogEntry& entry,
                 Transaction* tx = nullptr) {
  // Product create and update pass their open transaction, so the audit row is committed together
  // with the change it describes. Archive and the price use cases leave the pointer null.
  try {
    if (tx != nullptr) {
      services.audit.insert(*tx, entry);
    } else {
      services.audit.insert_on_connection(entry);
    }
  } catch (const ApplicationError& e) {
    throw internal(e.message());
  }
}

// The two optional states show what kind of change it was: a create has no before, an archive or
// delete has no after, and a product update has both.
AuditLogEntry audit_entry(const CatalogServices& services, const Uuid& tenant_id,
                          const Uuid& user_id, std::string action, std::string resource_type,
                          const Uuid& resource_id, std::optional<nlohmann::json> before,
                          std::optional<nlohmann::json> after) {
  return AuditLogEntry::create(services.clock, services.ids, tenant_id, user_id, std::move(action),
                               std::move(resource_type), resource_id, std::move(before),
                               std::move(after));
}

// Anything but a grant of "product:cost_read" withholds the cost price.
bool may_read_cost(const CatalogServices& services) {
  // Unlike require_permission, a failed lookup is swallowed along with a denial. The caller then
  // gets the product without its cost price instead of an error, so this suits optional detail and
  // must not guard a whole use case.
  try {
    services.check(products::kCostRead);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

void require_permission(const CatalogServices& services, std::string_view code) {
  try {
    // Only AccessError is translated; any other exception from the check reaches the caller as it
    // is.
    services.check(code);
  } catch (const AccessError& e) {
    throw domain::errors::catalog_error_from_access_error(e);
  }
}

namespace products {

void validate_formula(const Uuid& output_product_id, const std::vector<FormulaLineInput>& lines) {
  std::unordered_set<Uuid> seen;
  seen.reserve(lines.size());
  for (const auto& line : lines) {
    // The quantity is tested first, so a line that has quantity 0 and also names the output
    // product is reported for its quantity.
    if (!line.quantity_per_unit.is_positive()) {
      throw validation("Formula quantity_per_unit must be greater than zero");
    }
    if (line.input_product_id == output_product_id) {
      throw validation("Formula input must differ from the output product");
    }
    // The insert reports whether the id was new. For inputs A, B, A the first two are added and
    // the third returns false, which raises the error.
    if (!seen.insert(line.input_product_id).second)
      throw validation("Formula input products must be unique");
  }
}

ProductRecord get(const CatalogServices& services, const Uuid& tenant_id, const Uuid& product_id) {
  require_permission(services, kRead);
  auto product = services.products.find_by_id(tenant_id, product_id);
  if (!product)
    throw CatalogError(CatalogError::Variant::NotFound,
                       "Product not found: " + product_id.to_string());
  // The lookup does not fill in the recipe, so it is read separately, and only once the product is
  // known to exist.
  product->formula = services.products.list_recipe_items(tenant_id, product_id);
  if (!may_read_cost(services)) product->cost_price.reset();
  return std::move(*product);
}

void list(const CatalogServices& services, const Uuid& tenant_id, const ProductListFilter& filter,
          const std::function<void(ProductRecord&&)>& each) {
  require_permission(services, kList);
  require_column_text("Search", filter.search, kMaxSearchChars);
  // Decided before the rows are read, so that each can be handed on at once;
  // the outcome is the same as withholding the cost after the read.
  const bool cost = may_read_cost(services);
  // The cost is cleared before the record is moved on, so the receiver never sees a withheld
  // price.
  services.products.for_each_listed(tenant_id, filter, [&](ProductRecord&& product) {
    if (!cost) product.cost_price.reset();
    each(std::move(product));
  });
}

void write_list(const CatalogServices& services, const Uuid& tenant_id,
                const ProductListFilter& filter, const std::function<records::TextWriter&()>& next,
                const std::function<void(std::size_t)>& expect) {
  require_permission(services, kList);
  require_column_text("Search", filter.search, kMaxSearchChars);
  // The rows are written as text inside the repository and never pass through here as records, so
  // the cost decision goes in as an argument instead of being applied per row as in list.
  services.products.write_listed(tenant_id, filter, may_read_cost(services), next, expect);
}

ProductRecord create(const CatalogServices& services, const Uuid& tenant_id, const Uuid& user_id,
                     const CreateProductRequest& request) {
  require_permission(services, kCreate);
  // Every check that can be made without the new product's id runs before the transaction is
  // opened, so a request refused here has written nothing.
  require_valid_sku(request.sku);
  require_texts_fit(request);
  require_non_negative_weight(request.weight_value);
  require_non_negative_amounts(request);
  // A draft profile takes precedence over the plain unit field: with stock unit A in the draft and
  // B in request.uom, A is used. The error below can therefore arise only when there is no draft
  // profile and request.uom names no stock unit.
  const std::optional<Uuid> stock_unit =
      request.draft_uom_profile
          ? std::optional<Uuid>(request.draft_uom_profile->stock_unit_id.uuid())
          : request.uom.stock_unit_id;
  if (!stock_unit) throw validation("stock_unit_id is required");

  Transaction tx = begin(services);
  const ProductRecord inserted = services.products.create(tx, tenant_id, request);
  if (request.draft_formula) {
    // Checked this late because the rule against using the product as its own input needs the id,
    // which is known only after the insert. A failure throws before the commit.
    validate_formula(inserted.id, *request.draft_formula);
    services.products.reconcile_recipe_items(tx, tenant_id, inserted.id, *request.draft_formula);
  }
  const auto& uom = services.products.uom();
  if (request.draft_uom_profile) {
    save_profile(uom, tenant_id, tx, inserted.id, *request.draft_uom_profile);
  } else {
    // The default profile: every role in the stock unit, one stock edge.
    uom.upsert_profile(
        tx, tenant_id,
        {inserted.id, *stock_unit, *stock_unit, *stock_unit, std::nullopt, std::nullopt});
    uom.upsert_edge(
        tx, tenant_id,
        {inserted.id, *stock_unit, domain::shared::Decimal(1), true, true, true, false, true});
  }
  // The tiers go straight to the price repository inside the transaction, not through
  // product_prices::upsert. The product:create permission covers them, and they get no
  // product_price:upsert audit rows.
  if (request.draft_price_tiers) {
    for (const auto& tier : *request.draft_price_tiers) {
      services.prices.upsert(
          tx, tenant_id,
          UpsertProductPriceRequest{inserted.id, tier.price_level_id, tier.unit_id, tier.price,
                                    tier.min_quantity, std::nullopt, std::nullopt});
    }
  }
  // Read through the open transaction, where the uncommitted rows are visible. The record from the
  // insert predates the unit profile, so it would not do for the audit state or the return value.
  auto created = services.products.find_by_id(tx, tenant_id, inserted.id);
  if (!created) throw internal("Failed to retrieve created product");
  write_audit(services,
              audit_entry(services, tenant_id, user_id, "product:create", "product", created->id,
                          std::nullopt, state_of(*created)),
              &tx);
  commit(tx);
  return std::move(*created);
}

ProductRecord update(const CatalogServices& services, const Uuid& tenant_id, const Uuid& user_id,
                     const Uuid& product_id, const UpdateProductRequest& request) {
  require_permission(services, kUpdate);
  // An absent SKU means the patch does not touch it, so there is nothing to validate.
  if (request.sku) require_valid_sku(*request.sku);
  require_texts_fit(request);
  require_non_negative_weight(request.weight_value);
  require_non_negative_amounts(request);
  // The product id is already known here, so the formula is checked before any write, unlike in
  // create.
  if (request.draft_formula) validate_formula(product_id, *request.draft_formula);
  // This one read serves four purposes: the not-found check, the archived check, the unit set-up
  // handed to the repository's update, and the audit row's before state. It has to come before the
  // patch, or the audit row would show the new values twice.
  const auto before = services.products.find_by_id(tenant_id, product_id);
  if (!before)
    throw CatalogError(CatalogError::Variant::NotFound,
                       "Product not found: " + product_id.to_string());
  if (before->status == persistence::catalog::kStatusArchived)
    throw validation("Cannot modify an archived product");

  Transaction tx = begin(services);
  auto updated = services.products.update(tx, tenant_id, product_id, request, before->uom);
  // An absent draft leaves the recipe alone. An empty draft is different: it passes validation and
  // is still handed to the reconcile step.
  if (request.draft_formula) {
    services.products.reconcile_recipe_items(tx, tenant_id, product_id, *request.draft_formula);
  }
  if (request.draft_uom_profile) {
    // The draft replaces the whole set-up: earlier edges and groups retire
    // first, and the draft's edges revive those of their units.
    services.products.uom().clear_uom_structure(tx, tenant_id, product_id);
    save_profile(services.products.uom(), tenant_id, tx, product_id, *request.draft_uom_profile);
  }
  // The row as the update left it; read again only when the draft changed
  // the unit set-up its summary shows.
  if (request.draft_uom_profile) {
    auto after = services.products.find_by_id(tx, tenant_id, product_id);
    if (!after) throw internal("Failed to retrieve updated product");
    updated = std::move(*after);
  }
  write_audit(services,
              audit_entry(services, tenant_id, user_id, "product:update", "product", product_id,
                          state_of(*before), state_of(updated)),
              &tx);
  commit(tx);
  return updated;
}

void archive(const CatalogServices& services, const Uuid& tenant_id, const Uuid& user_id,
             const Uuid& product_id, std::int64_t expected_version) {
  require_permission(services, kDelete);
  // A missing product raises nothing at this point. The repository call below still runs, with the
  // expected version, and if it returns, the audit row is written without a before state.
  const auto before = services.products.find_by_id(tenant_id, product_id);
  services.products.archive(tenant_id, product_id, expected_version);
  write_audit(services,
              audit_entry(services, tenant_id, user_id, "product:archive", "product", product_id,
                          before ? std::optional<nlohmann::json>(state_of(*before)) : std::nullopt,
                          std::nullopt));
}

}  // namespace products

namespace product_prices {

ProductPriceRecord get(const CatalogServices& services, const Uuid& tenant_id,
                       const Uuid& price_id) {
  // Inside this namespace kRead is "product_price:read", not the product code of the same name
  // above. The two list functions below require it too, as prices have no list code of their own.
  require_permission(services, kRead);
  auto price = services.prices.find_by_id(tenant_id, price_id);
  if (!price) {
    throw CatalogError(CatalogError::Variant::NotFound,
                       "Product price not found: " + price_id.to_string());
  }
  return std::move(*price);
}

std::vector<ProductPriceRecord> list_for_product(const CatalogServices& services,
                                                 const Uuid& tenant_id, const Uuid& product_id) {
  require_permission(services, kRead);
  // The product itself is not looked up, so this function raises no not-found error of its own for
  // an unknown id.
  return services.prices.list_by_product(tenant_id, product_id);
}

std::vector<ProductPriceRecord> list_all(const CatalogServices& services, const Uuid& tenant_id) {
  require_permission(services, kRead);
  return services.prices.list_by_tenant(tenant_id);
}

ProductPriceRecord upsert(const CatalogServices& services, const Uuid& tenant_id,
                          const Uuid& user_id, const UpsertProductPriceRequest& request) {
  require_permission(services, kCreate);
  // Must stay ahead of the loop below, which dereferences unit_id.
  if (!request.unit_id) throw validation("unit_id is required for product price");
  // The server's check on the window: one that does not end after it starts
  // is refused there, so a rule stored here with it would never leave the outbox.
  if (request.effective_from && request.effective_until &&
      *request.effective_until <= *request.effective_from)
    throw validation("effective_until must be after effective_from");
  // Stays empty when no rule has the same key, so the audit row then reads as a first entry.
  std::optional<nlohmann::json> before;
  // Looks for the rule with the same product, price level, unit and minimum quantity; price and
  // dates are not compared. With rules for minimums 1 and 10 on one level and unit, a request for
  // 10 takes the second as before state. The search has to precede the write, or it could pick up
  // the new values.
  for (const auto& rule : services.prices.list_by_product(tenant_id, request.product_id)) {
    // Minimum quantities compare as numbers: 1 equals 1.0000.
    if (rule.price_level_id == request.price_level_id && rule.unit_id == *request.unit_id &&
        rule.min_quantity == request.min_quantity) {
      before = records::to_value(rule);
      break;
    }
  }
  // The audit row below uses the id of the rule returned here, since the request is matched by its
  // key and not by a rule id.
  ProductPriceRecord stored = services.prices.upsert(tenant_id, request);
  write_audit(services,
              audit_entry(services, tenant_id, user_id, "product_price:upsert", "product_price",
                          stored.id, std::move(before), records::to_value(stored)));
  return stored;
}

void remove(const CatalogServices& services, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& price_id) {
  require_permission(services, kDelete);
  // Read first so that the audit row can show the rule as it was. When none is found the delete
  // still goes to the repository, and the audit row has neither state.
  const auto before = services.prices.find_by_id(tenant_id, price_id);
  services.prices.soft_delete(tenant_id, price_id);
  write_audit(
      services,
      audit_entry(services, tenant_id, user_id, "product_price:delete", "product_price", price_id,
                  before ? std::optional<nlohmann::json>(records::to_value(*before)) : std::nullopt,
                  std::nullopt));
}

}  // namespace product_prices
}  // namespace ferrovane::application::catalog
