// Use cases over units of measure: the unit catalogue, a product's unit
// profile, its edges and cascade groups, and the unit presets.
//
// None checks a permission code (a resolved command context is all the
// commands need) and none opens a transaction: every repository statement
// runs by itself on the shared database handle. Only the unit use cases and
// the preset-label use case write an audit row, as a separate statement after the change; a failed
// audit write is answered as CatalogError Internal carrying the audit error's
// display text, and the change stays stored. Every failure is a CatalogError.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/unit_catalog_repository.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/foundation/audit_log_repository.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::application::catalog::uom {

// What the use cases run on. The executor is the shared database handle.
struct UomServices {
  const persistence::catalog::UnitCatalogRepository& units;
  const persistence::catalog::ProductUomRepository& products;
  const persistence::foundation::AuditLogRepository& audit;
  persistence::db::Executor& db;
  const domain::shared::Clock& clock;
  domain::shared::IdGenerator& ids;
};

// ---- unit catalogue (audit actions "uom:create", "uom:update", "uom:delete") ----
// The request's texts go to the table unchecked; its checks refuse what they cover.
records::catalog::UomUnitRecord create_unit(const UomServices& s,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const records::catalog::CreateUomUnitRequest& request);
// Name and symbol are trimmed; a blank name is Validation "unit name is
// required", an empty symbol is stored as an empty text.
records::catalog::UomUnitRecord update_unit(const UomServices& s,
                                            const domain::shared::Uuid& tenant_id,
                                            const domain::shared::Uuid& user_id,
                                            const domain::shared::Uuid& unit_id,
                                            const std::string& name, const std::string& symbol);
// Archives the unit unless a live edge or profile uses it (UnitInUse carrying
// the unit id). Succeeds, with an audit row, also for an absent unit.
void delete_unit(const UomServices& s, const domain::shared::Uuid& tenant_id,
                 const domain::shared::Uuid& user_id, const domain::shared::Uuid& unit_id);
std::vector<records::catalog::UomUnitRecord> list_units(const UomServices& s,
                                                        const domain::shared::Uuid& tenant_id,
                                                        const domain::shared::Uuid& user_id);

// ---- product unit profile -------------------------------------------------
std::optional<records::catalog::ProductUomDetail> get_product_uom(
    const UomServices& s, const domain::shared::Uuid& tenant_id,
    const domain::shared::Uuid& product_id);
// The set-ups of the products with a live profile, each once, in no defined order.
std::vector<records::catalog::ProductUomDetail> execute_many(
    const UomServices& s, const domain::shared::Uuid& tenant_id,
    const std::vector<domain::shared::Uuid>& product_ids);
// Creates the profile or replaces all five unit values of the existing one.
records::catalog::ProductUomProfileRecord create_profile(
    const UomServices& s, const domain::shared::Uuid& tenant_id,
    const records::catalog::ProductUomProfileInput& input);

// ---- cascade groups ------------------------------------------------------------
// The label must not be blank ("cascade group label is required", tested
// first) and at least two units are needed ("cascade group requires at least
// two units"); both Validation.
records::catalog::UomCascadeGroupRecord create_cascade_group(
    const UomServices& s, const domain::shared::Uuid& tenant_id,
    const records::catalog::CreateCascadeGroupInput& input);
records::catalog::UomCascadeGroupRecord update_cascade_group(
    const UomServices& s, const domain::shared::Uuid& tenant_id,
    const records::catalog::UpdateCascadeGroupInput& input);
void delete_cascade_group(const UomServices& s, const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& group_id);

// ---- product unit edges --------------------------------------------------------
// The edge written and, only when the profile was rewritten, the stored profile.
struct AddEdgeResult {
  records::catalog::ProductUomEdgeRecord edge;
  std::optional<records::catalog::ProductUomProfileRecord> profile;
};
// Writes the edge (a removed edge of the unit comes back under its old id).
// A stock edge is refused while another unit holds the stock role (Conflict
// "product already has a stock unit; remove or reassign it first"); once
// written it re-points the profile: the stock unit becomes the edge's unit,
// the purchase and sales defaults move to it unless they name a unit with a
// live edge, and the loose and price defaults are cleared unless they name
// one. The profile is written only when one of the five values changes.
// Nothing is rolled back: a failure after the edge write leaves the edge stored.
AddEdgeResult add_edge(const UomServices& s, const domain::shared::Uuid& tenant_id,
                       const records::catalog::ProductUomEdgeInput& input);
// Soft-removes the edge unless a live cascade group of its product lists its
// unit; an absent or already removed edge succeeds. The profile is not touched.
void remove_edge(const UomServices& s, const domain::shared::Uuid& tenant_id,
                 const domain::shared::Uuid& edge_id);

// ---- unit presets (audit action "uom_preset_label:set") --------------------------
std::vector<records::catalog::UomPreset> list_presets(const UomServices& s,
                                                      const domain::shared::Uuid& tenant_id);
// Stores the label (trimmed; blank removes it from the list) for the signature
// as given, which need not belong to a current preset, and audits the change:
// the before image is the current preset's signature and label when it has
// one, the after image the two texts as passed.
records::catalog::UomPresetLabelRow set_preset_label(const UomServices& s,
                                                     const std::string& signature,
                                                     const std::string& label,
                                                     const domain::shared::Uuid& tenant_id,
                                                     const domain::shared::Uuid& user_id);

}  // namespace ferrovane::application::catalog::uom
