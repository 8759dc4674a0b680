/*
 * Binds the equity holder commands to their use cases: each function passes a shared register, the
 * call, the state and a use case's address to a generic runner. The runners differ by kind of
 * command, for reading, fetching by id, writing a request and deleting, and the functions here
 * hold no logic of their own.
 */
#include "desktop/commands/investor/equity_holders.hpp"

#include <utility>

#include "application/governance/equity_holders.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// Pairs the log target and area with the use cases' path prefix; every command here passes it, so
// a change reaches them all.
constexpr Register kEquityHolders{{kEquityHoldersTarget, Area::Governance, {}, false},
                                  "ferrovane_application::use_cases::governance::equity_holders"};

}  // namespace

Answer equity_holder_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kEquityHolders, call, *state, &ag::equity_holders::list);
}

Answer equity_holder_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kEquityHolders, call, *state, id, &ag::equity_holders::get);
}

Answer equity_holder_create(Engine&, const Call& call, StatePtr state,
                            rg::CreateEquityHolderRequest req) {
  return write_command(kEquityHolders, call, *state, req, &ag::equity_holders::create);
}

Answer equity_holder_update(Engine&, const Call& call, StatePtr state,
                            rg::UpdateEquityHolderRequest req) {
  return write_command(kEquityHolders, call, *state, req, &ag::equity_holders::update);
}

Answer equity_holder_delete(Engine&, const Call& call, StatePtr state, std::string id,
                            std::int64_t version) {
  // Unlike create and update, the id and version arrive as separate arguments, not in a request
  // form. The table named here must be the one the use case removes from.
  return delete_command(kEquityHolders, call, *state, id, version, DeleteId::ParsedInContext,
                        SyncTable::EquityHolders, &ag::equity_holders::remove);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateEquityHolderRequest>;
template struct ArgumentReader<records::governance::UpdateEquityHolderRequest>;

}  // namespace ferrovane::desktop::commands
