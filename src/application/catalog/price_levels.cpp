/*
 * Guards and records changes to a tenant's price levels on top of a store that does the reading
 * and writing. A call passes its permission check, then the text, existence and default checks
 * that apply to it, and only then reaches the store. Create, update and remove end with an audit
 * row built from JSON snapshots, so update and remove read the level before they change it.
 */
#include "application/catalog/price_levels.hpp"

#include "application/catalog/store_writes.hpp"

#include <optional>
#include <string>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "records/record.hpp"

namespace ferrovane::application::catalog::price_levels {

using domain::shared::Uuid;

namespace {

using domain::errors::CatalogError;

constexpr std::string_view kResource = "price_level";

void require(const PriceLevelServices& services, std::string_view code) {
  require_code(services.check, code);
}

// No level gives no JSON state, so the audit row of a delete that found nothing has no before
// state.
std::optional<nlohmann::json> state_of(const std::optional<PriceLevelRecord>& level) {
  if (!level) return std::nullopt;
  return records::to_value(*level);
}

// The audit row on the shared handle, after the store's write has committed.
void write_audit(const PriceLevelServices& services, const Uuid& tenant_id, const Uuid& user_id,
                 std::string_view action, const Uuid& level_id,
                 std::optional<nlohmann::json> before, std::optional<nlohmann::json> after) {
  write_audit_after_store(services.audit, services.clock, services.ids, tenant_id, user_id, action,
                          kResource, level_id, std::move(before), std::move(after));
}

// The server's columns: name and slug VARCHAR(100), description VARCHAR(500).
template <class Request>
void require_texts_fit(const Request& request) {
  require_column_text("Price level name", request.name, 100);
  require_column_text("Price level slug", request.slug, 100);
  require_column_text("Description", request.description, 500);
}

CatalogError not_found(const Uuid& level_id) {
  return CatalogError(CatalogError::Variant::NotFound,
                      "Price level not found: " + level_id.to_string());
}

}  // namespace

PriceLevelRecord get(const PriceLevelServices& services, const Uuid& tenant_id,
                     const Uuid& level_id) {
  require(services, kRead);
  auto level = services.levels.find_by_id(tenant_id, level_id);
  if (!level) throw not_found(level_id);
  return std::move(*level);
}

std::vector<PriceLevelRecord> list(const PriceLevelServices& services, const Uuid& tenant_id) {
  require(services, kList);
  return services.levels.list(tenant_id);
}

std::vector<PriceLevelRecord> reorder(const PriceLevelServices& services, const Uuid& tenant_id,
                                      const std::vector<Uuid>& level_ids) {
  require(services, kUpdate);
  return services.levels.reorder(tenant_id, level_ids);
}

PriceLevelRecord create(const PriceLevelServices& services, const Uuid& tenant_id,
                        const Uuid& user_id, const CreatePriceLevelRequest& request) {
  require(services, kCreate);
  require_texts_fit(request);
  // The audit row below takes its id from the stored record that either call returns.
  PriceLevelRecord created = request.is_default
                                 ? services.levels.create_as_default(tenant_id, request)
                                 : services.levels.create(tenant_id, request);
  write_audit(services, tenant_id, user_id, kCreate, created.id, std::nullopt,
              records::to_value(created));
  return created;
}

PriceLevelRecord update(const PriceLevelServices& services, const Uuid& tenant_id,
                        const Uuid& user_id, const Uuid& level_id,
                        const UpdatePriceLevelRequest& request) {
  require(services, kUpdate);
  require_texts_fit(request);
  // Read ahead of the write because three steps need the old level: the not-found check, the
  // default rule and the audit row's before state.
  const auto before = services.levels.find_by_id(tenant_id, level_id);
  if (!before) throw not_found(level_id);

  PriceLevelRecord updated;
  // The flag can be absent, false or true. Absent counts as false here, so only an explicit true
  // takes this path.
  if (request.is_default.value_or(false)) {
    updated = services.levels.update_as_default(tenant_id, level_id, request);
  } else {
    // Tests that the flag is present, not that it is true; in this branch a present flag can only
    // be false. A patch without the flag skips the scan.
    if (request.is_default && before->is_default) {
      // Switching off the default needs another live default to remain.
      bool another = false;
      // The level itself is skipped because it is still stored as a default at this point. With A
      // as the only default, switching A off finds no other and throws before the write; with A
      // and B both flagged, B ends the scan and the update goes ahead.
      for (const auto& level : services.levels.list(tenant_id)) {
        if (level.id != level_id && level.is_default) {
          another = true;
          break;
        }
      }
      if (!another) throw CatalogError(CatalogError::Variant::DefaultPriceLevelRequired);
    }
    updated = services.levels.update(tenant_id, level_id, request);
  }
  write_audit(services, tenant_id, user_id, kUpdate, level_id, state_of(before),
              records::to_value(updated));
  return updated;
}

void remove(const PriceLevelServices& services, const Uuid& tenant_id, const Uuid& user_id,
            const Uuid& level_id) {
  require(services, kDelete);
  // A missing level is no error here, unlike in update: the store is still called.
  const auto before = services.levels.find_by_id(tenant_id, level_id);
  services.levels.soft_delete(tenant_id, level_id);
  write_audit(services, tenant_id, user_id, kDelete, level_id, state_of(before), std::nullopt);
}

}  // namespace ferrovane::application::catalog::price_levels
