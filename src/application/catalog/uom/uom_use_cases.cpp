/*
 * Carries out the unit, profile, edge, group and preset commands as short sequences of repository
 * statements. Commands that audit a change to something existing read its old state first, then
 * write, then audit, because the write would otherwise hide the before image. Adding a stock edge
 * is the longest path: it reads the product, writes the edge, reads the product again and may
 * rewrite the profile. Rows can change between two statements, so an early test gives a clear
 * refusal but does not lock anything.
 */
#include "application/catalog/uom/uom_use_cases.hpp"

#include <algorithm>

#include "domain/catalog/uom_presets.hpp"
#include "domain/errors/area_errors.hpp"
#include "domain/foundation/audit_log.hpp"
#include "domain/shared/white_space.hpp"
#include "records/record.hpp"

namespace ferrovane::application::catalog::uom {

using domain::shared::Uuid;
namespace rc = records::catalog;

using domain::errors::CatalogError;
using domain::errors::FoundationError;
using domain::foundation::AuditLogEntry;
using domain::foundation::Json;

namespace {

constexpr std::string_view kUomResource = "uom";
constexpr std::string_view kPresetLabelResource = "uom_preset_label";

// Writes one audit row after the change; its failure becomes Internal with
// the audit error's display text and leaves the change in place.
void audit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id, std::string action,
           std::string_view resource_type, const Uuid& resource_id, std::optional<Json> before,
           std::optional<Json> after) {
  auto entry = AuditLogEntry::create(s.clock, s.ids, tenant_id, user_id, std::move(action),
                                     std::string(resource_type), resource_id, std::move(before),
                                     std::move(after));
  // Only the insert is translated. A throw from create above, or one that is not a
  // FoundationError, leaves this function unchanged.
  try {
    s.audit.insert_on_connection(entry);
  } catch (const FoundationError& e) {
    throw CatalogError(CatalogError::Variant::Internal, e.message());
  }
}

// Lets an update or delete be audited even when the earlier read found no unit: the before image
// is then absent instead of an empty object.
std::optional<Json> image(const std::optional<rc::UomUnitRecord>& unit) {
  if (!unit) return std::nullopt;
  return records::to_value(*unit);
}

// Runs before any statement, so a refused group writes nothing. Trimming serves the test alone: a
// label of blanks fails, while " Box " passes and goes on to the repository with its blanks.
void validate_group(const std::string& label, const std::vector<Uuid>& unit_ids) {
  if (domain::shared::trim_white_space(label).empty()) {
    throw CatalogError(CatalogError::Variant::Validation, "cascade group label is required");
  }
  if (unit_ids.size() < 2) {
    throw CatalogError(CatalogError::Variant::Validation,
                       "cascade group requires at least two units");
  }
}

// Before and after images share this shape, so the two states can be compared key by key.
Json preset_label_image(const std::string& signature, const std::string& label) {
  return Json{{"signature", signature}, {"label", label}};
}

// The answer is only as fresh as the detail passed in, so a caller that has just written an edge
// must read the detail again first.
bool has_edge(const rc::ProductUomDetail& detail, const Uuid& unit_id) {
  return std::any_of(detail.edges.begin(), detail.edges.end(),
                     [&](const rc::ProductUomEdgeRecord& e) { return e.unit_id == unit_id; });
}

// The profile a new stock unit leaves: the stock unit moves to it, purchase
// and sales defaults follow it unless they still name an edge, loose and price
// defaults are dropped unless they name one.
rc::ProductUomProfileInput repointed_profile(const rc::ProductUomDetail& detail,
                                             const Uuid& stock_unit_id) {
  const auto& p = detail.profile;
  // Used for the two optional defaults: one that was absent stays absent, and one whose unit has
  // no edge becomes absent.
  auto kept = [&](const std::optional<Uuid>& unit) -> std::optional<Uuid> {
    if (unit && has_edge(detail, *unit)) return unit;
    return std::nullopt;
  };
  // Values are given by position, so their order must follow the record's fields; swapped unit ids
  // would still compile. With edges for A and C and C as the new stock unit, a purchase default of
  // A stays, a sales default of B becomes C, a loose default of B is cleared and a price default
  // of A stays.
  return rc::ProductUomProfileInput{
      p.product_id,
      stock_unit_id,
      has_edge(detail, p.default_purchase_unit_id) ? p.default_purchase_unit_id : stock_unit_id,
      has_edge(detail, p.default_sales_unit_id) ? p.default_sales_unit_id : stock_unit_id,
      kept(p.default_loose_unit_id),
      kept(p.default_price_unit_id)};
}

// The product id is left out because the new input copies it from this same profile. A unit field
// added to the profile must be compared here too, or a change in it alone would not be written.
bool same_units(const rc::ProductUomProfileRecord& p, const rc::ProductUomProfileInput& next) {
  return p.stock_unit_id == next.stock_unit_id &&
         p.default_purchase_unit_id == next.default_purchase_unit_id &&
         p.default_sales_unit_id == next.default_sales_unit_id &&
         p.default_loose_unit_id == next.default_loose_unit_id &&
         p.default_price_unit_id == next.default_price_unit_id;
}

}  // namespace

rc::UomUnitRecord create_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id,
                              const rc::CreateUomUnitRequest& request) {
  auto created = s.units.create(tenant_id, request);
  // Audited after the create because the entry needs the id carried by the created record.
  audit(s, tenant_id, user_id, "uom:create", kUomResource, created.id, std::nullopt,
        records::to_value(created));
  return created;
}

rc::UomUnitRecord update_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id,
                              const Uuid& unit_id, const std::string& name,
                              const std::string& symbol) {
  const std::string trimmed_name(domain::shared::trim_white_space(name));
  if (trimmed_name.empty())
    throw CatalogError(CatalogError::Variant::Validation, "unit name is required");
  const std::string trimmed_symbol(domain::shared::trim_white_space(symbol));
  // Read before the update, or the before image would already show the new name and symbol. The
  // blank-name test comes earlier still, so a refused request touches no table.
  const auto before = s.units.find(tenant_id, unit_id);
  auto updated = s.units.update(tenant_id, unit_id, trimmed_name, trimmed_symbol);
  audit(s, tenant_id, user_id, "uom:update", kUomResource, unit_id, image(before),
        records::to_value(updated));
  return updated;
}

void delete_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id,
                 const Uuid& unit_id) {
  // This test must stay ahead of the archive, which is not undone by a later failure.
  if (s.products.uom_unit_in_use(s.db, tenant_id, unit_id)) {
    throw CatalogError(CatalogError::Variant::UnitInUse, unit_id.to_string());
  }
  const auto before = s.units.find(tenant_id, unit_id);
  s.units.archive(tenant_id, unit_id);
  audit(s, tenant_id, user_id, "uom:delete", kUomResource, unit_id, image(before), std::nullopt);
}

// The user id is accepted but plays no part; the list depends on the tenant alone.
std::vector<rc::UomUnitRecord> list_units(const UomServices& s, const Uuid& tenant_id,
                                          const Uuid&) {
  return s.units.list(tenant_id);
}

std::optional<rc::ProductUomDetail> get_product_uom(const UomServices& s, const Uuid& tenant_id,
                                                    const Uuid& product_id) {
  return s.products.get_detail(s.db, tenant_id, product_id);
}

std::vector<rc::ProductUomDetail> execute_many(const UomServices& s, const Uuid& tenant_id,
                                               const std::vector<Uuid>& product_ids) {
  auto details = s.products.get_details(s.db, tenant_id, product_ids);
  std::vector<rc::ProductUomDetail> out;
  out.reserve(details.size());
  // Drops the keys and keeps the details. The result can be shorter than the ids asked for, so
  // match entries by the product id in their profile, not by position.
  for (auto& [id, detail] : details) out.push_back(std::move(detail));
  return out;
}

rc::ProductUomProfileRecord create_profile(const UomServices& s, const Uuid& tenant_id,
                                           const rc::ProductUomProfileInput& input) {
  return s.products.upsert_profile(s.db, tenant_id, input);
}

rc::UomCascadeGroupRecord create_cascade_group(const UomServices& s, const Uuid& tenant_id,
                                               const rc::CreateCascadeGroupInput& input) {
  validate_group(input.label, input.unit_ids);
  return s.products.insert_group(s.db, tenant_id, input);
}

rc::UomCascadeGroupRecord update_cascade_group(const UomServices& s, const Uuid& tenant_id,
                                               const rc::UpdateCascadeGroupInput& input) {
  validate_group(input.label, input.unit_ids);
  return s.products.update_group(s.db, tenant_id, input);
}

void delete_cascade_group(const UomServices& s, const Uuid& tenant_id, const Uuid& group_id) {
  s.products.delete_group(s.db, tenant_id, group_id);
}

AddEdgeResult add_edge(const UomServices& s, const Uuid& tenant_id,
                       const rc::ProductUomEdgeInput& input) {
  // A deleted unit stays a row for what named it, and no product counts in
  // it again: its delete is refused while one does.
  if (s.units.archived(tenant_id, input.unit_id))
    throw CatalogError(CatalogError::Variant::Validation,
                       "this unit was deleted; refresh and choose another unit");
  if (input.is_stock) {
    // Tested here so that the refusal is clear; the partial unique index
    // catches what slips between this read and the write.
    if (const auto detail = s.products.get_detail(s.db, tenant_id, input.product_id)) {
      for (const auto& e : detail->edges) {
        // The unit that already holds the stock role is let through, so its own edge can be
        // written again with another factor. If A holds the role, an input for A passes and one
        // for B is a Conflict.
        if (e.is_stock && e.unit_id != input.unit_id) {
          throw CatalogError(CatalogError::Variant::Conflict,
                             "product already has a stock unit; remove or reassign it first");
        }
      }
    }
  }
  // The profile starts empty and stays so on every path that does not rewrite it, which tells the
  // caller that the profile it knows still holds.
  AddEdgeResult result{s.products.upsert_edge(s.db, tenant_id, input), std::nullopt};
  if (!input.is_stock) return result;
  // Read again because the detail above predates the edge. Say the loose default names X and X has
  // just been given its edge: the older detail would show no edge for X, and the default would be
  // cleared wrongly.
  const auto detail = s.products.get_detail(s.db, tenant_id, input.product_id);
  // Without a detail there is no profile to re-point, so the edge is answered alone.
  if (!detail) return result;
  const auto next = repointed_profile(*detail, input.unit_id);
  if (!same_units(detail->profile, next))
    result.profile = s.products.upsert_profile(s.db, tenant_id, next);
  return result;
}

void remove_edge(const UomServices& s, const Uuid& tenant_id, const Uuid& edge_id) {
  s.products.delete_edge(s.db, tenant_id, edge_id);
}

std::vector<rc::UomPreset> list_presets(const UomServices& s, const Uuid& tenant_id) {
  return s.products.list_uom_presets(s.db, tenant_id);
}

rc::UomPresetLabelRow set_preset_label(const UomServices& s, const std::string& signature,
                                       const std::string& label, const Uuid& tenant_id,
                                       const Uuid& user_id) {
  std::optional<Json> before;
  // The list is read before the upsert, since afterwards it could already carry the new label.
  const auto current = domain::catalog::uom::find_preset_by_signature(
      s.products.list_uom_presets(s.db, tenant_id), signature);
  // A signature without a current preset, or a preset without a label, leaves the before image
  // absent, so the audit row reads as a first label.
  if (current && current->label) before = preset_label_image(current->signature, *current->label);
  const auto row = s.products.upsert_uom_preset_label(s.db, tenant_id, signature, label);
  // The audited resource is the label row, not the signature, so its id is known only once the
  // upsert has answered.
  audit(s, tenant_id, user_id, "uom_preset_label:set", kPresetLabelResource, row.id,
        std::move(before), preset_label_image(signature, label));
  return row;
}

}  // namespace ferrovane::application::catalog::uom
