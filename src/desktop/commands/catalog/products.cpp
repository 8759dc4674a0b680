#include "desktop/commands/catalog/products.hpp"

#include <utility>

#include "application/catalog/products.hpp"
#include "application/rbac/check_permission.hpp"
#include "desktop/commands/frame.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/pool.hpp"
#include "records/catalog/product_records.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::catalog {

namespace {

namespace ac = application::catalog;
namespace db = persistence::db;
using domain::shared::Uuid;

constexpr FrameSpec kFrame{kProductsTarget, Area::Catalog};

// The repositories and services of one call, over the shared handle.
class Wiring {
 public:
  explicit Wiring(const FrameRun& run)
      : db_(shared_db(run.state)),
        pool_(std::dynamic_pointer_cast<db::Pool>(run.state.db)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        products_(db_, clock_, ids_),
        prices_(db_, clock_, ids_),
        audit_(db_, clock_, ids_),
        transactions_(pool_) {
    if (!pool_) throw error::internal("database not available");
  }

  ac::CatalogServices services(const FrameRun& run) {
    return ac::CatalogServices{products_, prices_, audit_, transactions_,
                               [&run](std::string_view code) {
                                 application::rbac::check(*run.state.db, run.context.tenant_id,
                                                          run.context.user_id, code);
                               },
                               clock_, ids_};
  }

 private:
  static db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }

  db::Executor& db_;
  std::shared_ptr<db::Pool> pool_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::catalog::ProductRepository products_;
  persistence::catalog::ProductPriceRepository prices_;
  persistence::foundation::AuditLogRepository audit_;
  db::TransactionProvider transactions_;
};

// Runs `body(services, run) -> std::string` (the reply text) in the command's frame.
template <class Body>
Answer in_frame(std::string_view command, const CommandState& state, Body&& body) {
  return run_frame(kFrame, command, state, [&](FrameRun& run) {
    Wiring wiring(run);
    return body(wiring.services(run), run);
  });
}

}  // namespace

// ---- products ---------------------------------------------------------------------

Answer catalog_get_product(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid product_id;
  if (auto failed = invalid_id(kFrame, call.name, id, product_id)) return *failed;
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    return records::write_text(ac::products::get(services, run.context.tenant_id, product_id));
  });
}

Answer catalog_list_products(Engine&, const Call& call, StatePtr state, rc::ProductListFilter filter) {
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    return records::write_text(ac::products::list(services, run.context.tenant_id, filter));
  });
}

Answer catalog_create_product(Engine&, const Call& call, StatePtr state, rc::CreateProductRequest req) {
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    const auto created = ac::products::create(services, run.context.tenant_id, run.context.user_id, req);
    return records::write_text(created);
  });
}

Answer catalog_update_product(Engine&, const Call& call, StatePtr state, std::string id, rc::UpdateProductRequest req) {
  Uuid product_id;
  if (auto failed = invalid_id(kFrame, call.name, id, product_id)) return *failed;
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    const auto updated = ac::products::update(services, run.context.tenant_id, run.context.user_id, product_id, req);
    return records::write_text(updated);
  });
}

Answer catalog_archive_product(Engine&, const Call& call, StatePtr state, std::string id, std::int64_t version) {
  Uuid product_id;
  if (auto failed = invalid_id(kFrame, call.name, id, product_id)) return *failed;
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    ac::products::archive(services, run.context.tenant_id, run.context.user_id, product_id, version);
    return std::string("null");
  });
}

// ---- product prices -----------------------------------------------------------------

Answer catalog_get_product_price(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid price_id;
  if (auto failed = invalid_id(kFrame, call.name, id, price_id)) return *failed;
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    return records::write_text(ac::product_prices::get(services, run.context.tenant_id, price_id));
  });
}

Answer catalog_list_product_prices(Engine&, const Call& call, StatePtr state, std::string product_id) {
  Uuid parsed;
  if (auto failed = invalid_id(kFrame, call.name, product_id, parsed)) return *failed;
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    return records::write_text(ac::product_prices::list_for_product(services, run.context.tenant_id, parsed));
  });
}

Answer catalog_list_all_product_prices(Engine&, const Call& call, StatePtr state) {
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    return records::write_text(ac::product_prices::list_all(services, run.context.tenant_id));
  });
}

Answer catalog_upsert_product_price(Engine&, const Call& call, StatePtr state, rc::UpsertProductPriceRequest req) {
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    const auto stored = ac::product_prices::upsert(services, run.context.tenant_id, run.context.user_id, req);
    return records::write_text(stored);
  });
}

Answer catalog_delete_product_price(Engine&, const Call& call, StatePtr state, std::string id) {
  return in_frame(call.name, *state, [&](const ac::CatalogServices& services, FrameRun& run) {
    Uuid price_id;
    auto parsed = Uuid::parse(id);
    if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
    price_id = parsed.value();
    ac::product_prices::remove(services, run.context.tenant_id, run.context.user_id, price_id);
    return std::string("null");
  });
}

}  // namespace ferrovane::desktop::commands::catalog
