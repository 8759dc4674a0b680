/*
 * Answers the equity transaction commands by handing each one to a shared frame from
 * investor_wiring.hpp together with its use case. The list and the detail run in a read frame, the
 * five others in a write transaction. Tenant and user come from the resolved context, not from the
 * arguments. The request readers are instantiated at the end.
 */
#include "desktop/commands/investor/equity_transactions.hpp"

#include <utility>

#include "application/governance/equity_transactions.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// No command below passes a use-case name of its own, so this module name is the one all their
// "execute" spans carry.
constexpr Register kEquityTransactions{
    {kEquityTransactionsTarget, Area::Governance, {}, false},
    "ferrovane_application::use_cases::governance::equity_transactions"};

}  // namespace

Answer equity_transaction_list(Engine&, const Call& call, StatePtr state) {
  // A std::string from the use case becomes the reply unchanged; any other type would go through
  // records::write_text.
  return read_command(kEquityTransactions, call, *state, &ag::equity_transactions::list_text);
}

Answer equity_transaction_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kEquityTransactions, call, *state, id, &ag::equity_transactions::get);
}

Answer equity_transaction_create(Engine&, const Call& call, StatePtr state,
                                 rg::CreateEquityTransactionRequest req) {
  return write_command(kEquityTransactions, call, *state, req, &ag::equity_transactions::create);
}

Answer equity_transaction_update(Engine&, const Call& call, StatePtr state,
                                 rg::UpdateEquityTransactionRequest req) {
  return write_command(kEquityTransactions, call, *state, req, &ag::equity_transactions::update);
}

Answer equity_transaction_delete(Engine&, const Call& call, StatePtr state, std::string id,
                                 std::int64_t version) {
  // ParsedInContext parses the id inside the write frame, so a malformed one is refused in the
  // command's own span, once the context is resolved.
  return delete_command(kEquityTransactions, call, *state, id, version, DeleteId::ParsedInContext,
                        SyncTable::EquityTransactions, &ag::equity_transactions::remove);
}

Answer equity_transaction_approve(Engine&, const Call& call, StatePtr state,
                                  rg::ApproveEquityTransactionRequest req) {
  return write_command(kEquityTransactions, call, *state, req, &ag::equity_transactions::approve);
}

Answer equity_transaction_cancel(Engine&, const Call& call, StatePtr state,
                                 rg::CancelEquityTransactionRequest req) {
  return write_command(kEquityTransactions, call, *state, req, &ag::equity_transactions::cancel);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

// An explicit instantiation has to stand in the template's own namespace, hence the investor
// namespace is closed first.
template struct ArgumentReader<records::governance::CreateEquityTransactionRequest>;
template struct ArgumentReader<records::governance::UpdateEquityTransactionRequest>;
template struct ArgumentReader<records::governance::ApproveEquityTransactionRequest>;
template struct ArgumentReader<records::governance::CancelEquityTransactionRequest>;

}  // namespace ferrovane::desktop::commands
