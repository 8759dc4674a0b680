/*
 * Answers the investments' commands, from reading and recording to closing, payouts and deletion.
 * All of them share one frame, but the writes pass a use-case name as an extra last argument, so
 * their "execute" spans tell the groups of use cases apart. Reads leave that argument out and fall
 * back to the register's module. Writes run in the command's transaction with the tenant and user
 * of the resolved context.
 */
#include "desktop/commands/investor/investments.hpp"

#include <utility>

#include "application/governance/investments.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::SyncTable;

// The list and the detail name this module; the writes name their own.
constexpr Register kInvestments{
    {kInvestmentsTarget, Area::Governance, {}, false},
    "ferrovane_application::use_cases::governance::investments::list_get"};
// Shared by create and update. A write that left this argument out would be traced under the
// register's list_get module.
constexpr std::string_view kInvestmentCreateUpdate =
    "ferrovane_application::use_cases::governance::investments::create_update";
// Shared by close, cancel and delete, so spans of these three differ by command and not by module.
constexpr std::string_view kInvestmentCloseCancelDelete =
    "ferrovane_application::use_cases::governance::investments::close_cancel_delete";

}  // namespace

Answer investment_list(Engine&, const Call& call, StatePtr state) {
  return read_command(kInvestments, call, *state, &ag::investments::list_text);
}

Answer investment_get(Engine&, const Call& call, StatePtr state, std::string id) {
  // A malformed id is answered as "INVALID_ID" before the session is looked at, and the use case
  // is not called.
  return get_command(kInvestments, call, *state, id, &ag::investments::get);
}

Answer investment_create(Engine&, const Call& call, StatePtr state,
                         rg::CreateInvestmentRequest req) {
  return write_command(kInvestments, call, *state, req, &ag::investments::create,
                       kInvestmentCreateUpdate);
}

Answer investment_update(Engine&, const Call& call, StatePtr state,
                         rg::UpdateInvestmentRequest req) {
  return write_command(kInvestments, call, *state, req, &ag::investments::update,
                       kInvestmentCreateUpdate);
}

Answer investment_close(Engine&, const Call& call, StatePtr state,
                        rg::InvestmentStatusRequest req) {
  // Close, cancel and activate take the same request type, so the use case passed here is what
  // decides the outcome.
  return write_command(kInvestments, call, *state, req, &ag::investments::close,
                       kInvestmentCloseCancelDelete);
}

Answer investment_cancel(Engine&, const Call& call, StatePtr state,
                         rg::InvestmentStatusRequest req) {
  return write_command(kInvestments, call, *state, req, &ag::investments::cancel,
                       kInvestmentCloseCancelDelete);
}

Answer investment_delete(Engine&, const Call& call, StatePtr state, std::string id,
                         std::int64_t version) {
  // Within the write, the stored version is read first, then the row is removed, then the deletion
  // is recorded. After the removal that version could no longer be read: a row at version 4 is
  // recorded as deleted at 4. The reply is the text null.
  return delete_command(kInvestments, call, *state, id, version, DeleteId::ParsedFirst,
                        SyncTable::Investments, &ag::investments::remove,
                        kInvestmentCloseCancelDelete);
}

Answer investment_activate(Engine&, const Call& call, StatePtr state,
                           rg::InvestmentStatusRequest req) {
  // The span name is written in place because no other command uses it; the same holds for record
  // and payout below.
  return write_command(kInvestments, call, *state, req, &ag::investments::activate,
                       "ferrovane_application::use_cases::governance::investments::activate");
}

Answer investment_record(Engine&, const Call& call, StatePtr state,
                         rg::RecordInvestmentRequest req) {
  return write_command(kInvestments, call, *state, req, &ag::investments::record,
                       "ferrovane_application::use_cases::governance::investments::record");
}

Answer investment_payout_create(Engine&, const Call& call, StatePtr state,
                                rg::CreatePayoutRequest req) {
  // The reply is whatever record the payout use case returns, written out as text.
  return write_command(kInvestments, call, *state, req, &ag::investments::payout,
                       "ferrovane_application::use_cases::governance::investments::payout");
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestmentRequest>;
template struct ArgumentReader<records::governance::UpdateInvestmentRequest>;
// Covers close, cancel and activate at once, so five readers serve seven writing commands.
template struct ArgumentReader<records::governance::InvestmentStatusRequest>;
template struct ArgumentReader<records::governance::CreatePayoutRequest>;
template struct ArgumentReader<records::governance::RecordInvestmentRequest>;

}  // namespace ferrovane::desktop::commands
