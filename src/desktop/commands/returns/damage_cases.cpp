#include "desktop/commands/returns/damage_cases.hpp"

#include <utility>

#include "application/rbac/check_permission.hpp"
#include "application/returns/damage_cases.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace dc = application::returns::damage_cases;
namespace rr = records::returns;
using domain::shared::Uuid;
using sync::change_capture::ChangeCapture;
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

// A stored case may be changed only by users of its branch (read in the
// command's transaction). A case that is not there is left to the use case,
// which answers its not-found error.
void check_stored_branch(const FrameRun& run, const dc::DamageCaseServices& services,
                         const Uuid& case_id) {
  if (!run.scope) return;
  if (const auto stored = services.cases.find_header(services.db, run.context.tenant_id, case_id))
    check_stored_location(run, stored->location_id);
}

}  // namespace

Answer returns_create_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::CreateDamageCaseRequest req) {
  return in_write(call.name, *state, req_span_field(kScoped, req),
                  [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture&) {
                    apply_branch(run, req.location_id);
                    resolve_units(services.db, run.context.tenant_id, req.items,
                                  DefaultUnit::Stock);
                    const auto created = execute_use_case(run, use_case("create"), [&] {
                      return dc::create(services, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer returns_update_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::UpdateDamageCaseRequest req) {
  return in_write(call.name, *state, req_span_field(kScoped, req),
                  [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture&) {
                    apply_branch(run, req.location_id);
                    check_stored_branch(run, services, req.id);
                    resolve_units(services.db, run.context.tenant_id, req.items,
                                  DefaultUnit::Stock);
                    const auto updated = execute_use_case(run, use_case("update"), [&] {
                      return dc::update(services, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer returns_complete_damage_case(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid case_id;
  if (auto failed = invalid_id(kScoped, call.name, id, case_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_write(call.name, *state, {{"id", id}},
                  [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture&) {
                    check_stored_branch(run, services, case_id);
                    const auto done = execute_use_case(run, use_case("complete"), [&] {
                      return dc::complete(services, run.context.full_name, run.context.tenant_id,
                                          run.context.user_id, case_id);
                    });
                    return records::write_text(done);
                  });
}

Answer returns_create_and_complete_damage_case(Engine&, const Call& call, StatePtr state,
                                               rr::CreateDamageCaseRequest req) {
  return in_write(
      call.name, *state, req_span_field(kScoped, req),
      [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture&) {
        apply_branch(run, req.location_id);
        resolve_units(services.db, run.context.tenant_id, req.items, DefaultUnit::Stock);
        const auto done = execute_use_case(run, use_case("create_and_complete"), [&] {
          return dc::create_and_complete(services, run.context.full_name, run.context.tenant_id,
                                         run.context.user_id, req);
        });
        return records::write_text(done);
      });
}

Answer returns_cancel_damage_case(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::string reason) {
  Uuid case_id;
  if (auto failed = invalid_id(kScoped, call.name, id, case_id,
                               {{"id", id}, {"reason", reason}, {"tenant_id", ""}}))
    return *failed;
  return in_write(call.name, *state, {{"id", id}, {"reason", reason}},
                  [&](const dc::DamageCaseServices& services, FrameRun& run, ChangeCapture&) {
                    check_stored_branch(run, services, case_id);
                    const auto cancelled = execute_use_case(run, use_case("cancel"), [&] {
                      return dc::cancel(services, run.context.full_name, run.context.tenant_id,
                                        run.context.user_id, case_id,
                                        std::optional<std::string>(reason));
                    });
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
