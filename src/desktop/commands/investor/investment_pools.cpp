/*
 * Answers the commands for profit pools and their periods through the shared frames. Pools can be
 * listed, read, created, updated and deleted, while periods are only read here, either all of one
 * pool's or a single one. Each command supplies its use case, and the frame supplies tenant,
 * services and span.
 */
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
using desktop::sync::change_capture::SyncTable;

constexpr Register kPools{{kInvestmentPoolsTarget, Area::Governance, {}, false},
                          "ferrovane_application::use_cases::governance::investment_pools"};

}  // namespace

Answer investment_pool_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kPools, call, *state, &ag::investment_pools::list);
}

Answer investment_pool_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kPools, call, *state, id, &ag::investment_pools::get);
}

Answer investment_pool_periods(Engine&, const Call& call, StatePtr state, std::string pool_id) {
  // The id names the pool, not a period. The last argument replaces the default key "id", so the
  // span field is called "pool_id".
  return get_command(kPools, call, *state, pool_id, &ag::investment_pools::periods, "pool_id");
}

Answer investment_pool_period_get(Engine&, const Call& call, StatePtr state, std::string id) {
  // Here the id is the period's own, and the default key "id" applies.
  return get_command(kPools, call, *state, id, &ag::investment_pools::period_get);
}

Answer investment_pool_create(Engine&, const Call& call, StatePtr state,
                              rg::CreatePoolRequest req) {
  return write_command(kPools, call, *state, req, &ag::investment_pools::create);
}

Answer investment_pool_update(Engine&, const Call& call, StatePtr state,
                              rg::UpdatePoolRequest req) {
  return write_command(kPools, call, *state, req, &ag::investment_pools::update);
}

Answer investment_pool_delete(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  // ParsedFirst refuses a malformed id before the session is looked at, so no removal is tried and
  // no deletion recorded.
  return delete_command(kPools, call, *state, id, version, DeleteId::ParsedFirst,
                        SyncTable::InvestmentProfitPools, &ag::investment_pools::remove);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

// Only create and update take a request record; the other commands take a plain id, an id with a
// version, or nothing.
template struct ArgumentReader<records::governance::CreatePoolRequest>;
template struct ArgumentReader<records::governance::UpdatePoolRequest>;

}  // namespace ferrovane::desktop::commands
