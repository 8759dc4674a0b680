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
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kEquityTransactionsFrame{
    kEquityTransactionsTarget, Area::Governance, {}, false};
constexpr std::string_view kEquityTransactionUseCases =
    "ferrovane_application::use_cases::governance::equity_transactions";

}  // namespace

Answer equity_transaction_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(kEquityTransactionsFrame, call.name, *state, {},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kEquityTransactionUseCases, [&] {
                           return ag::equity_transactions::list_text(services,
                                                                     run.context.tenant_id);
                         });
                       });
}

Answer equity_transaction_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid equity_transaction_id;
  if (auto failed = invalid_id(kEquityTransactionsFrame, call.name, id, equity_transaction_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kEquityTransactionsFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kEquityTransactionUseCases, [&] {
                           return records::write_text(ag::equity_transactions::get(
                               services, run.context.tenant_id, equity_transaction_id));
                         });
                       });
}

Answer equity_transaction_create(Engine&, const Call& call, StatePtr state,
                                 rg::CreateEquityTransactionRequest req) {
  return investor_write(kEquityTransactionsFrame, call.name, *state,
                        req_span_field(kEquityTransactionsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kEquityTransactionUseCases, [&] {
                            return records::write_text(ag::equity_transactions::create(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer equity_transaction_update(Engine&, const Call& call, StatePtr state,
                                 rg::UpdateEquityTransactionRequest req) {
  return investor_write(kEquityTransactionsFrame, call.name, *state,
                        req_span_field(kEquityTransactionsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kEquityTransactionUseCases, [&] {
                            return records::write_text(ag::equity_transactions::update(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer equity_transaction_delete(Engine&, const Call& call, StatePtr state, std::string id,
                                 std::int64_t version) {
  return investor_write(
      kEquityTransactionsFrame, call.name, *state,
      {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const Uuid equity_transaction_id = investor_area_id(id);
        // The stored form of the id, whatever form was sent.
        const std::string key = equity_transaction_id.to_string();
        const auto before = changes.version(SyncTable::EquityTransactions, key);
        execute_use_case(run, kEquityTransactionUseCases, [&] {
          ag::equity_transactions::remove(services, run.context.tenant_id, run.context.user_id,
                                          equity_transaction_id, version);
          return 0;
        });
        changes.deletion(SyncTable::EquityTransactions, key, before.value_or(0));
        return std::string("null");
      });
}

namespace {

template <class Request, class Move>
Answer equity_transaction_move(std::string_view command, const CommandState& state,
                               const Request& req, Move&& move) {
  return investor_write(kEquityTransactionsFrame, command, state,
                        req_span_field(kEquityTransactionsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kEquityTransactionUseCases, [&] {
                            return records::write_text(
                                move(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

}  // namespace

Answer equity_transaction_approve(Engine&, const Call& call, StatePtr state,
                                  rg::ApproveEquityTransactionRequest req) {
  return equity_transaction_move(call.name, *state, req, &ag::equity_transactions::approve);
}

Answer equity_transaction_cancel(Engine&, const Call& call, StatePtr state,
                                 rg::CancelEquityTransactionRequest req) {
  return equity_transaction_move(call.name, *state, req, &ag::equity_transactions::cancel);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateEquityTransactionRequest>;
template struct ArgumentReader<records::governance::UpdateEquityTransactionRequest>;
template struct ArgumentReader<records::governance::ApproveEquityTransactionRequest>;
template struct ArgumentReader<records::governance::CancelEquityTransactionRequest>;

}  // namespace ferrovane::desktop::commands
