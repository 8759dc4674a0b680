#include "desktop/commands/returns/sales_returns.hpp"

#include <utility>

#include "application/rbac/check_permission.hpp"
#include "application/returns/sales_returns.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "persistence/db/pool.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace sr = application::returns::sales_returns;
namespace rr = records::returns;
using domain::shared::Uuid;
using sync::change_capture::ChangeCapture;

constexpr FrameSpec kScoped{kSalesReturnsTarget, Area::Returns, {}, true};
constexpr FrameSpec kPlain{kSalesReturnsTarget, Area::Returns, {}, false};
constexpr std::string_view kUseCases = "ferrovane_application::use_cases::returns::sales_returns::";

std::string use_case(std::string_view name) {
  return std::string(kUseCases) + std::string(name);
}

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        returns_(clock_),
        money_(clock_),
        orders_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  sr::SalesReturnServices services(const FrameRun& run) {
    return sr::SalesReturnServices{db_,
                                   returns_,
                                   money_,
                                   orders_,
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
  persistence::returns::SalesReturnRepository returns_;
  persistence::finance::TransactionRepository money_;
  persistence::trading::SalesOrderRepository orders_;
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

sr::Actor actor_of(const FrameRun& run) {
  return {run.context.tenant_id, run.context.user_id, run.context.full_name};
}

// A stored return of another branch is refused before its use case runs; a
// return that is not there is left to the use case's not-found answer.
void check_stored_branch(const FrameRun& run, const sr::SalesReturnServices& services,
                         const Uuid& id) {
  if (!run.scope) return;
  if (const auto stored = services.returns.find_header(services.db, run.context.tenant_id, id))
    check_stored_location(run, stored->location_id);
}

// A status command on one return by id: the id parsed first, the branch of
// the stored return checked, then the use case.
template <class Run>
Answer status_command(const Call& call, const CommandState& state, const std::string& id,
                      SpanFields fields, std::string_view name, Run&& run_use_case) {
  Uuid parsed;
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kScoped, call.name, id, parsed, std::move(refused))) return *failed;
  return in_write(call.name, state, std::move(fields),
                  [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
                    check_stored_branch(run, services, parsed);
                    const auto record = execute_use_case(run, use_case(name), [&] {
                      return run_use_case(services, actor_of(run), parsed);
                    });
                    return records::write_text(record);
                  });
}

}  // namespace

Answer returns_create_sales_return(Engine&, const Call& call, StatePtr state,
                                   rr::CreateSalesReturnRequest req) {
  return in_write(
      call.name, *state, req_span_field(kScoped, req),
      [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
        apply_branch(run, req.location_id);
        resolve_units(services.db, run.context.tenant_id, req.items, DefaultUnit::Sales);
        const auto created = execute_use_case(
            run, use_case("create"), [&] { return sr::create(services, actor_of(run), req); });
        return records::write_text(created);
      });
}

Answer returns_update_sales_return(Engine&, const Call& call, StatePtr state,
                                   rr::UpdateSalesReturnRequest req) {
  return in_write(
      call.name, *state, req_span_field(kScoped, req),
      [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
        apply_branch(run, req.location_id);
        check_stored_branch(run, services, req.id);
        resolve_units(services.db, run.context.tenant_id, req.items, DefaultUnit::Sales);
        const auto updated = execute_use_case(
            run, use_case("update"), [&] { return sr::update(services, actor_of(run), req); });
        return records::write_text(updated);
      });
}

Answer returns_get_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid parsed;
  if (auto failed = invalid_id(kPlain, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return in_frame(kPlain, call.name, *state, {{"id", id}},
                  [&](const sr::SalesReturnServices& services, FrameRun& run) {
                    return execute_use_case(run, use_case("get"), [&] {
                      return records::write_text(sr::get(services, run.context.tenant_id, parsed));
                    });
                  });
}

Answer returns_list_sales_returns(Engine&, const Call& call, StatePtr state,
                                  std::optional<std::string> location_id,
                                  std::optional<std::string> customer_id) {
  SpanFields fields{{"location_id", location_id.value_or("")},
                    {"customer_id", customer_id.value_or("")}};
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  std::optional<Uuid> requested;
  if (location_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScoped, call.name, *location_id, parsed, refused)) return *failed;
    requested = parsed;
  }
  std::optional<Uuid> customer;
  if (customer_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScoped, call.name, *customer_id, parsed, refused)) return *failed;
    customer = parsed;
  }
  return in_frame(
      kScoped, call.name, *state, std::move(fields),
      [&](const sr::SalesReturnServices& services, FrameRun& run) {
        const auto location = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(sr::list(services, run.context.tenant_id, location, customer));
        });
      });
}

Answer returns_list_returnable_sales_lines(Engine&, const Call& call, StatePtr state,
                                           std::string customer_id,
                                           std::optional<std::string> exclude_return_id) {
  SpanFields fields{{"customer_id", customer_id},
                    {"exclude_return_id", exclude_return_id.value_or("")}};
  Uuid customer;
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  if (auto failed = invalid_id(kPlain, call.name, customer_id, customer, refused)) return *failed;
  std::optional<Uuid> exclude;
  if (exclude_return_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kPlain, call.name, *exclude_return_id, parsed, refused))
      return *failed;
    exclude = parsed;
  }
  return in_frame(kPlain, call.name, *state, std::move(fields),
                  [&](const sr::SalesReturnServices& services, FrameRun& run) {
                    return execute_use_case(run, use_case("list::returnable_lines"), [&] {
                      return records::write_text(
                          sr::returnable_lines(services, run.context.tenant_id, customer, exclude));
                    });
                  });
}

Answer returns_approve_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  return status_command(call, *state, id, {{"id", id}}, "approve",
                        [](const sr::SalesReturnServices& s, const sr::Actor& a,
                           const Uuid& parsed) { return sr::approve(s, a, parsed); });
}

// Completion and settlement leave the branch alone: a user holding the
// permission completes or settles any return of the tenant.
Answer returns_complete_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid parsed;
  if (auto failed = invalid_id(kPlain, call.name, id, parsed, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return run_wired_write<Wiring>(
      kPlain, call.name, *state, {{"id", id}},
      [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
        const auto record = execute_use_case(run, use_case("complete"), [&] {
          return sr::complete(services, actor_of(run), parsed);
        });
        return records::write_text(record);
      });
}

Answer returns_settle_sales_return_credit(Engine&, const Call& call, StatePtr state,
                                          rr::SettleSalesReturnCreditRequest req) {
  return run_wired_write<Wiring>(
      kPlain, call.name, *state, req_span_field(kPlain, req),
      [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
        execute_use_case(run, use_case("settle"),
                         [&] { return sr::settle(services, actor_of(run), req); });
        return std::string("null");
      });
}

Answer returns_cancel_sales_return(Engine&, const Call& call, StatePtr state, std::string id,
                                   std::optional<std::string> reason) {
  return status_command(call, *state, id, {{"id", id}, {"reason", reason.value_or("")}}, "cancel",
                        [&reason](const sr::SalesReturnServices& s, const sr::Actor& a,
                                  const Uuid& parsed) { return sr::cancel(s, a, parsed, reason); });
}

}  // namespace ferrovane::desktop::commands::returns
