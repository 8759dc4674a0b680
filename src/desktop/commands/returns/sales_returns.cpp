/*
 * Turns each sales-return command into a call of the matching use case and its result into the
 * reply text. Drafts, approval, cancellation, the detail and the returnable lines go through the
 * shared templates of the wiring header, which parse ids, open the frame and apply the branch
 * checks around the lambda given here. The list, with its customer filter, and completion and
 * settlement, with no branch check, open their frames directly.
 */
#include "desktop/commands/returns/sales_returns.hpp"

#include <utility>

#include "application/returns/sales_returns.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/returns/returns_frame.hpp"
#include "desktop/commands/returns/returns_wiring.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::returns {

namespace {

namespace sr = application::returns::sales_returns;
namespace rr = records::returns;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;

using SalesWiring = KindWiring<&Wiring::sales_returns>;
// The two frame specs differ only in their last flag, so picking `scoped` or `plain` decides
// whether a command runs with the user's branch.
const Document<SalesWiring> kSalesReturns{
    {kSalesReturnsTarget, Area::Returns, {}, true},
    {kSalesReturnsTarget, Area::Returns, {}, false},
    "ferrovane_application::use_cases::returns::sales_returns::",
};

// More than a return of a few lines with its history takes in the list's
// reply (about 1,250 bytes with one line and one history row).
constexpr std::size_t kRoomPerSalesReturn = 2048;

sr::Actor sales_returns_actor(const FrameRun& run) {
  return actor_of<sr::Actor>(run);
}

}  // namespace

Answer returns_create_sales_return(Engine&, const Call& call, StatePtr state,
                                   rr::CreateSalesReturnRequest req) {
  // With no stored id, only the request's location is held to the branch. The lambda captures
  // `req` by reference, so sr::create sees whatever draft_command changed in it for the branch and
  // the units.
  return draft_command(kSalesReturns, call, *state, req, DefaultUnit::Sales, "create", std::nullopt,
                       [&](const sr::SalesReturnServices& s, FrameRun& run) {
                         return sr::create(s, sales_returns_actor(run), req);
                       });
}

Answer returns_update_sales_return(Engine&, const Call& call, StatePtr state,
                                   rr::UpdateSalesReturnRequest req) {
  // Passing req.id adds the check of the stored return: for a user of branch A, a return stored at
  // B is refused even when the request names A.
  return draft_command(kSalesReturns, call, *state, req, DefaultUnit::Sales, "update", req.id,
                       [&](const sr::SalesReturnServices& s, FrameRun& run) {
                         return sr::update(s, sales_returns_actor(run), req);
                       });
}

Answer returns_get_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  return get_command(kSalesReturns, call, *state, id, sr::get);
}

Answer returns_list_sales_returns(Engine&, const Call& call, StatePtr state,
                                  std::optional<std::string> location_id,
                                  std::optional<std::string> customer_id) {
  const auto& doc = kSalesReturns;
  SpanFields fields{{"location_id", location_id.value_or("")},
                    {"customer_id", customer_id.value_or("")}};
  // A malformed id is answered before the frame runs, when no tenant is at hand, so the refusal's
  // span carries an empty tenant_id. The normal path passes `fields` without it, as the frame
  // supplies its own.
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  std::optional<Uuid> requested;
  // The location is parsed first, so when both ids are malformed the answer is about the location.
  if (auto failed = invalid_optional_id(doc.scoped, call.name, location_id, requested, refused))
    return *failed;
  std::optional<Uuid> customer;
  if (auto failed = invalid_optional_id(doc.scoped, call.name, customer_id, customer, refused))
    return *failed;
  return doc.read(
      doc.scoped, call.name, *state, std::move(fields),
      [&](const sr::SalesReturnServices& services, FrameRun& run) {
        // The branch is known only inside the frame, so the requested location is narrowed here;
        // the customer filter is passed on as parsed.
        const auto location = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, doc.use_case("list"), [&] {
          // Each record is added to the reply as sr::list hands it over, so no list of records is
          // built up here.
          ListReply reply(kRoomPerSalesReturn);
          sr::list(services, run.context.tenant_id, location, customer,
                   [&](const rr::SalesReturnRecord& r) { reply.add<rr::SalesReturnRecord>(r); });
          return reply.take();
        });
      });
}

Answer returns_list_returnable_sales_lines(Engine&, const Call& call, StatePtr state,
                                           std::string customer_id,
                                           std::optional<std::string> exclude_return_id) {
  // An absent exclude_return_id reaches sr::returnable_lines as nullopt, while the span shows it
  // as empty text.
  return returnable_lines_command(kSalesReturns, call, *state, "customer_id", customer_id,
                                  exclude_return_id, sr::returnable_lines);
}

Answer returns_approve_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  // The stored branch is checked in the command's own transaction before sr::approve runs.
  return status_command(kSalesReturns, call, *state, id, {{"id", id}}, "approve",
                        [](const sr::SalesReturnServices& s, FrameRun& run, const Uuid& parsed) {
                          return sr::approve(s, sales_returns_actor(run), parsed);
                        });
}

// Completion and settlement leave the branch alone: a user holding the
// permission completes or settles any return of the tenant.
Answer returns_complete_sales_return(Engine&, const Call& call, StatePtr state, std::string id) {
  const auto& doc = kSalesReturns;
  // This calls on_document itself because status_command would use the scoped frame and check the
  // stored branch.
  return trading::on_document<SalesWiring>(
      doc.plain, call.name, *state, id, {{"id", id}},
      [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&,
          const Uuid& parsed) {
        const auto record = execute_use_case(run, doc.use_case("complete"), [&] {
          return sr::complete(services, sales_returns_actor(run), parsed);
        });
        return records::write_text(record);
      });
}

Answer returns_settle_sales_return_credit(Engine&, const Call& call, StatePtr state,
                                          rr::SettleSalesReturnCreditRequest req) {
  const auto& doc = kSalesReturns;
  return doc.write(doc.plain, call.name, *state, req_span_field(doc.plain, req),
                   [&](const sr::SalesReturnServices& services, FrameRun& run, ChangeCapture&) {
                     execute_use_case(run, doc.use_case("settle"), [&] {
                       return sr::settle(services, sales_returns_actor(run), req);
                     });
                     // Whatever sr::settle returns is dropped. The reply is the JSON literal null,
                     // reached only if the use case did not throw.
                     return std::string("null");
                   });
}

Answer returns_cancel_sales_return(Engine&, const Call& call, StatePtr state, std::string id,
                                   std::optional<std::string> reason) {
  // The span shows a missing reason and an empty one alike, but sr::cancel receives the optional
  // itself and can tell them apart.
  return status_command(
      kSalesReturns, call, *state, id, {{"id", id}, {"reason", reason.value_or("")}}, "cancel",
      [&reason](const sr::SalesReturnServices& s, FrameRun& run, const Uuid& parsed) {
        return sr::cancel(s, sales_returns_actor(run), parsed, reason);
      });
}

}  // namespace ferrovane::desktop::commands::returns

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::returns::CreateSalesReturnRequest>;
template struct ArgumentReader<records::returns::UpdateSalesReturnRequest>;
template struct ArgumentReader<records::returns::SettleSalesReturnCreditRequest>;

}  // namespace ferrovane::desktop::commands
