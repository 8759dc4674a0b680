/*
 * Drafts, approves, cancels, closes and reads purchase returns by giving shared helpers the
 * kPurchaseReturns description and the use case to call. The changing commands use lambdas that
 * take the services and the FrameRun and build the actor from that run, so who is acting does not
 * come from the request. The reading commands pass the use case function itself.
 */
#include "desktop/commands/returns/purchase_returns.hpp"

#include <utility>

#include "application/returns/purchase_returns.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/returns/returns_wiring.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace pr = application::returns::purchase_returns;
namespace rr = records::returns;
using domain::shared::Uuid;

// The two frame specs differ in the last flag alone: true for commands that need the user's
// branch, false for those that do not. The member pointer in the type picks the purchase-return
// services out of Wiring at compile time.
const Document<KindWiring<&Wiring::purchase_returns>> kPurchaseReturns{
    {kPurchaseReturnsTarget, Area::Returns, {}, true},
    {kPurchaseReturnsTarget, Area::Returns, {}, false},
    "ferrovane_application::use_cases::returns::purchase_returns::",
};

// Fixes the actor type once for the lambdas below. The actor is built from the run at the moment
// of the call, so none is kept between commands.
pr::Actor actor(const FrameRun& run) {
  return actor_of<pr::Actor>(run);
}

}  // namespace

Answer returns_create_purchase_return(Engine&, const Call& call, StatePtr state,
                                      rr::CreatePurchaseReturnRequest req) {
  // With DefaultUnit::Purchase a line without a unit takes the profile's default purchase unit, or
  // the stock unit when the profile has none. A product stocked in pieces and bought in boxes gets
  // boxes; without a purchase unit it gets pieces.
  return draft_command(kPurchaseReturns, call, *state, req, DefaultUnit::Purchase, "create",
                       std::nullopt, [&](const pr::PurchaseReturnServices& s, FrameRun& run) {
                         return pr::create(s, actor(run), req);
                       });
}

Answer returns_update_purchase_return(Engine&, const Call& call, StatePtr state,
                                      rr::UpdatePurchaseReturnRequest req) {
  // Unlike create, this names the stored return through req.id. The lambda shares req by
  // reference, so it works on the request as it stands when the use case runs.
  return draft_command(kPurchaseReturns, call, *state, req, DefaultUnit::Purchase, "update", req.id,
                       [&](const pr::PurchaseReturnServices& s, FrameRun& run) {
                         return pr::update(s, actor(run), req);
                       });
}

Answer returns_get_purchase_return(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kPurchaseReturns, call, *state, id, pr::get);
}

Answer returns_list_purchase_returns(Engine&, const Call& call, StatePtr state,
                                     std::optional<std::string> location_id) {
  // A missing location is passed on as nullopt rather than as an empty text.
  return list_command(kPurchaseReturns, call, *state, location_id, pr::list);
}

Answer returns_list_returnable_purchase_lines(Engine&, const Call& call, StatePtr state,
                                              std::string supplier_id,
                                              std::optional<std::string> exclude_return_id) {
  // Both ids go on as text, since nothing is parsed here. The literal names the field that
  // supplier_id came in, and a missing exclude_return_id stays nullopt.
  return returnable_lines_command(kPurchaseReturns, call, *state, "supplier_id", supplier_id,
                                  exclude_return_id, pr::returnable_lines);
}

Answer returns_approve_purchase_return(Engine&, const Call& call, StatePtr state, std::string id) {
  // The text id is for the helper and the span; approve itself works with the parsed Uuid.
  return status_command(kPurchaseReturns, call, *state, id, {{"id", id}}, "approve",
                        [](const pr::PurchaseReturnServices& s, FrameRun& run, const Uuid& parsed) {
                          return pr::approve(s, actor(run), parsed);
                        });
}

Answer returns_cancel_purchase_return(Engine&, const Call& call, StatePtr state, std::string id,
                                      std::optional<std::string> reason) {
  // A missing reason is logged as "", but the use case receives the optional itself and can still
  // tell no reason from an empty one.
  return status_command(
      kPurchaseReturns, call, *state, id, {{"id", id}, {"reason", reason.value_or("")}}, "cancel",
      [&reason](const pr::PurchaseReturnServices& s, FrameRun& run, const Uuid& parsed) {
        return pr::cancel(s, actor(run), parsed, reason);
      });
}

Answer returns_close_purchase_return(Engine&, const Call& call, StatePtr state, std::string id) {
  // Closing takes no reason, so the id is the one span field and the lambda needs no capture.
  return status_command(kPurchaseReturns, call, *state, id, {{"id", id}}, "close",
                        [](const pr::PurchaseReturnServices& s, FrameRun& run, const Uuid& parsed) {
                          return pr::close(s, actor(run), parsed);
                        });
}

}  // namespace ferrovane::desktop::commands::returns

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::returns::CreatePurchaseReturnRequest>;
template struct ArgumentReader<records::returns::UpdatePurchaseReturnRequest>;

}  // namespace ferrovane::desktop::commands
