// Use cases over units of measure: the unit catalogue, a product's unit
// profile and its cascade groups.
//
// None checks a permission code (a resolved command context is all the
// commands need) and none opens a transaction: every repository statement
// runs by itself on the shared database handle. Only the unit use cases
// write an audit row, as a separate statement after the change; a failed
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

using domain::shared::Uuid;
namespace rc = records::catalog;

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
rc::UomUnitRecord create_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id,
                              const rc::CreateUomUnitRequest& request);
// Name and symbol are trimmed; a blank name is Validation "unit name is
// required", an empty symbol is stored as an empty text.
rc::UomUnitRecord update_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& unit_id,
                              const std::string& name, const std::string& symbol);
// Archives the unit unless a live edge or profile uses it (UnitInUse carrying
// the unit id). Succeeds, with an audit row, also for an absent unit.
void delete_unit(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id, const Uuid& unit_id);
std::vector<rc::UomUnitRecord> list_units(const UomServices& s, const Uuid& tenant_id, const Uuid& user_id);

// ---- product unit profile -------------------------------------------------
std::optional<rc::ProductUomDetail> get_product_uom(const UomServices& s, const Uuid& tenant_id,
                                                    const Uuid& product_id);
// The set-ups of the products with a live profile, each once, in no defined order.
std::vector<rc::ProductUomDetail> execute_many(const UomServices& s, const Uuid& tenant_id,
                                               const std::vector<Uuid>& product_ids);
// Creates the profile or replaces all five unit values of the existing one.
rc::ProductUomProfileRecord create_profile(const UomServices& s, const Uuid& tenant_id,
                                           const rc::ProductUomProfileInput& input);

// ---- cascade groups ------------------------------------------------------------
// The label must not be blank ("cascade group label is required", tested
// first) and at least two units are needed ("cascade group requires at least
// two units"); both Validation.
rc::UomCascadeGroupRecord create_cascade_group(const UomServices& s, const Uuid& tenant_id,
                                               const rc::CreateCascadeGroupInput& input);
rc::UomCascadeGroupRecord update_cascade_group(const UomServices& s, const Uuid& tenant_id,
                                               const rc::UpdateCascadeGroupInput& input);
void delete_cascade_group(const UomServices& s, const Uuid& tenant_id, const Uuid& group_id);

}  // namespace ferrovane::application::catalog::uom
