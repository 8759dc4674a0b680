/*
 * Sends the damage-case calls through shared helpers: draft_command for the forms, status_command
 * for completing and cancelling by id, get_command and list_command for reading. They are all
 * given kDamageCases, which carries the target, the two frame specs and the service wiring, plus
 * the use case to call. Tenant and user come from the run's context, not from the request, and
 * completing or cancelling also passes the user's full name.
 */
#include "desktop/commands/returns/damage_cases.hpp"

#include <utility>

#include "application/returns/damage_cases.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/returns/returns_wiring.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace dc = application::returns::damage_cases;
namespace rr = records::returns;
using domain::shared::Uuid;

// Commands that need the user's branch (changes and the list), and those
// that do not (the detail).
const Document<KindWiring<&Wiring::damage_cases>> kDamageCases{
    {kDamageCasesTarget, Area::Returns, {}, true},
    {kDamageCasesTarget, Area::Returns, {}, false},
    "ferrovane_application::use_cases::returns::damage_cases::",
};

}  // namespace

Answer returns_create_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::CreateDamageCaseRequest req) {
  // The nullopt sits where the update passes req.id, since a new case has no stored document yet.
  // The lambda reads req by reference, so a branch or unit filled into it before the use case runs
  // is seen there; a copy captured by value would still hold the request as sent.
  return draft_command(kDamageCases, call, *state, req, DefaultUnit::Stock, "create", std::nullopt,
                       [&](const dc::DamageCaseServices& s, FrameRun& run) {
                         return dc::create(s, run.context.tenant_id, run.context.user_id, req);
                       });
}

Answer returns_update_damage_case(Engine&, const Call& call, StatePtr state,
                                  rr::UpdateDamageCaseRequest req) {
  // Passing req.id tells the helper which stored case the form changes.
  return draft_command(kDamageCases, call, *state, req, DefaultUnit::Stock, "update", req.id,
                       [&](const dc::DamageCaseServices& s, FrameRun& run) {
                         return dc::update(s, run.context.tenant_id, run.context.user_id, req);
                       });
}

Answer returns_complete_damage_case(Engine&, const Call& call, StatePtr state, std::string id) {
  // The id goes in as sent, for the helper and the span fields, and the lambda receives it parsed
  // as case_id. It captures nothing, as all it needs arrives through its arguments.
  return status_command(kDamageCases, call, *state, id, {{"id", id}}, "complete",
                        [](const dc::DamageCaseServices& s, FrameRun& run, const Uuid& case_id) {
                          return dc::complete(s, run.context.full_name, run.context.tenant_id,
                                              run.context.user_id, case_id);
                        });
}

Answer returns_create_and_complete_damage_case(Engine&, const Call& call, StatePtr state,
                                               rr::CreateDamageCaseRequest req) {
  // Makes one use case call instead of chaining the create and complete commands, so the caller
  // gets a single answer for both steps.
  return draft_command(kDamageCases, call, *state, req, DefaultUnit::Stock, "create_and_complete",
                       std::nullopt, [&](const dc::DamageCaseServices& s, FrameRun& run) {
                         return dc::create_and_complete(s, run.context.full_name,
                                                        run.context.tenant_id, run.context.user_id,
                                                        req);
                       });
}

Answer returns_cancel_damage_case(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::string reason) {
  // The lambda holds reason by reference, which is valid because the parameter lives until
  // status_command has returned; the lambda must not be kept beyond that.
  return status_command(
      kDamageCases, call, *state, id, {{"id", id}, {"reason", reason}}, "cancel",
      [&reason](const dc::DamageCaseServices& s, FrameRun& run, const Uuid& case_id) {
        // The reason is wrapped as a present value even when empty: "" reaches the use case as an
        // empty text, not as nullopt.
        return dc::cancel(s, run.context.full_name, run.context.tenant_id, run.context.user_id,
                          case_id, std::optional<std::string>(reason));
      });
}

Answer returns_get_damage_case(Engine&, const Call& call, StatePtr state, std::string id) {
  // dc::get is passed without a lambda, so its signature has to match the way get_command calls
  // it; the same holds for dc::list below.
  return get_command(kDamageCases, call, *state, id, dc::get);
}

Answer returns_list_damage_cases(Engine&, const Call& call, StatePtr state,
                                 std::optional<std::string> location_id) {
  return list_command(kDamageCases, call, *state, location_id, dc::list);
}

}  // namespace ferrovane::desktop::commands::returns

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::returns::CreateDamageCaseRequest>;
// An explicit instantiation must stand in the template's own namespace, which is why the outer
// namespace is opened again here.
template struct ArgumentReader<records::returns::UpdateDamageCaseRequest>;

}  // namespace ferrovane::desktop::commands
