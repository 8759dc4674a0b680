/*
 * Turns the delivery commands into calls of the logistics use cases. A command collects its log
 * fields, parses ids where it must, and starts a read or write run; the run supplies a
 * DeliveryWiring, whose services go to the command's lambda together with the tenant and user of
 * the run's context. The lambda runs one use case under its reported name and writes the resulting
 * record as the reply text. Ids that a command parses itself are checked before the run starts, so
 * a malformed one is answered without reaching the use case.
 */
#include "desktop/commands/logistics/deliveries.hpp"

#include <utility>

#include "application/logistics/deliveries.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::logistics {

namespace {

namespace dl = application::logistics::deliveries;
namespace pl = persistence::logistics;
namespace rl = records::logistics;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;

// For work outside a run: rendering request fields and answering malformed ids.
constexpr FrameSpec kFrame{kDeliveriesTarget, Area::Logistics, {}, false};
// Differs from kFrame only in the last flag. The runs here use this one, since the list filter and
// the location check both read run.scope.
constexpr FrameSpec kScoped{kDeliveriesTarget, Area::Logistics, {}, true};

// Gives the name under which a run reports its use case: a short name such as "list" is combined
// with the module path. The name is a label and does not select the function that is called.
std::string use_case(std::string_view name) {
  return trading::use_case_name("ferrovane_application::use_cases::logistics::deliveries::", name);
}

// Holds the repositories, clock and id source that one run needs, and hands them to the use cases
// as DeliveryServices. Members are initialised in the order of their declaration, whatever the
// order of the constructor's list, so db_, clock_ and ids_ must stay declared above the
// repositories built from them.
class DeliveryWiring {
 public:
  // `write` stays null when there is no write transaction. It goes to call_db and
  // call_transactions alike, so that the executor and the transaction provider are chosen for the
  // same case.
  explicit DeliveryWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(trading::call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        deliveries_(db_, clock_),
        orders_(db_, clock_),
        audit_(db_, clock_, ids_),
        money_(clock_),
        expenses_(clock_),
        categories_(clock_),
        transactions_(trading::call_transactions(run, write)) {}

  // Bundles the members with two checks tied to this run. The location check keeps a reference to
  // `run`, so the services must not be used after the run has ended.
  dl::DeliveryServices services(const FrameRun& run) {
    return dl::DeliveryServices{db_,
                                deliveries_,
                                orders_,
                                audit_,
                                transactions_,
                                money_,
                                expenses_,
                                categories_,
                                permission_check(run, db_),
                                [&run](const Uuid& location) {
                                  // check_branch_access returns a refusal or nothing. Throwing the
                                  // refusal lets a use case call the check anywhere in its steps
                                  // and stop there, without testing a result.
                                  if (auto refused = check_branch_access(run.scope, location))
                                    throw *refused;
                                },
                                clock_,
                                ids_};
  }

 private:
  // Borrowed from the run, not owned: the executor has to outlive this object.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  pl::DeliveryRepository deliveries_;
  persistence::trading::SalesOrderRepository orders_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::finance::TransactionRepository money_;
  persistence::finance::ExpenseRepository expenses_;
  persistence::finance::ExpenseCategoryRepository categories_;
  persistence::db::TransactionProvider transactions_;
};

// Records a whole request as a debug field under `key`, which repeats the name of the command's
// argument: "req" for most forms, "input" for the driver's.
template <class Request>
SpanFields request_fields(std::string_view key, const Request& req) {
  SpanFields fields;
  trading::add_debug(fields, kFrame, key, req);
  return fields;
}

// Fixes the wiring type for the writes that take a whole request. The body is called with the
// services, the run and the change capture; the bodies here leave the capture unnamed because they
// do not touch it themselves.
template <class Body>
Answer in_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return run_wired_write<DeliveryWiring>(spec, command, state, std::move(fields),
                                         std::forward<Body>(body));
}

// Parses an optional id argument into `out`; the INVALID_ID answer otherwise.
std::optional<Answer> parse_optional(const Call& call, const std::optional<std::string>& text,
                                     std::optional<Uuid>& out, const SpanFields& fields) {
  // An empty result means "carry on", both for an absent id and for a well-formed one. With no
  // text, `out` keeps the value it had, which is nullopt for the callers here.
  if (!text) return std::nullopt;
  Uuid parsed;
  // Parsing goes into a local first, so a malformed text never changes `out`.
  if (auto failed = invalid_id(kFrame, call.name, *text, parsed, fields)) return failed;
  out = parsed;
  return std::nullopt;
}

}  // namespace

Answer logistics_get_delivery(Engine&, const Call& call, StatePtr state, std::string id) {
  // Another branch's delivery is refused as the list leaves it out.
  return trading::read_one_document<DeliveryWiring>(
      kScoped, call.name, *state, id,
      [&](const dl::DeliveryServices& s, FrameRun& run, const Uuid& delivery_id) {
        // The text is written inside the use case's lambda, so execute_use_case returns the
        // finished reply; the writes below keep the record and write it afterwards.
        return execute_use_case(run, use_case("get"), [&] {
          return records::write_text(dl::get(s, run.context.tenant_id, delivery_id));
        });
      });
}

Answer logistics_list_deliveries(Engine&, const Call& call, StatePtr state,
                                 std::optional<std::string> sales_order_id,
                                 std::optional<std::string> location_id,
                                 std::optional<std::int64_t> limit,
                                 std::optional<std::int64_t> offset) {
  // An absent id is recorded as an empty text. The empty tenant_id serves the answers given before
  // a run exists, and must stay last because it is popped below.
  SpanFields fields{{"sales_order_id", sales_order_id.value_or("")},
                    {"location_id", location_id.value_or("")},
                    {"tenant_id", ""}};
  pl::DeliveryFilter filter;
  // The order decides which error is seen: with sales_order_id "x" and location_id "y", both
  // malformed, the answer concerns "x" and the location is not parsed.
  if (auto failed = parse_optional(call, sales_order_id, filter.sales_order_id, fields))
    return *failed;
  if (auto failed = parse_optional(call, location_id, filter.from_location_id, fields))
    return *failed;
  // An absent limit stays absent, while an absent offset becomes 0. A call with neither therefore
  // asks for every match from the first.
  filter.limit = limit;
  filter.offset = offset.value_or(0);
  // Three fields become two: the run starts with the two ids and without the empty tenant.
  fields.pop_back();
  return run_wired<DeliveryWiring>(
      kScoped, call.name, *state, std::move(fields),
      [&](const dl::DeliveryServices& s, FrameRun& run) {
        // This has to happen inside the run, where the scope is known, and before the list is
        // read. The result replaces the location the caller asked for, so a branch user's list
        // stays within the branch.
        filter.from_location_id = scoped_location_filter(run.scope, filter.from_location_id);
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(dl::list(s, run.context.tenant_id, filter));
        });
      });
}

Answer logistics_create_delivery(Engine&, const Call& call, StatePtr state,
                                 rl::CreateDeliveryRequest req) {
  // The body borrows `req` by reference, which holds only as long as it runs before this function
  // returns.
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    const auto created = execute_use_case(run, use_case("create"), [&] {
                      return dl::create(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer logistics_update_delivery(Engine&, const Call& call, StatePtr state,
                                 rl::UpdateDeliveryRequest req) {
  // The id is part of the request and is not parsed here, unlike in the commands that take an id
  // of their own; the use case receives the form as it was read.
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    const auto updated = execute_use_case(run, use_case("update"), [&] {
                      return dl::update(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_full(Engine&, const Call& call, StatePtr state,
                                      rl::UpdateDeliveryFullRequest req) {
  // Header and lines change in one use case, hence in one write, instead of by two commands that
  // could succeed separately.
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    const auto updated = execute_use_case(run, use_case("update_full"), [&] {
                      return dl::update_full(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_items(Engine&, const Call& call, StatePtr state,
                                       rl::UpdateDeliveryItemsRequest req) {
  // Has its own form and use case, so changing the lines does not require sending the header
  // again.
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    const auto updated = execute_use_case(run, use_case("update_items"), [&] {
                      return dl::update_items(s, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer logistics_update_delivery_notes(Engine&, const Call& call, StatePtr state, std::string id,
                                       std::string notes) {
  // on_document parses the id and passes it to the body as a Uuid. The notes are a plain text, so
  // an empty one is handed on as it is, not taken as "no change".
  return trading::on_document<DeliveryWiring>(
      kScoped, call.name, *state, id, {{"id", id}, {"notes", notes}},
      [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&, const Uuid& delivery_id) {
        const auto updated = execute_use_case(run, use_case("notes"), [&] {
          return dl::update_notes(s, run.context.tenant_id, run.context.user_id, delivery_id,
                                  notes);
        });
        return records::write_text(updated);
      });
}

Answer logistics_save_delivery_pod(Engine&, const Call& call, StatePtr state,
                                   rl::SaveDeliveryPodInput input) {
  // No fields are handed over here, unlike in the other writes. The id comes out of the form, and
  // the body then takes only the reference and the URL from it.
  return trading::on_document<DeliveryWiring>(
      kScoped, call.name, *state, input.id, {},
      [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&, const Uuid& delivery_id) {
        const auto saved = execute_use_case(run, use_case("pod"), [&] {
          return dl::save_pod(s, run.context.tenant_id, run.context.user_id, run.context.full_name,
                              delivery_id, input.pod_reference, input.pod_url);
        });
        return records::write_text(saved);
      });
}

namespace {

// A command on one delivery by its "id": parsed first, then the write with
// the use case `name` run by `step`.
template <class Step>
Answer on_delivery(const Call& call, const CommandState& state, const std::string& id,
                   SpanFields fields, std::string_view name, Step&& step) {
  // The steps differ only in the function they call and in their label, so parsing the id, the
  // write run and the reply text are kept here once. `name` goes to the reported use case name
  // alone; what is done depends on `step`.
  return trading::on_document<DeliveryWiring>(
      kScoped, call.name, state, id, std::move(fields),
      [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&, const Uuid& delivery_id) {
        const auto changed =
            execute_use_case(run, use_case(name), [&] { return step(s, run, delivery_id); });
        return records::write_text(changed);
      });
}

}  // namespace

Answer logistics_dispatch_delivery(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_delivery(call, *state, id, {{"id", id}}, "dispatch",
                     [](const dl::DeliveryServices& s, FrameRun& run, const Uuid& delivery_id) {
                       // The user's full name goes along with the user id here, as in the other
                       // steps of a delivery's road; the plain edits above pass the id only.
                       return dl::dispatch(s, run.context.tenant_id, run.context.user_id,
                                           run.context.full_name, delivery_id);
                     });
}

Answer logistics_mark_delivery_delivered(Engine&, const Call& call, StatePtr state,
                                         std::string id) {
  // The reported name is "deliver", shorter than the command's own, so a search of the log by use
  // case has to use that word.
  return on_delivery(call, *state, id, {{"id", id}}, "deliver",
                     [](const dl::DeliveryServices& s, FrameRun& run, const Uuid& delivery_id) {
                       return dl::deliver(s, run.context.tenant_id, run.context.user_id,
                                          run.context.full_name, delivery_id);
                     });
}

Answer logistics_cancel_delivery(Engine&, const Call& call, StatePtr state, std::string id,
                                 std::optional<std::string> reason) {
  // The id is recorded as sent, while the reason goes through add_debug because it may be absent.
  // An absent reason also reaches the use case as such and is not refused here.
  SpanFields fields{{"id", id}};
  trading::add_debug(fields, kFrame, "reason", reason);
  return on_delivery(call, *state, id, std::move(fields), "cancel",
                     [&](const dl::DeliveryServices& s, FrameRun& run, const Uuid& delivery_id) {
                       return dl::cancel(s, run.context.tenant_id, run.context.user_id,
                                         run.context.full_name, delivery_id, reason);
                     });
}

Answer logistics_assign_delivery_driver(Engine&, const Call& call, StatePtr state,
                                        rl::AssignDriverInput input) {
  SpanFields fields = request_fields("input", input);
  // The delivery's id is reported before the driver's.
  Uuid delivery_id;
  // A copy, because two sets are needed: answers given before the run carry an empty tenant_id,
  // while the run itself starts from `fields` without it.
  SpanFields refused = fields;
  refused.push_back({"tenant_id", ""});
  // This parse serves the order of errors only. on_delivery parses input.id again and gives its
  // own result to the step; without the check here, a call with two malformed ids would be
  // answered for the driver's.
  if (auto failed = invalid_id(kFrame, call.name, input.id, delivery_id, refused)) return *failed;
  // Stays empty when the input names no driver, and is passed on that way: a missing driver is a
  // valid request, not an error.
  std::optional<Uuid> driver_id;
  if (auto failed = parse_optional(call, input.driver_id, driver_id, refused)) return *failed;
  return on_delivery(call, *state, input.id, std::move(fields), "assign",
                     [&](const dl::DeliveryServices& s, FrameRun& run, const Uuid& id) {
                       // `id` is the delivery as parsed by on_delivery; driver_id comes from the
                       // parse above.
                       return dl::assign_driver(s, run.context.tenant_id, run.context.user_id,
                                                run.context.full_name, id, driver_id);
                     });
}

Answer logistics_create_and_dispatch_delivery(Engine&, const Call& call, StatePtr state,
                                              rl::CreateDeliveryRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    // Creation and dispatch are a single use case in a single write. Calling the
                    // create and dispatch commands in turn would make two writes, and a failed
                    // dispatch would leave the planned delivery behind.
                    const auto created = execute_use_case(run, use_case("save_and_dispatch"), [&] {
                      return dl::create_and_dispatch(s, run.context.tenant_id, run.context.user_id,
                                                     run.context.full_name, req);
                    });
                    return records::write_text(created);
                  });
}

Answer logistics_update_and_dispatch_delivery(Engine&, const Call& call, StatePtr state,
                                              rl::UpdateDeliveryFullRequest req) {
  return in_write(kScoped, call.name, *state, request_fields("req", req),
                  [&](const dl::DeliveryServices& s, FrameRun& run, ChangeCapture&) {
                    // Reported under the same use case name as the creation with dispatch, so only
                    // the command name tells the two apart in the log.
                    const auto updated = execute_use_case(run, use_case("save_and_dispatch"), [&] {
                      return dl::update_and_dispatch(s, run.context.tenant_id, run.context.user_id,
                                                     run.context.full_name, req);
                    });
                    return records::write_text(updated);
                  });
}

}  // namespace ferrovane::desktop::commands::logistics

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::logistics::CreateDeliveryRequest>;
// Eight commands share six forms, since the create and the full update forms each also serve a
// command that dispatches. A form is listed once however many commands take it, because a program
// may hold only one explicit instantiation definition of it.
template struct ArgumentReader<records::logistics::UpdateDeliveryRequest>;
template struct ArgumentReader<records::logistics::UpdateDeliveryFullRequest>;
template struct ArgumentReader<records::logistics::UpdateDeliveryItemsRequest>;
template struct ArgumentReader<records::logistics::SaveDeliveryPodInput>;
// Commands that take only texts and numbers, such as dispatch or cancel, have no form and need no
// line here.
template struct ArgumentReader<records::logistics::AssignDriverInput>;

}  // namespace ferrovane::desktop::commands
