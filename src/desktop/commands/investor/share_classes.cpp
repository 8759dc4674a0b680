#include "desktop/commands/investor/share_classes.hpp"

#include <utility>

#include "application/governance/share_classes.hpp"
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

constexpr FrameSpec kShareClassesFrame{kShareClassesTarget, Area::Governance, {}, false};
constexpr std::string_view kShareClassUseCases =
    "ferrovane_application::use_cases::governance::share_classes";

}  // namespace

Answer share_class_list(Engine&, const Call& call, StatePtr state) {
  return investor_read(
      kShareClassesFrame, call.name, *state, {},
      [&](const ag::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, kShareClassUseCases, [&] {
          return records::write_text(ag::share_classes::list(services, run.context.tenant_id));
        });
      });
}

Answer share_class_get(Engine&, const Call& call, StatePtr state, std::string id) {
  Uuid share_class_id;
  if (auto failed = invalid_id(kShareClassesFrame, call.name, id, share_class_id,
                               {{"id", id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(kShareClassesFrame, call.name, *state, {{"id", id}},
                       [&](const ag::GovernanceServices& services, FrameRun& run) {
                         return execute_use_case(run, kShareClassUseCases, [&] {
                           return records::write_text(ag::share_classes::get(
                               services, run.context.tenant_id, share_class_id));
                         });
                       });
}

Answer share_class_create(Engine&, const Call& call, StatePtr state,
                          rg::CreateShareClassRequest req) {
  return investor_write(kShareClassesFrame, call.name, *state,
                        req_span_field(kShareClassesFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kShareClassUseCases, [&] {
                            return records::write_text(ag::share_classes::create(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer share_class_update(Engine&, const Call& call, StatePtr state,
                          rg::UpdateShareClassRequest req) {
  return investor_write(kShareClassesFrame, call.name, *state,
                        req_span_field(kShareClassesFrame, req),
                        [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture&) {
                          return execute_use_case(run, kShareClassUseCases, [&] {
                            return records::write_text(ag::share_classes::update(
                                services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

Answer share_class_delete(Engine&, const Call& call, StatePtr state, std::string id,
                          std::int64_t version) {
  return investor_write(
      kShareClassesFrame, call.name, *state, {{"id", id}, {"version", std::to_string(version)}},
      [&](const ag::GovernanceServices& services, FrameRun& run, ChangeCapture& changes) {
        const Uuid share_class_id = investor_area_id(id);
        // The stored form of the id, whatever form was sent.
        const std::string key = share_class_id.to_string();
        const auto before = changes.version(SyncTable::ShareClasses, key);
        execute_use_case(run, kShareClassUseCases, [&] {
          ag::share_classes::remove(services, run.context.tenant_id, run.context.user_id,
                                    share_class_id, version);
          return 0;
        });
        changes.deletion(SyncTable::ShareClasses, key, before.value_or(0));
        return std::string("null");
      });
}

}  // namespace ferrovane::desktop::commands::investor

namespace ferrovane::desktop::commands {

template struct ArgumentReader<records::governance::CreateShareClassRequest>;
template struct ArgumentReader<records::governance::UpdateShareClassRequest>;

}  // namespace ferrovane::desktop::commands
