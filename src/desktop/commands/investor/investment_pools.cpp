#include "desktop/commands/investor/investment_pools.hpp"

#include <utility>

#include "application/governance/investment_pools.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kPoolsFrame{kInvestmentPoolsTarget, Area::Governance, {}, false};
constexpr std::string_view kPoolsUseCase =
    "ferrovane_application::use_cases::governance::investment_pools";

template <class Request, class Run>
Answer pool_write(std::string_view command, const CommandState& state, const Request& req,
                  Run&& use) {
  return investor_write(kPoolsFrame, command, state, req_span_field(kPoolsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kPoolsUseCase, [&] {
                            return records::write_text(
                                use(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

// A read of one pool or period by the id in `key`.
template <class Read>
Answer pool_read_one(const Call& call, StatePtr state, const std::string& key,
                     const std::string& id, Read&& read) {
  Uuid parsed;
  if (auto failed = invalid_id(kPoolsFrame, call.name, id, parsed, {{key, id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(
      kPoolsFrame, call.name, *state, {{key, id}},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kPoolsUseCase, [&] {
          return records::write_text(read(services, run.context.tenant_id, parsed));
        });
      });
}

}  // namespace

Answer investment_pool_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kPoolsFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kPoolsUseCase, [&] {
          return records::write_text(ag::investment_pools::list(services, run.context.tenant_id));
        });
      });
}

Answer investment_pool_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return pool_read_one(call, state, "id", id, &ag::investment_pools::get);
}

Answer investment_pool_periods(Engine&, const Call& call, StatePtr state, std::string pool_id) {
  return pool_read_one(call, state, "pool_id", pool_id, &ag::investment_pools::periods);
}

Answer investment_pool_period_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return pool_read_one(call, state, "id", id, &ag::investment_pools::period_get);
}

Answer investment_pool_create(Engine&, const Call& call, StatePtr state,
                              rg::CreatePoolRequest req) {
  return pool_write(call.name, *state, req, &ag::investment_pools::create);
}

Answer investment_pool_update(Engine&, const Call& call, StatePtr state,
                              rg::UpdatePoolRequest req) {
  return pool_write(call.name, *state, req, &ag::investment_pools::update);
}

Answer investment_pool_delete(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  Uuid pool_id;
  if (auto failed = invalid_id(kPoolsFrame, call.name, id, pool_id, fields)) return *failed;
  return investor_write(
      kPoolsFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const std::string key = pool_id.to_string();
        const auto before = changes.version(SyncTable::InvestmentProfitPools, key);
        execute_use_case(run, kPoolsUseCase, [&] {
          ag::investment_pools::remove(services, run.context.tenant_id, run.context.user_id,
                                       pool_id, version);
          return 0;
        });
        changes.deletion(SyncTable::InvestmentProfitPools, key, before.value_or(0));
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreatePoolRequest>;
template struct ArgumentReader<records::governance::UpdatePoolRequest>;

}  // namespace ferrovane::desktop::commands
