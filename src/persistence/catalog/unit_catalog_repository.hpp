// The tenant's unit catalogue (table unit_catalog).
//
// Runs on the shared database handle; each statement commits by itself.
// Deleting a unit archives it (status "archived", deleted_at set); archived
// units are invisible to every read here and their code stays taken within
// the tenant. Failures are CatalogError: a database failure is Repository
// carrying the error's display text.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row.hpp"
#include "records/catalog/uom_records.hpp"

namespace ferrovane::persistence::catalog {

using records::catalog::CreateUomUnitRequest;
using records::catalog::UomUnitRecord;

// One unit_catalog row. A NULL symbol (never written here, possible in rows
// that arrive by synchronisation) reads as an empty text, so that one such row
// cannot make the tenant's whole catalogue unreadable.
UomUnitRecord unit_from_row(const db::Row& row);

class UnitCatalogRepository {
 public:
  UnitCatalogRepository(db::Executor& shared_db, const domain::shared::Clock& clock,
                        domain::shared::IdGenerator& ids)
      : db_(shared_db), clock_(clock), ids_(ids) {}

  // The live unit, or none.
  std::optional<UomUnitRecord> find(const domain::shared::Uuid& tenant_id,
                                    const domain::shared::Uuid& unit_id) const;
  // Whether the tenant holds the unit deleted (archived).
  bool archived(const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& unit_id) const;
  // Every live unit of the tenant, by name.
  std::vector<UomUnitRecord> list(const domain::shared::Uuid& tenant_id) const;
  // Stores the request's texts unchanged with base factor 1 and version 0. A
  // code already used in the tenant (live or archived): DuplicateUnitCode
  // carrying the code. Not found again: Internal "Failed to retrieve created UOM".
  UomUnitRecord create(const domain::shared::Uuid& tenant_id,
                       const CreateUomUnitRequest& request) const;
  // Sets name and symbol of a live unit and raises its version; a missing or
  // archived unit: NotFound carrying the unit id.
  UomUnitRecord update(const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& unit_id,
                       const std::string& name, const std::string& symbol) const;
  // Archives a live unit (updated_at kept); an absent or archived unit
  // succeeds and changes nothing.
  void archive(const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& unit_id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
  domain::shared::IdGenerator& ids_;
};

}  // namespace ferrovane::persistence::catalog
