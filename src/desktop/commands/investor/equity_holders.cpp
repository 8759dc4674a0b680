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
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

constexpr FrameSpec kEquityHoldersFrame{kEquityHoldersTarget, Area::Governance, {}, false};
constexpr std::string_view kEquityHolderUseCases =
    "ferrovane_application::use_cases::governance::equity_holders";

}  // namespace

Answer equity_holder_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kEquityHoldersFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kEquityHolderUseCases, [&] {
          return records::write_text(ag::equity_holders::list(services, run.context.tenant_id));
        });
      });
}

Answer equity_holder_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid equity_holder_id;
  if (auto failed = invalid_id(kEquityHoldersFrame, call.name, id, equity_holder_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kEquityHoldersFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kEquityHolderUseCases, [&] {
                           return records::write_text(ag::equity_holders::get(
                               services, run.context.tenant_id, equity_holder_id));
                         });
                       });
}

Answer equity_holder_create(Engine&, const Call& call, StatePtr state,
                            rg::CreateEquityHolderRequest req) {
  return investor_write(kEquityHoldersFrame, call.name, *state,
                        req_span_field(kEquityHoldersFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kEquityHolderUseCases, [&] {
                            return records::write_text(ag::equity_holders::create(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer equity_holder_update(Engine&, const Call& call, StatePtr state,
                            rg::UpdateEquityHolderRequest req) {
  return investor_write(kEquityHoldersFrame, call.name, *state,
                        req_span_field(kEquityHoldersFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kEquityHolderUseCases, [&] {
                            return records::write_text(ag::equity_holders::update(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer equity_holder_delete(Engine&, const Call& call, StatePtr state, std::string id,
                            std::int64_t version) {
  return investor_write(
      kEquityHoldersFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const Uuid equity_holder_id = investor_area_id(id);
        // The stored form of the id, whatever form was sent.
        const std::string key = equity_holder_id.to_string();
        const auto before = changes.version(SyncTable::EquityHolders, key);
        execute_use_case(run, kEquityHolderUseCases, [&] {
          ag::equity_holders::remove(services, run.context.tenant_id, run.context.user_id,
                                     equity_holder_id, version);
          return 0;
        });
        changes.deletion(SyncTable::EquityHolders, key, before.value_or(0));
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateEquityHolderRequest>;
template struct ArgumentReader<records::governance::UpdateEquityHolderRequest>;

}  // namespace ferrovane::desktop::commands
