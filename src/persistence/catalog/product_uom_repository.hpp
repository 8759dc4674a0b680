// Storage of a product's unit-of-measure set-up: its profile (stock unit and
// default units), its conversion edges and its cascade groups, plus the
// unit-of-measure reads and maintenance the product repository offers.
//
// Every operation takes the executor it runs on: the shared pool (each
// statement commits by itself) or the caller's open transaction (product
// creation and update write the profile, edges and groups inside their own
// transaction); both run the same statements. Failures are CatalogError:
// a database or decoding failure is Repository carrying the error's display
// text, known conditions have their own variants (see each operation).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/timestamp.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "records/catalog/product_uom_record.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::persistence::catalog {

using domain::shared::Uuid;
using records::catalog::CascadeGroupChanges;
using records::catalog::CreateCascadeGroupInput;
using records::catalog::ProductUomDetail;
using records::catalog::ProductUomEdgeInput;
using records::catalog::ProductUomEdgeRecord;
using records::catalog::ProductUomProfileInput;
using records::catalog::ProductUomProfileRecord;
using records::catalog::UomCascadeGroupRecord;
using records::catalog::UomPreset;
using records::catalog::UomPresetLabelRow;
using records::catalog::UpdateCascadeGroupInput;

// One unit of the unit catalogue as the profile-unit reads return it (the
// unit's base factor is not read).
struct ProfileUnit {
  Uuid id;
  Uuid tenant_id;
  std::string code;
  std::string name;
  std::optional<std::string> symbol;
  std::string dimension_kind;
  std::string status;
  std::int16_t precision_scale = 0;
  std::int64_t version = 0;
  domain::shared::Timestamp created_at;
  domain::shared::Timestamp updated_at;
  friend bool operator==(const ProfileUnit&, const ProfileUnit&) = default;
};

// The stock, default purchase and default sales unit of one live profile.
struct ProfileUnits {
  ProfileUnit stock;
  ProfileUnit purchase;
  ProfileUnit sales;
  friend bool operator==(const ProfileUnits&, const ProfileUnits&) = default;
};

struct ProductNameAndSku {
  std::string name;
  std::string sku;
  friend bool operator==(const ProductNameAndSku&, const ProductNameAndSku&) = default;
};

// A statement in the $N form still open for further conditions.
struct SelectStatement {
  std::string sql;
  db::Values values;
};

// Most ids bound to one statement of the chunked reads.
inline constexpr std::size_t kUomReadChunk = 500;

// The live profiles of a tenant with their stock unit's code (column
// "stock_unit_code"), the profile under the alias prof; $1 is the tenant.
// A profile whose stock unit is missing from the tenant's catalogue yields no
// row; the unit's status and deleted_at are not looked at.
SelectStatement profile_select_base(db::BackendKind backend, const Uuid& tenant_id);

// Row decoders; they throw db::Error on the first column that fails.
ProductUomProfileRecord profile_from_row(const db::Row& row);
// unit_symbol is absent for NULL and for a value that cannot be read as text.
ProductUomEdgeRecord edge_from_row(const db::Row& row);
UomCascadeGroupRecord cascade_group_from_row(const db::Row& row);
// The JSON array of UUID texts in unit_ids (JSONB on PostgreSQL, JSON text on
// SQLite); anything else fails with a Custom error "unit_ids: " + reason.
std::vector<Uuid> read_unit_ids(const db::Row& row);

// The canonical text of a set of edges under which a preset label is stored:
// per edge "unit:factor:flags" (factor rounded half-even to four places,
// trailing zeros dropped; flags stock, sales, purchase, loose, reporting as
// 1/0), sorted bytewise and joined with "|".
std::string unit_set_signature(const std::vector<ProductUomEdgeRecord>& edges);
inline std::string preset_signature(const std::vector<ProductUomEdgeRecord>& edges) {
  return unit_set_signature(edges);
}

// The unit summary of a product record: the stock unit's id and the three
// units' codes, or "N/A" three times when the product has no live profile.
records::catalog::ProductUomRecord uom_summary(const std::optional<ProfileUnits>& units);

class ProductUomRepository {
 public:
  ProductUomRepository(const domain::shared::Clock& clock, domain::shared::IdGenerator& ids)
      : clock_(clock), ids_(ids) {}

  // ---- profile ----------------------------------------------------------
  // Inserts the profile (version 0) or overwrites the five unit columns of the
  // tenant's existing one (an absent loose or price unit clears it) and raises
  // its version; then reads it back. Not found again (for instance a removed
  // profile): Internal "Failed to retrieve upserted UOM profile". A unit not
  // in the tenant's catalogue or an unknown product: Repository (foreign key).
  ProductUomProfileRecord upsert_profile(db::Executor& ex, const Uuid& tenant_id,
                                         const ProductUomProfileInput& input) const;

  // The whole set-up of each product with a live profile, read in chunks of
  // 500 ids (three statements per chunk). No order is defined. An empty list
  // runs no statement.
  std::unordered_map<Uuid, ProductUomDetail> load_details(
      db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const;
  std::optional<ProductUomDetail> get_detail(db::Executor& ex, const Uuid& tenant_id,
                                             const Uuid& product_id) const;
  std::unordered_map<Uuid, ProductUomDetail> get_details(
      db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const {
    return load_details(ex, tenant_id, product_ids);
  }

  // ---- edges ------------------------------------------------------------
  // Inserts the edge (sort order 0, version 0) or overwrites factor and roles
  // of the product's row for that unit, live or removed, reviving it under its
  // old id with the version raised. A second live stock edge: Conflict
  // "product already has a stock unit; remove or reassign it first". Not found
  // again: Internal "Failed to retrieve inserted UOM edge".
  ProductUomEdgeRecord upsert_edge(db::Executor& ex, const Uuid& tenant_id,
                                   const ProductUomEdgeInput& input) const;
  // The factor of the live edge; none: NotFound "uom_edge not found for unit_id=<unit>".
  domain::shared::Decimal edge_factor(db::Executor& ex, const Uuid& tenant_id,
                                      const Uuid& product_id, const Uuid& unit_id) const;
  // Soft-deletes one edge unless a live cascade group of its product lists its
  // unit (Conflict "cannot remove a UOM edge referenced by a live cascade
  // group"). An absent or removed edge succeeds and changes nothing.
  // updated_at is kept.
  void remove_uom_edge(db::Executor& ex, const Uuid& tenant_id, const Uuid& edge_id) const;
  void delete_edge(db::Executor& ex, const Uuid& tenant_id, const Uuid& edge_id) const {
    remove_uom_edge(ex, tenant_id, edge_id);
  }

  // ---- cascade groups ---------------------------------------------------
  // Checks the units, inserts with the label trimmed and the next position of
  // the product's live groups, and reads the group back.
  UomCascadeGroupRecord insert_group(db::Executor& ex, const Uuid& tenant_id,
                                     const CreateCascadeGroupInput& input) const;
  // Replaces label and units of a live group (units checked against the
  // group's own product); NotFound "cascade group not found" for an unknown,
  // foreign or deleted group.
  UomCascadeGroupRecord update_group(db::Executor& ex, const Uuid& tenant_id,
                                     const UpdateCascadeGroupInput& input) const;
  // Soft-deletes a live group; absent or deleted groups succeed unchanged.
  void delete_group(db::Executor& ex, const Uuid& tenant_id, const Uuid& group_id) const;
  UomCascadeGroupRecord find_group(db::Executor& ex, const Uuid& tenant_id,
                                   const Uuid& group_id) const;
  // Every id must be distinct and name a live edge of the product: else
  // Validation "cascade group units must already be configured for the product".
  void ensure_units_configured(db::Executor& ex, const Uuid& tenant_id, const Uuid& product_id,
                               const std::vector<Uuid>& unit_ids) const;

  // The names the product repository knows these by.
  UomCascadeGroupRecord find_live_cascade_group(db::Executor& ex, const Uuid& tenant_id,
                                                const Uuid& group_id) const {
    return find_group(ex, tenant_id, group_id);
  }
  void check_units_are_edges(db::Executor& ex, const Uuid& tenant_id, const Uuid& product_id,
                             const std::vector<Uuid>& unit_ids) const {
    ensure_units_configured(ex, tenant_id, product_id, unit_ids);
  }
  UomCascadeGroupRecord update_uom_cascade_group(db::Executor& ex, const Uuid& tenant_id,
                                                 const CascadeGroupChanges& changes) const {
    return update_group(ex, tenant_id, changes);
  }
  void delete_uom_cascade_group(db::Executor& ex, const Uuid& tenant_id,
                                const Uuid& group_id) const {
    delete_group(ex, tenant_id, group_id);
  }

  // ---- unit presets ---------------------------------------------------------
  // Each distinct unit set of the tenant's products (a product with a live
  // profile and live edges), once, with the default units and edges of the
  // first product met (products in id order) and the stored label when it is
  // not blank; sorted by signature. Three reads, no transaction.
  std::vector<UomPreset> list_uom_presets(db::Executor& ex, const Uuid& tenant_id) const;
  // Stores the label, trimmed, for the signature as given: a new row at
  // version 0, or the tenant's row for that signature rewritten (version + 1,
  // deleted_at cleared). Answers the row's id and version; not found again:
  // Internal "preset label row missing after upsert".
  UomPresetLabelRow upsert_uom_preset_label(db::Executor& ex, const Uuid& tenant_id,
                                            const std::string& signature,
                                            const std::string& label) const;

  // ---- maintenance ------------------------------------------------------
  // Retires every live cascade group and then every live edge of the product
  // (deleted_at and updated_at now, version + 1); meant for the caller's
  // transaction before a new set-up is written. The set-up's edges revive
  // the retired rows of their units (upsert_edge), keeping their ids.
  void clear_uom_structure(db::Executor& ex, const Uuid& tenant_id, const Uuid& product_id) const;
  // True while a live edge refers to the unit, or a live profile names it as
  // stock, default purchase, sales or loose unit (the price unit is not looked at).
  bool uom_unit_in_use(db::Executor& ex, const Uuid& tenant_id, const Uuid& unit_id) const;

  // ---- reads for product records and document lines ----------------------
  std::optional<ProfileUnits> find_profile_units(db::Executor& ex, const Uuid& tenant_id,
                                                 const Uuid& product_id) const;
  std::unordered_map<Uuid, ProfileUnits> find_profile_units_for_products(
      db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const;
  // Name and SKU of the tenant's live products, in chunks of 500 ids.
  std::unordered_map<Uuid, ProductNameAndSku> find_product_names_and_skus(
      db::Executor& ex, const Uuid& tenant_id, const std::vector<Uuid>& product_ids) const;

 private:
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog
