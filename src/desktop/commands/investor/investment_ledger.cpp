#include "desktop/commands/investor/investment_ledger.hpp"

#include <utility>

#include "application/governance/investment_accruals.hpp"
#include "application/governance/investment_ledger.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/investor/investor_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

namespace {

namespace ag = application::governance;
namespace rg = records::governance;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kLedgerFrame{kInvestmentLedgerTarget, Area::Governance, {}, false};
constexpr std::string_view kLedgerUseCase =
    "ferrovane_application::use_cases::governance::investment_ledger";
// About what one line's text takes, so the reply is not copied as it grows.
constexpr std::size_t kLedgerLineBytes = 420;

template <class Request, class Run>
Answer ledger_write(std::string_view command, const CommandState& state, const Request& req,
                    Run&& use) {
  return investor_write(kLedgerFrame, command, state, req_span_field(kLedgerFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kLedgerUseCase, [&] {
                            return records::write_text(
                                use(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

}  // namespace

Answer investment_ledger_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(kLedgerFrame, call.name, *state, {},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kLedgerUseCase, [&] {
                           records::TextWriter w;
                           bool first = true;
                           w.raw('[');
                           ag::investment_ledger::list(
                               services, run.context.tenant_id,
                               [&](std::size_t n) { w.reserve(n * kLedgerLineBytes + 2); },
                               [&](const rg::InvestmentLedgerLine& line) {
                                 if (!first) w.raw(',');
                                 first = false;
                                 records::write_to<rg::InvestmentLedgerLine>(w, line);
                               });
                           w.raw(']');
                           return w.take();
                         });
                       });
}

Answer investment_ledger_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid entry_id;
  if (auto failed =
          invalid_id(kLedgerFrame, call.name, id, entry_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kLedgerFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kLedgerUseCase, [&] {
                           return records::write_text(ag::investment_ledger::get(
                               services, run.context.tenant_id, entry_id));
                         });
                       });
}

Answer investment_ledger_create(Engine&, const Call& call, StatePtr state,
                                rg::CreateInvestmentLedgerEntryRequest req) {
  return ledger_write(call.name, *state, req, &ag::investment_ledger::create);
}

Answer investment_ledger_update(Engine&, const Call& call, StatePtr state,
                                rg::UpdateInvestmentLedgerEntryRequest req) {
  return ledger_write(call.name, *state, req, &ag::investment_ledger::update);
}

Answer investment_ledger_delete(Engine&, const Call& call, StatePtr state, std::string id,
                                std::int64_t version) {
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  Uuid entry_id;
  if (auto failed = invalid_id(kLedgerFrame, call.name, id, entry_id, fields)) return *failed;
  return investor_write(
      kLedgerFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const std::string key = entry_id.to_string();
        const auto before = changes.version(SyncTable::InvestmentLedgerEntries, key);
        execute_use_case(run, kLedgerUseCase, [&] {
          ag::investment_ledger::remove(services, run.context.tenant_id, run.context.user_id,
                                        entry_id, version);
          return 0;
        });
        changes.deletion(SyncTable::InvestmentLedgerEntries, key, before.value_or(0));
        return std::string("null");
      });
}

Answer investment_plan_process_accruals(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kLedgerFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(
            run, "ferrovane_application::use_cases::governance::investment_accruals", [&] {
              return records::write_text(ag::investment_accruals::run(
                  services, run.context.tenant_id, run.context.user_id,
                  [&](const std::function<void(const ag::GovernanceServices&)>& unit) {
                    // One write transaction per plan or pool, its rows
                    // captured for the outbox before its commit.
                    CommandWrite write(run);
                    InvestorWiring wiring(run, &write.tx());
                    unit(wiring.services(run));
                    write.commit();
                  }));
            });
      });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestmentLedgerEntryRequest>;
template struct ArgumentReader<records::governance::UpdateInvestmentLedgerEntryRequest>;

}  // namespace ferrovane::desktop::commands
