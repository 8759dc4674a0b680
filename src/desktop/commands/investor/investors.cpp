/*
 * Answers the investor and cap table commands by pairing a governance use case with a shared
 * runner for its kind: read, get, write or delete. Control goes from the command into the runner,
 * which receives the kInvestors register, the call, the state and a pointer to the use case.
 * Nothing is kept between calls.
 */
#include "desktop/commands/investor/investors.hpp"

#include <utility>

#include "application/governance/cap_table.hpp"
#include "application/governance/investors.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// Shared by the commands below, so their runs are reported under one target; the second text is
// the module path of the use cases.
constexpr Register kInvestors{{kInvestorsTarget, Area::Governance, {}, false},
                              "ferrovane_application::use_cases::governance::investors"};

}  // namespace

Answer investor_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kInvestors, call, *state, &ag::investors::list);
}

Answer investor_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kInvestors, call, *state, id, &ag::investors::get);
}

Answer investor_create(Engine&, const Call& call, StatePtr state, rg::CreateInvestorRequest req) {
  return write_command(kInvestors, call, *state, req, &ag::investors::create);
}

Answer investor_update(Engine&, const Call& call, StatePtr state, rg::UpdateInvestorRequest req) {
  return write_command(kInvestors, call, *state, req, &ag::investors::update);
}

Answer investor_delete(Engine&, const Call& call, StatePtr state, std::string id,
                       std::int64_t version) {
  // The table is named here because a delete brings only an id and a version, no request record.
  // It has to match the register that the use case removes from.
  return delete_command(kInvestors, call, *state, id, version, DeleteId::ParsedInContext,
                        SyncTable::Investors, &ag::investors::remove);
}

Answer investor_get_cap_table_overview(Engine&, const Call& call, StatePtr state) {
  // The use case lives in ag::cap_table, yet it runs under the investors' register and so reports
  // to the investors' target.
  return read_command(kInvestors, call, *state, &ag::cap_table::overview_text);
}

Answer investor_export_cap_table(Engine&, const Call& call, StatePtr state) {
  return read_command(kInvestors, call, *state, &ag::cap_table::export_text);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestorRequest>;
template struct ArgumentReader<records::governance::UpdateInvestorRequest>;

}  // namespace ferrovane::desktop::commands
