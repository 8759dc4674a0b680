#include "desktop/commands/returns/damage_cases.hpp"

#include <utility>

#include "application/rbac/check_permission.hpp"
#include "application/returns/damage_cases.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/inventory/stock_snapshot_repository.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace dc = application::returns::damage_cases;
namespace rr = records::returns;
using domain::shared::Uuid;
using sync::change_capture::ChangeCapture;
using sync::change_capture::ChildVersions;
using sync::change_capture::OutboxAction;
using sync::change_capture::SyncTable;

// Commands that need the user's branch (changes and the list), and those
// that do not (the detail).
constexpr FrameSpec kScoped{kDamageCasesTarget, Area::Returns, {}, true};
constexpr FrameSpec kPlain{kDamageCasesTarget, Area::Returns, {}, false};
constexpr std::string_view kUseCases = "ferrovane_application::use_cases::returns::damage_cases::";

std::string use_case(std::string_view name) {
  return std::string(kUseCases) + std::string(name);
}

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        cases_(clock_),
        orders_(db_, clock_),
        money_(clock_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  dc::DamageCaseServices services(const FrameRun& run) {
    return dc::DamageCaseServices{db_,
                                  cases_,
                                  orders_,
                                  money_,
                                  audit_,
                                  transactions_,
                                  [&run](std::string_view code) {
                                    application::rbac::check(*run.state.db, run.context.tenant_id,
                                                             run.context.user_id, code);
                                  },
                                  clock_,
                                  ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  static std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
    auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::returns::DamageCaseRepository cases_;
  persistence::trading::PurchaseOrderRepository orders_;
  persistence::finance::TransactionRepository money_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

template <class Body>
Answer in_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return run_wired<Wiring>(spec, command, state, std::move(fields), std::forward<Body>(body));
}
template <class Body>
Answer in_write(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return run_wired_write<Wiring>(kScoped, command, state, std::move(fields),
                                 std::forward<Body>(body));
}

// The branch rule of a request's location: the branch when none is named,
// refused when another is named; unrestricted users keep what they sent.
void apply_branch(const FrameRun& run, std::optional<Uuid>& location_id) {
  if (!run.scope) return;
  if (!location_id) {
    location_id = run.scope;
    return;
  }
  if (auto refused = check_branch_access(run.scope, *location_id)) throw *refused;
}

// A stored case may be changed only by users of its branch. A case that is
// not there is left to the use case, which answers its not-found error.
// Returns the stored row (read in the command's transaction).
std::optional<persistence::returns::DamageCase> check_stored_branch(
    const FrameRun& run, const dc::DamageCaseServices& services, const Uuid& case_id) {
  auto stored = services.cases.find_header(services.db, run.context.tenant_id, case_id);
  if (!stored || !run.scope) return stored;
  if (auto refused = check_branch_access(run.scope, stored->location_id)) throw *refused;
  return stored;
}

// Each line's unit: the product's stock unit when none is given, and one the
// product converts to its stock unit (the factor itself is not applied).
void resolve_item_units(persistence::db::Executor& db, const Uuid& tenant_id,
                        std::vector<rr::DamageCaseItemInput>& items) {
  for (auto& item : items) {
    const std::string product = item.product_id.to_string();
    if (!item.unit_id) {
      const auto b = db.backend();
      std::optional<persistence::db::Row> row;
      try {
        row = db.fetch_optional(
            "SELECT stock_unit_id FROM product_uom_profile WHERE tenant_id = $1 AND product_id = "
            "$2 AND deleted_at IS NULL",
            {persistence::db::uuid_value(b, tenant_id),
             persistence::db::uuid_value(b, item.product_id)});
      } catch (const persistence::db::Error& e) {
        throw error::CommandError{"VALIDATION", e.what()};
      }
      if (!row) throw error::CommandError{"VALIDATION", "No UOM profile for product " + product};
      item.unit_id = persistence::db::uuid_column(*row, "stock_unit_id");
    }
    std::optional<domain::shared::Decimal> factor;
    try {
      factor = persistence::inventory::stock_factor_for_unit(db, tenant_id, item.product_id,
                                                             *item.unit_id);
    } catch (const domain::errors::ApplicationError&) {
      factor.reset();
    }
    if (!factor) {
      throw error::CommandError{
          "VALIDATION",
          "No UOM edge found for unit " + item.unit_id->to_string() + " on product " + product};
    }
  }
}

// The rows a completion changes besides the case itself, taken before it
// runs: the purchase order's version and its lines' versions.
struct OrderBefore {
  std::string order_id;
  std::optional<std::int64_t> version;
  ChildVersions lines;
};

std::optional<OrderBefore> order_before(ChangeCapture& changes, const std::optional<Uuid>& order) {
  if (!order) return std::nullopt;
  OrderBefore before;
  before.order_id = order->to_string();
  before.version = changes.version(SyncTable::PurchaseOrders, before.order_id);
  before.lines = changes.child_versions(SyncTable::PurchaseOrderItems, "po_id", before.order_id);
  return before;
}

// What a completion wrote: the history row, the ledger rows, the supplier
// transaction and its allocation, and the order with its lines when their
// versions moved.
void record_posting(ChangeCapture& changes, const dc::Completion& done,
                    const std::optional<OrderBefore>& order) {
  const std::string key = done.record.id.to_string();
  changes.new_children(SyncTable::DamageCaseActivity, "damage_case_id", key);
  changes.new_children(SyncTable::InventoryLedger, "reference_id", key);
  changes.new_children(SyncTable::Transactions, "reference_id", key);
  if (done.transaction_id) {
    changes.new_children(SyncTable::TransactionAllocations, "transaction_id",
                         done.transaction_id->to_string());
  }
  if (!order) return;
  const auto now = changes.version(SyncTable::PurchaseOrders, order->order_id);
  if (order->version && now && *now != *order->version) {
    changes.entity(SyncTable::PurchaseOrders, order->order_id, *order->version,
                   OutboxAction::Update);
  }
  changes.children(SyncTable::PurchaseOrderItems, "po_id", order->order_id, order->lines);
}

SpanFields req_fields(const rr::CreateDamageCaseRequest& req) {
  return req_span_field(kScoped, req);
}
SpanFields req_fields(const rr::UpdateDamageCaseRequest& req) {
  return req_span_field(kScoped, req);
}

}  // namespace

Answer returns_create_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::CreateDamageCaseRequest req) {
  return in_write(
      call.name, *state, req_fields(req),
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture& changes) {
        apply_branch(run, req.location_id);
        resolve_item_units(services.db, run.context.tenant_id, req.items);
        const auto created = execute_use_case(run, use_case("create"), [&] {
          return dc::create(services, run.context.tenant_id, run.context.user_id, req);
        });
        const std::string key = created.id.to_string();
        changes.new_children(SyncTable::DamageCaseItems, "damage_case_id", key);
        changes.new_children(SyncTable::DamageCaseActivity, "damage_case_id", key);
        changes.entity(SyncTable::DamageCases, key, 0, OutboxAction::Create, created);
        changes.audit_logs(key);
        return records::write_text(created);
      });
}

Answer returns_update_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::UpdateDamageCaseRequest req) {
  return in_write(
      call.name, *state, req_fields(req),
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture& changes) {
        apply_branch(run, req.location_id);
        check_stored_branch(run, services, req.id);
        resolve_item_units(services.db, run.context.tenant_id, req.items);
        const std::string key = req.id.to_string();
        const auto lines_before =
            changes.child_versions(SyncTable::DamageCaseItems, "damage_case_id", key);
        const auto updated = execute_use_case(run, use_case("update"), [&] {
          return dc::update(services, run.context.tenant_id, run.context.user_id, req);
        });
        changes.children(SyncTable::DamageCaseItems, "damage_case_id", key, lines_before);
        changes.entity(SyncTable::DamageCases, key, updated.version - 1, OutboxAction::Update,
                       updated);
        changes.audit_logs(key);
        return records::write_text(updated);
      });
}

Answer returns_complete_damage_case(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid case_id;
  if (auto failed = invalid_id(kScoped, call.name, id, case_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_write(
      call.name, *state, {{"id", id}},
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture& changes) {
        const auto stored = check_stored_branch(run, services, case_id);
        const auto order =
            order_before(changes, stored ? stored->purchase_order_id : std::optional<Uuid>{});
        const auto done = execute_use_case(run, use_case("complete"), [&] {
          return dc::complete(services, run.context.full_name, run.context.tenant_id,
                              run.context.user_id, case_id);
        });
        record_posting(changes, done, order);
        const std::string key = done.record.id.to_string();
        changes.entity(SyncTable::DamageCases, key, done.record.version - 1, OutboxAction::Update,
                       done.record);
        changes.audit_logs(key);
        return records::write_text(done.record);
      });
}

Answer returns_create_and_complete_damage_case(Engine&, const Call& call, StatePtr state,
                                               rr::CreateDamageCaseRequest req) {
  return in_write(
      call.name, *state, req_fields(req),
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture& changes) {
        apply_branch(run, req.location_id);
        resolve_item_units(services.db, run.context.tenant_id, req.items);
        const auto order = order_before(changes, req.purchase_order_id);
        const auto done = execute_use_case(run, use_case("create_and_complete"), [&] {
          return dc::create_and_complete(services, run.context.full_name, run.context.tenant_id,
                                         run.context.user_id, req);
        });
        const std::string key = done.record.id.to_string();
        changes.new_children(SyncTable::DamageCaseItems, "damage_case_id", key);
        record_posting(changes, done, order);
        changes.entity(SyncTable::DamageCases, key, 0, OutboxAction::Create, done.record);
        changes.audit_logs(key);
        return records::write_text(done.record);
      });
}

Answer returns_cancel_damage_case(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::optional<std::string> reason) {
  Uuid case_id;
  if (auto failed = invalid_id(kScoped, call.name, id, case_id,
                               {{"id", id}, {"reason", reason.value_or("")}, {"tenant_id", ""}}))
    return *failed;
  return in_write(
      call.name, *state, {{"id", id}, {"reason", reason.value_or("")}},
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture& changes) {
        check_stored_branch(run, services, case_id);
        const auto cancelled = execute_use_case(run, use_case("cancel"), [&] {
          return dc::cancel(services, run.context.full_name, run.context.tenant_id,
                            run.context.user_id, case_id, reason);
        });
        const std::string key = cancelled.id.to_string();
        changes.new_children(SyncTable::DamageCaseActivity, "damage_case_id", key);
        changes.entity(SyncTable::DamageCases, key, cancelled.version - 1, OutboxAction::Update,
                       cancelled);
        changes.audit_logs(key);
        return records::write_text(cancelled);
      });
}

Answer returns_get_damage_case(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid case_id;
  if (auto failed = invalid_id(kPlain, call.name, id, case_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_frame(kPlain, call.name, *state, {{"id", id}},
                  [&](const dc::DamageCaseServices& services, FrameRun& run) {
                    return execute_use_case(run, use_case("get"), [&] {
                      return records::write_text(dc::get(services, run.context.tenant_id, case_id));
                    });
                  });
}

Answer returns_list_damage_cases(Engine&, const Call& call, StatePtr state,
                                 std::optional<std::string> location_id) {
  std::optional<Uuid> requested;
  if (location_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScoped, call.name, *location_id, parsed,
                                 {{"location_id", *location_id}, {"tenant_id", ""}}))
      return *failed;
    requested = parsed;
  }
  return in_frame(
      kScoped, call.name, *state, {{"location_id", location_id.value_or("")}},
      [&](const dc::DamageCaseServices& services, FrameRun& run) {
        const auto location = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(dc::list(services, run.context.tenant_id, location));
        });
      });
}

}  // namespace ferrovane::desktop::commands::returns
