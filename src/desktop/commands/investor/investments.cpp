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
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kInvestmentsFrame{kInvestmentsTarget, Area::Governance, {}, false};
constexpr std::string_view kInvestmentListGet =
    "ferrovane_application::use_cases::governance::investments::list_get";
constexpr std::string_view kInvestmentCreateUpdate =
    "ferrovane_application::use_cases::governance::investments::create_update";
constexpr std::string_view kInvestmentCloseCancelDelete =
    "ferrovane_application::use_cases::governance::investments::close_cancel_delete";

template <class Request, class Run>
Answer investment_write(std::string_view command, const CommandState& state, const Request& req,
                        std::string_view use_case, Run&& use) {
  return investor_write(kInvestmentsFrame, command, state, req_span_field(kInvestmentsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, use_case, [&] {
                            return records::write_text(
                                use(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

}  // namespace

Answer investment_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(kInvestmentsFrame, call.name, *state, {},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kInvestmentListGet, [&] {
                           return ag::investments::list_text(services, run.context.tenant_id);
                         });
                       });
}

Answer investment_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid investment_id;
  if (auto failed = invalid_id(kInvestmentsFrame, call.name, id, investment_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kInvestmentsFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kInvestmentListGet, [&] {
                           return records::write_text(ag::investments::get(
                               services, run.context.tenant_id, investment_id));
                         });
                       });
}

Answer investment_create(Engine&, const Call& call, StatePtr state,
                         rg::CreateInvestmentRequest req) {
  return investment_write(call.name, *state, req, kInvestmentCreateUpdate,
                          &ag::investments::create);
}

Answer investment_update(Engine&, const Call& call, StatePtr state,
                         rg::UpdateInvestmentRequest req) {
  return investment_write(call.name, *state, req, kInvestmentCreateUpdate,
                          &ag::investments::update);
}

Answer investment_close(Engine&, const Call& call, StatePtr state,
                        rg::InvestmentStatusRequest req) {
  return investment_write(call.name, *state, req, kInvestmentCloseCancelDelete,
                          &ag::investments::close);
}

Answer investment_cancel(Engine&, const Call& call, StatePtr state,
                         rg::InvestmentStatusRequest req) {
  return investment_write(call.name, *state, req, kInvestmentCloseCancelDelete,
                          &ag::investments::cancel);
}

Answer investment_delete(Engine&, const Call& call, StatePtr state, std::string id,
                         std::int64_t version) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  Uuid investment_id;
  if (auto failed = invalid_id(kInvestmentsFrame, call.name, id, investment_id, fields))
    return *failed;
  return investor_write(
      kInvestmentsFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const std::string key = investment_id.to_string();
        const auto before = changes.version(SyncTable::Investments, key);
        execute_use_case(run, kInvestmentCloseCancelDelete, [&] {
          ag::investments::remove(services, run.context.tenant_id, run.context.user_id,
                                  investment_id, version);
          return 0;
        });
        changes.deletion(SyncTable::Investments, key, before.value_or(0));
        return std::string("null");
      });
}

Answer investment_activate(Engine&, const Call& call, StatePtr state,
                           rg::InvestmentStatusRequest req) {
  return investment_write(call.name, *state, req,
                          "ferrovane_application::use_cases::governance::investments::activate",
                          &ag::investments::activate);
}

Answer investment_record(Engine&, const Call& call, StatePtr state,
                         rg::RecordInvestmentRequest req) {
  return investment_write(call.name, *state, req,
                          "ferrovane_application::use_cases::governance::investments::record",
                          &ag::investments::record);
}

Answer investment_payout_create(Engine&, const Call& call, StatePtr state,
                                rg::CreatePayoutRequest req) {
  return investment_write(call.name, *state, req,
                          "ferrovane_application::use_cases::governance::investments::payout",
                          &ag::investments::payout);
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestmentRequest>;
template struct ArgumentReader<records::governance::UpdateInvestmentRequest>;
template struct ArgumentReader<records::governance::InvestmentStatusRequest>;
template struct ArgumentReader<records::governance::CreatePayoutRequest>;
template struct ArgumentReader<records::governance::RecordInvestmentRequest>;

}  // namespace ferrovane::desktop::commands
