// The products table and its recipe lines.
//
// One ProductRepository is built over the shared database handle and shared
// by every product use case. Writes (create, update, recipe reconcile) take
// the caller's open transaction; reads take the shared handle, or the
// caller's transaction where they must see its uncommitted rows. archive
// writes on the shared handle (one statement, committed by itself).
//
// Every failure is a CatalogError: a database failure or an unreadable row is
// Repository with the database error's display text; the other variants are
// named at each operation. Nothing is logged here.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/utils/identifiers.hpp"
#include "records/catalog/product_records.hpp"
#include "records/catalog/product_requests.hpp"

namespace ferrovane::persistence::catalog {

// The products table (member 0) and its columns as the repository writes and
// reads them; commission_type, commission_rate and image_url are not used.
enum class ProductColumn : unsigned char {
  Table,
  Id,
  TenantId,
  AttributeTemplateId,
  Sku,
  Barcode,
  Name,
  Description,
  CostPrice,
  SellPrice,
  CommissionRuleId,
  LowStockThreshold,
  WeightValue,
  Attributes,
  Status,
  Version,
  DeletedAt,
  CreatedAt,
  UpdatedAt,
};
inline constexpr std::array<std::string_view, 19> kProductColumnTexts{"products",
                                                                      "id",
                                                                      "tenant_id",
                                                                      "attribute_template_id",
                                                                      "sku",
                                                                      "barcode",
                                                                      "name",
                                                                      "description",
                                                                      "cost_price",
                                                                      "sell_price",
                                                                      "commission_rule_id",
                                                                      "low_stock_threshold",
                                                                      "weight_value",
                                                                      "attributes",
                                                                      "status",
                                                                      "version",
                                                                      "deleted_at",
                                                                      "created_at",
                                                                      "updated_at"};

// The product statuses the table admits; the repository stores whatever text
// it is given and the table's check refuses the others.
inline constexpr std::string_view kStatusDraft = "draft";
inline constexpr std::string_view kStatusArchived = "archived";

// One products row (every column selected by name) with the given unit
// summary. cost_price is present, margin_percent and formula absent.
// Throws db::Error for a missing column, a NULL in a required one or a value
// of the wrong kind.
records::catalog::ProductRecord product_from_row(const db::Row& row,
                                                 records::catalog::ProductUomRecord uom);

class ProductRepository {
 public:
  ProductRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                    domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids), uom_(clock, ids) {}

  // Nothing to check without an id; otherwise a live commission rule of the
  // tenant must have it (Validation "Commission rule is unavailable"). On
  // PostgreSQL the rule row stays share-locked for the rest of the transaction.
  void ensure_commission_rule_available(
      db::Executor& conn, const domain::shared::Uuid& tenant_id,
      const std::optional<domain::shared::Uuid>& commission_rule_id) const;

  // Inserts the product (new version-7 id, version 0, status "draft" and
  // attributes {} when absent) and reads it back in the transaction. A
  // duplicate live barcode is Repository with the database text; any other
  // unique violation DuplicateProductSku carrying the request's SKU.
  records::catalog::ProductRecord create(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const records::catalog::CreateProductRequest& request) const;

  // The versioned patch: updated_at and version always, the given fields, the
  // commission rule in three states, lowStockThreshold and weightValue always
  // (absent clears). No row changed: Conflict "Version mismatch or product
  // not found". Unique violations as in create (the SKU text empty when the
  // patch has none). The record is the row as the statement wrote it, with
  // `unit_summary`, the product's unit summary as read in this transaction
  // (the patch leaves the unit set-up alone).
  records::catalog::ProductRecord update(
      db::Executor& tx, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& product_id, const records::catalog::UpdateProductRequest& request,
      const records::catalog::ProductUomRecord& unit_summary) const;

  // The live product with its unit summary, on the shared handle or on `conn`.
  std::optional<records::catalog::ProductRecord> find_by_id(
      const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& product_id) const;
  std::optional<records::catalog::ProductRecord> find_by_id(
      db::Executor& conn, const domain::shared::Uuid& tenant_id,
      const domain::shared::Uuid& product_id) const;

  // The tenant's live products matching the filter, by name (equal names in
  // the order the rows were stored), each with its unit summary.
  std::vector<records::catalog::ProductRecord> list(
      const domain::shared::Uuid& tenant_id,
      const records::catalog::ProductListFilter& filter) const;
  // The same products in the same order, handed to `each` one at a time as
  // their rows are read (one statement, the unit summary joined in), so that
  // a caller can write them out without holding the whole list. A search of
  // three characters or more is looked up in the desktop's search index when
  // the database has one (migrations/local/desktop_indexes.hpp); the LIKE condition is still
  // applied to every row the index finds, so the matches are exactly those
  // of the LIKE search.
  void for_each_listed(const domain::shared::Uuid& tenant_id,
                       const records::catalog::ProductListFilter& filter,
                       const std::function<void(records::catalog::ProductRecord&&)>& each) const;
  // The same products written as their record text (exactly what
  // records::write_to<ProductRecord> writes for the records for_each_listed
  // hands over, the cost price left out unless `with_cost`): each one into
  // the writer `next` returns, called once before each product. The usual
  // row (canonical ids, text decimals and instants, no attributes) is
  // written from its columns without a record in between; any other row
  // goes through the record, so the text is the same either way. `expect`,
  // when given, is told once before the first product how many products
  // the list will about have, when that is known from an earlier read.
  void write_listed(const domain::shared::Uuid& tenant_id,
                    const records::catalog::ProductListFilter& filter, bool with_cost,
                    const std::function<records::TextWriter&()>& next,
                    const std::function<void(std::size_t)>& expect = {}) const;

  // Status "archived", deleted_at and updated_at now, version + 1, when the
  // live row has the expected version; otherwise Conflict "Version mismatch
  // or product not found".
  void archive(const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& product_id,
               std::int64_t expected_version) const;

  // Makes the product's live recipe exactly `lines` (submission order): a line
  // whose input product already had a live line keeps that line's id; other
  // live lines are soft-deleted; sortOrder defaults to the line's position.
  void reconcile_recipe_items(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                              const domain::shared::Uuid& product_id,
                              const std::vector<records::catalog::FormulaLineInput>& lines) const;
  // The live recipe lines by sort order, then id.
  std::vector<records::catalog::FormulaLineRecord> list_recipe_items(
      const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& product_id) const;

  db::Executor& shared_db() const { return db_; }
  // The unit-of-measure storage of the same products (profile, edges, groups).
  const ProductUomRepository& uom() const { return uom_; }

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
  ProductUomRepository uom_;
};

// The LIKE pattern of a list search: backslash, percent sign and underscore
// escaped by a backslash, the whole between two percent signs.
std::string like_pattern(std::string_view search);

// The full-text query that finds every row whose SKU or name contains
// `search` in the trigram search index (the text as one quoted phrase), or
// none when the index cannot answer it: fewer than three characters (no
// trigram) or text that is not valid UTF-8.
std::optional<std::string> trigram_phrase(std::string_view search);

}  // namespace ferrovane::persistence::catalog

namespace ferrovane::persistence::utils {
template <>
struct IdentTexts<catalog::ProductColumn> {
  static constexpr const auto& texts = catalog::kProductColumnTexts;
};
}  // namespace ferrovane::persistence::utils
