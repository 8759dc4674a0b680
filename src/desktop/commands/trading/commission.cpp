/*
 * Runs the sales commission use cases for four commands and answers with their results as record
 * text. The reads go through in_read, which wires the repositories over the shared handle; the two
 * listings parse their id before that. Assigning goes through run_write instead, with the wiring
 * joined to the command's write transaction. On both roads the use case gets the wiring's
 * permission check and the tenant of the run's context.
 */
#include "desktop/commands/trading/commission.hpp"

#include <utility>

#include "application/trading/commission.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/sales_order_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

namespace {

namespace ac = application::trading::commission;
namespace rt = records::trading;
using domain::shared::Uuid;

constexpr FrameSpec kFrame{kCommissionTarget, Area::Hr, {}, false};

std::string use_case(std::string_view name) {
  return "ferrovane_application::use_cases::trading::commission::" + std::string(name);
}

// Callers keep the wiring as a local of the frame body, so the repositories it owns last until the
// use case has returned.
ac::CommissionServices services(SalesOrderWiring& wiring, const FrameRun& run) {
  return ac::CommissionServices{wiring.db(),           wiring.orders(),
                                wiring.transactions(), wiring.services(run).check,
                                wiring.clock(),        wiring.ids()};
}

template <class Body>
Answer in_read(std::string_view command, const CommandState& state, SpanFields fields,
               Body&& body) {
  // Empty here because the tenant comes from the run's context, which exists only once the frame
  // calls the body.
  fields.push_back({"tenant_id", ""});
  return run_frame(
      kFrame, command, state,
      [&](FrameRun& run) {
        SalesOrderWiring wiring(run);
        return body(services(wiring, run), run);
      },
      std::move(fields));
}

// A listing by one id argument, parsed first.
template <class List>
Answer listing(std::string_view command, const StatePtr& state, const std::string& id,
               std::string_view field, std::string_view name, List&& list) {
  Uuid parsed;
  if (auto failed =
          invalid_id(kFrame, command, id, parsed, {{std::string(field), id}, {"tenant_id", ""}}))
    return *failed;
  // Only the id field is passed on: in_read appends tenant_id itself, while the refusal above
  // never reaches in_read and has to name both.
  return in_read(command, *state, {{std::string(field), id}},
                 [&](const ac::CommissionServices& s, FrameRun& run) {
                   return execute_use_case(run, use_case(name), [&] {
                     return records::write_text(list(s, run.context.tenant_id, parsed));
                   });
                 });
}

}  // namespace

Answer trading_assign_salesmen(Engine&, const Call& call, StatePtr state,
                               rt::AssignSalesmenRequest req) {
  SpanFields fields;
  if (span_enabled(kFrame)) fields.push_back(request_field("req", req));
  fields.push_back({"tenant_id", ""});
  return run_write(
      kFrame, call.name, *state,
      [&](FrameRun& run, CommandWrite& write) {
        // Without the transaction argument the repositories would work on the shared handle,
        // outside the write this command commits.
        SalesOrderWiring wiring(run, &write.tx());
        const auto assigned = execute_use_case(run, use_case("assign"), [&] {
          return ac::assign(services(wiring, run), run.context.tenant_id, req);
        });
        return records::write_text(assigned);
      },
      std::move(fields));
}

Answer trading_estimate_commissions(Engine&, const Call& call, StatePtr state,
                                    std::vector<Uuid> sales_order_ids) {
  SpanFields fields;
  if (span_enabled(kFrame)) {
    std::string ids;
    // The comma goes before each id but the first: ids a and b give "a,b", and an empty list gives
    // an empty field.
    for (const auto& id : sales_order_ids) ids += (ids.empty() ? "" : ",") + id.to_string();
    fields.push_back({"sales_order_ids", ids});
  }
  // The ids arrive as Uuid values, so no id check comes before the frame as it does in the
  // listings.
  return in_read(
      call.name, *state, std::move(fields), [&](const ac::CommissionServices& s, FrameRun& run) {
        return execute_use_case(run, use_case("estimate"), [&] {
          return records::write_text(ac::estimate(s, run.context.tenant_id, sales_order_ids));
        });
      });
}

Answer trading_list_salesmen(Engine&, const Call& call, StatePtr state,
                             std::string sales_order_id) {
  // Both listings run under the use-case name "list"; the field name tells an order's listing from
  // an employee's.
  return listing(call.name, state, sales_order_id, "sales_order_id", "list", ac::list_for_order);
}

Answer trading_list_salesmen_for_employee(Engine&, const Call& call, StatePtr state,
                                          std::string employee_id) {
  return listing(call.name, state, employee_id, "employee_id", "list", ac::list_for_employee);
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::AssignSalesmenRequest>;

}  // namespace ferrovane::desktop::commands
