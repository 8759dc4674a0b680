/*
 * Answers the investment ledger's commands and runs the accruals. The entry commands go through
 * the shared read, get, write and delete frames, while the list builds its JSON array line by
 * line. The accrual run differs: it starts in a read frame and opens a separate write transaction,
 * with its own services, for each unit of work the use case hands back.
 */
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
using desktop::sync::change_capture::SyncTable;

// The accrual run borrows only the frame and names another use-case module for its span.
constexpr Register kLedger{{kInvestmentLedgerTarget, Area::Governance, {}, false},
                           "ferrovane_application::use_cases::governance::investment_ledger"};

// About what one line's text takes, so the reply is not copied as it grows.
constexpr std::size_t kLedgerLineBytes = 420;

}  // namespace

Answer investment_ledger_list(Engine&, const Call& call, StatePtr state) {
  // The lambda returns finished text, which read_command passes on as the reply without
  // serialising it again.
  return read_command(
      kLedger, call, *state,
      [](const ag::GovernanceServices& services, const domain::shared::Uuid& tenant_id) {
        records::TextWriter w;
        bool first = true;
        w.raw('[');
        // The first callback gets the line count before the lines arrive and reserves for them
        // plus the two brackets: 3 lines reserve 3 * 420 + 2 = 1262 bytes.
        ag::investment_ledger::list(
            services, tenant_id, [&](std::size_t n) { w.reserve(n * kLedgerLineBytes + 2); },
            [&](const rg::InvestmentLedgerLine& line) {
              // The comma goes before every line but the first, so three lines get two commas and
              // an empty ledger gives "[]".
              if (!first) w.raw(',');
              first = false;
              records::write_to<rg::InvestmentLedgerLine>(w, line);
            });
        w.raw(']');
        return w.take();
      });
}

Answer investment_ledger_get(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kLedger, call, *state, id, &ag::investment_ledger::get);
}

Answer investment_ledger_create(Engine&, const Call& call, StatePtr state,
                                rg::CreateInvestmentLedgerEntryRequest req) {
  return write_command(kLedger, call, *state, req, &ag::investment_ledger::create);
}

Answer investment_ledger_update(Engine&, const Call& call, StatePtr state,
                                rg::UpdateInvestmentLedgerEntryRequest req) {
  return write_command(kLedger, call, *state, req, &ag::investment_ledger::update);
}

Answer investment_ledger_delete(Engine&, const Call& call, StatePtr state, std::string id,
                                std::int64_t version) {
  return delete_command(kLedger, call, *state, id, version, DeleteId::ParsedFirst,
                        SyncTable::InvestmentLedgerEntries, &ag::investment_ledger::remove);
}

Answer investment_plan_process_accruals(Engine&, const Call& call, StatePtr state) {
  // A read frame, because a write frame would put the whole run into a single transaction; the
  // writes are opened one by one in the callback below.
  return investor_read(
      kLedger.frame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(
            run, "ferrovane_application::use_cases::governance::investment_accruals", [&] {
              return records::write_text(ag::investment_accruals::run(
                  services, run.context.tenant_id, run.context.user_id,
                  [&](const std::function<void(const ag::GovernanceServices&)>& unit) {
                    // One write transaction per plan or pool, its rows
                    // captured for the outbox before its commit.
                    CommandWrite write(run);
                    // Built over this unit's transaction, so the repositories see and change its
                    // rows. `own` refers to the wiring's members and must not outlive this
                    // callback.
                    InvestorWiring wiring(run, &write.tx());
                    auto own = wiring.services(run);
                    // A period accrued again deletes its entries (and a
                    // pool's period) as deletions.
                    own.deleted = [&](std::string_view table, const domain::shared::Uuid& id,
                                      std::int64_t version) {
                      // Only the pool periods' table name is matched; any other name is recorded
                      // as a ledger entry, so deletions from a third table need a case here.
                      write.changes().deletion(table == "investment_profit_pool_periods"
                                                   ? SyncTable::InvestmentProfitPoolPeriods
                                                   : SyncTable::InvestmentLedgerEntries,
                                               id.to_string(), version);
                    };
                    // The unit must finish before the commit. An exception from it skips the
                    // commit of this unit, while units already committed stay.
                    unit(own);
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
