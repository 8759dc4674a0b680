// What the unit-of-measure commands run their use cases on: the repositories
// over the state's shared database handle (or a change command's write
// transaction), the system clock and id generator.
#pragma once

#include "application/catalog/uom/uom_use_cases.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/error/command_error.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/catalog/product_uom_repository.hpp"
#include "persistence/catalog/unit_catalog_repository.hpp"
#include "persistence/foundation/audit_log_repository.hpp"

namespace ferrovane::desktop::commands::catalog::uom {

inline constexpr FrameSpec kUomFrame{"desktop_app_lib::commands::catalog::uom", Area::Catalog};
// Module path of the unit-of-measure use cases, the target of their spans.
inline constexpr std::string_view kUomUseCases = "ferrovane_application::use_cases::catalog::uom";

// Built per call: the repositories hold no state of their own.
struct UomStack {
  explicit UomStack(const FrameRun& run, persistence::db::Executor* write = nullptr)
      : db(write != nullptr ? *write : database(run)),
        units(db, clock(), ids()),
        products(clock(), ids()),
        audit(db, clock(), ids()),
        services{units, products, audit, db, clock(), ids()} {}

  static persistence::db::Executor& database(const FrameRun& run) {
    if (!run.state.db) throw error::internal("database not available");
    return *run.state.db;
  }
  static const domain::shared::Clock& clock() {
    static const domain::shared::SystemClock system_clock;
    return system_clock;
  }
  static domain::shared::IdGenerator& ids() {
    return domain::shared::SystemIdGenerator::instance();
  }

  persistence::db::Executor& db;
  persistence::catalog::UnitCatalogRepository units;
  persistence::catalog::ProductUomRepository products;
  persistence::foundation::AuditLogRepository audit;
  application::catalog::uom::UomServices services;
};

}  // namespace ferrovane::desktop::commands::catalog::uom
