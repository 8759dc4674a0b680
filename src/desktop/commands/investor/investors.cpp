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
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kInvestorsFrame{kInvestorsTarget, Area::Governance, {}, false};
constexpr std::string_view kInvestorUseCases =
    "ferrovane_application::use_cases::governance::investors";

}  // namespace

Answer investor_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kInvestorsFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kInvestorUseCases, [&] {
          return records::write_text(ag::investors::list(services, run.context.tenant_id));
        });
      });
}

Answer investor_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid investor_id;
  if (auto failed =
          invalid_id(kInvestorsFrame, call.name, id, investor_id, {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kInvestorsFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kInvestorUseCases, [&] {
                           return records::write_text(
                               ag::investors::get(services, run.context.tenant_id, investor_id));
                         });
                       });
}

Answer investor_create(Engine&, const Call& call, StatePtr state, rg::CreateInvestorRequest req) {
  return investor_write(kInvestorsFrame, call.name, *state, req_span_field(kInvestorsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kInvestorUseCases, [&] {
                            return records::write_text(ag::investors::create(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer investor_update(Engine&, const Call& call, StatePtr state, rg::UpdateInvestorRequest req) {
  return investor_write(kInvestorsFrame, call.name, *state, req_span_field(kInvestorsFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kInvestorUseCases, [&] {
                            return records::write_text(ag::investors::update(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer investor_delete(Engine&, const Call& call, StatePtr state, std::string id,
                       std::int64_t version) {
  return investor_write(
      kInvestorsFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const Uuid investor_id = investor_area_id(id);
        // The stored form of the id, whatever form was sent.
        const std::string key = investor_id.to_string();
        const auto before = changes.version(SyncTable::Investors, key);
        execute_use_case(run, kInvestorUseCases, [&] {
          ag::investors::remove(services, run.context.tenant_id, run.context.user_id, investor_id,
                                version);
          return 0;
        });
        changes.deletion(SyncTable::Investors, key, before.value_or(0));
        return std::string("null");
      });
}

Answer investor_get_cap_table_overview(Engine&, const Call& call, StatePtr state) {
  return investor_read(kInvestorsFrame, call.name, *state, {},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kInvestorUseCases, [&] {
                           return ag::cap_table::overview_text(services, run.context.tenant_id);
                         });
                       });
}

Answer investor_export_cap_table(Engine&, const Call& call, StatePtr state) {
  return investor_read(kInvestorsFrame, call.name, *state, {},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kInvestorUseCases, [&] {
                           return ag::cap_table::export_text(services, run.context.tenant_id);
                         });
                       });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateInvestorRequest>;
template struct ArgumentReader<records::governance::UpdateInvestorRequest>;

}  // namespace ferrovane::desktop::commands
