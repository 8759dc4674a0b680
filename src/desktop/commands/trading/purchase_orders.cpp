/*
 * Carries the purchase-order commands from the call to application/trading/purchase_orders and
 * back as text. A command notes its arguments in span fields and hands a body to a runner, which
 * supplies the services of PurchaseOrdersWiring and the FrameRun with the tenant, the user and the
 * branch scope. The body runs its use case under a label through execute_use_case, and what comes
 * back is written as the reply. Bodies capture the command's arguments by reference, so a runner
 * has to finish with them before the command returns.
 */
#include "desktop/commands/trading/purchase_orders.hpp"

#include <utility>

#include "application/trading/purchase_orders.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

namespace {

namespace ap = application::trading::purchase_orders;
namespace rt = records::trading;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;

// For the commands that take an order's id and no location; their bodies do not read run.scope.
// The scoped commands still pass this spec to add_debug.
constexpr FrameSpec kPurchaseOrdersFrame{kPurchaseOrdersTarget, Area::Trading, {}, false};
// Differs in the last flag alone. The lists, the figures, create and update run under it, and
// theirs are the bodies that read run.scope, so a body that starts to use the scope belongs under
// this spec too.
constexpr FrameSpec kPurchaseOrdersScoped{kPurchaseOrdersTarget, Area::Trading, {}, true};
// More than an order of a few lines takes in the list's reply (about 1.5 KiB
// with two); the room is reserved for the whole list at once and only what is
// written is touched, so the text is not copied as it grows.
constexpr std::size_t kRoomPerPurchaseOrder = 4096;

// Builds the label execute_use_case is given, from a fixed prefix and a last part such as
// "receive". The prefix is text, not the C++ namespace behind `ap`.
std::string purchase_orders_use_case(std::string_view name) {
  return use_case_name("ferrovane_application::use_cases::trading::purchase_orders::", name);
}

// The repositories and services of one call, over the shared handle or the
// command's write transaction.
class PurchaseOrdersWiring {
 public:
  // Both repositories and the services share the one executor db_, so when a write transaction is
  // given they work inside it together; the transaction provider is chosen from the same two
  // arguments.
  explicit PurchaseOrdersWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        orders_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(call_transactions(run, write)) {}

  // Filled by position, so the order of the values has to follow the fields of
  // PurchaseOrderServices. The permission check is tied to this run, which makes the services good
  // for one call.
  ap::PurchaseOrderServices services(const FrameRun& run) {
    return ap::PurchaseOrderServices{
        db_, orders_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
  // Declaration order is initialisation order: db_, clock_ and ids_ stand before the repositories
  // built from them. clock_ has no entry in the constructor's list and is ready in time because of
  // its place here.
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::trading::PurchaseOrderRepository orders_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// A change that may restamp the order's receipts (price adjustment, line
// correction).
template <class Request, class Change>
Answer change_with_receipts(std::string_view command, const CommandState& state,
                            const std::string& id, const Request& req, std::string_view name,
                            Change&& change) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kPurchaseOrdersFrame, "req", req);
  // The runner takes the id as sent and gives the body the parsed one, so a malformed id ends the
  // command before `change` is called.
  return on_document<PurchaseOrdersWiring>(
      kPurchaseOrdersFrame, command, state, id, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        // `name` labels the run and `change` does the work. The caller has to keep the two
        // matched, as "adjust_prices" is with ap::adjust_prices.
        const auto changed = execute_use_case(run, purchase_orders_use_case(name),
                                              [&] { return change(s, run, order_id); });
        return records::write_text(changed);
      });
}

}  // namespace

Answer trading_list_purchase_orders(Engine&, const Call& call, StatePtr state,
                                    rt::PurchaseOrderFilter filter) {
  SpanFields fields;
  // Done before the body replaces the location, so the fields are made from the filter as the
  // caller sent it.
  add_debug(fields, kPurchaseOrdersFrame, "filter", filter);
  return run_wired<PurchaseOrdersWiring>(
      kPurchaseOrdersScoped, call.name, *state, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run) {
        // Must come before ap::list, which is given this same filter object. A user bound to
        // branch A who asks for branch B gets the orders of A.
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, purchase_orders_use_case("list"), [&] {
          // Written as the rows are stepped, and sent in pieces where the channel takes them.
          ListReply reply(kRoomPerPurchaseOrder, &call.reply);
          // One callback takes the row count, to reserve the room, and the other takes one record
          // at a time. For 200 orders the room comes to 200 * 4096 = 819200 bytes.
          ap::list(
              s, run.context.tenant_id, filter,
              [&](std::size_t count) { reply.expect(count, kRoomPerPurchaseOrder); },
              [&](const rt::PurchaseOrderRecord& r) { reply.add<rt::PurchaseOrderRecord>(r); });
          // Taken once ap::list has returned, because the callbacks write into this local reply
          // until then.
          return reply.take();
        });
      });
}

Answer trading_purchase_order_figures(Engine&, const Call& call, StatePtr state,
                                      rt::PurchaseOrderFilter filter) {
  SpanFields fields;
  add_debug(fields, kPurchaseOrdersFrame, "filter", filter);
  return run_wired<PurchaseOrdersWiring>(
      kPurchaseOrdersScoped, call.name, *state, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run) {
        // The same narrowing as in the list; without it the figures would cover other branches
        // than the rows they belong to.
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, purchase_orders_use_case("figures"), [&] {
          return records::write_text(ap::figures(s, run.context.tenant_id, filter));
        });
      });
}

Answer trading_list_supplier_line_items(Engine&, const Call& call, StatePtr state,
                                        rt::PartyLineItemFilter filter) {
  SpanFields fields;
  add_debug(fields, kPurchaseOrdersFrame, "filter", filter);
  return run_wired<PurchaseOrdersWiring>(
      kPurchaseOrdersScoped, call.name, *state, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run) {
        // This filter has a location of its own, narrowed in the same way. A new listing that left
        // the step out would ignore the user's branch.
        filter.location_id = scoped_location_filter(run.scope, filter.location_id);
        return execute_use_case(run, purchase_orders_use_case("list_party_items"), [&] {
          // The function is named for a party in general; calling it in the purchase-order
          // namespace is what makes the party a supplier.
          return records::write_text(ap::list_party_items(s, run.context.tenant_id, filter));
        });
      });
}

Answer trading_get_purchase_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return read_one_document<PurchaseOrdersWiring>(
      kPurchaseOrdersFrame, call.name, *state, id,
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, const Uuid& order_id) {
        return execute_use_case(run, purchase_orders_use_case("get"), [&] {
          // A read writes its text inside the use-case run. The writes return the record from the
          // run first and turn it into text afterwards.
          return records::write_text(ap::get(s, run.context.tenant_id, order_id));
        });
      });
}

Answer trading_create_purchase_order(Engine&, const Call& call, StatePtr state,
                                     rt::CreatePurchaseOrderRequest req) {
  SpanFields fields;
  add_debug(fields, kPurchaseOrdersFrame, "req", req);
  return run_wired_write<PurchaseOrdersWiring>(
      kPurchaseOrdersScoped, call.name, *state, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&) {
        // Thrown ahead of ap::create, so a refused request reaches no use case. The lists replace
        // a foreign location, but a write refuses it, since replacing it would file the order
        // somewhere other than asked.
        if (auto refused = check_branch_access(run.scope, req.location_id)) throw *refused;
        const auto created = execute_use_case(run, purchase_orders_use_case("create"), [&] {
          // The tenant and the user come from the run's context, not from the request.
          return ap::create(s, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer trading_update_purchase_order(Engine&, const Call& call, StatePtr state, std::string id,
                                     rt::UpdatePurchaseOrderRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kPurchaseOrdersFrame, "req", req);
  return run_wired_write<PurchaseOrdersWiring>(
      kPurchaseOrdersScoped, call.name, *state, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&) {
        // The location sits one level down here, in the order part of the request.
        if (auto refused = check_branch_access(run.scope, req.order.location_id)) throw *refused;
        // This body parses the id itself, as it goes through run_wired_write and not on_document.
        // When the location is refused and the id is malformed too, the location is what gets
        // reported.
        const Uuid order_id = parse_document_id(id);
        const auto updated = execute_use_case(run, purchase_orders_use_case("update"), [&] {
          return ap::update(s, run.context.tenant_id, run.context.user_id, order_id, req);
        });
        return records::write_text(updated);
      });
}

Answer trading_confirm_purchase_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<PurchaseOrdersWiring>(
      kPurchaseOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        const auto confirmed = execute_use_case(run, purchase_orders_use_case("confirm"), [&] {
          // A confirmation brings no request, so the use case has the tenant, the user and the
          // order's id to work from.
          return ap::confirm(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        return records::write_text(confirmed);
      });
}

Answer trading_receive_purchase_order(Engine&, const Call& call, StatePtr state, std::string id,
                                      rt::ReceivePurchaseOrderRequest req) {
  SpanFields fields{{"id", id}};
  add_debug(fields, kPurchaseOrdersFrame, "req", req);
  return on_document<PurchaseOrdersWiring>(
      kPurchaseOrdersFrame, call.name, *state, id, std::move(fields),
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        const auto receipt = execute_use_case(run, purchase_orders_use_case("receive"), [&] {
          return ap::receive(s, run.context.tenant_id, run.context.user_id, order_id, req);
        });
        // The use case returns more than the order, and the order member alone becomes the reply.
        return records::write_text(receipt.order);
      });
}

Answer trading_adjust_purchase_order_prices(Engine&, const Call& call, StatePtr state,
                                            std::string id,
                                            rt::AdjustPurchaseOrderPricesRequest req) {
  // The helper calls this lambda with the services, the run and the parsed id, in that order.
  // `req` serves twice: the helper notes it in the span fields, and the lambda hands it to the use
  // case.
  return change_with_receipts(
      call.name, *state, id, req, "adjust_prices",
      [&](const ap::PurchaseOrderServices& s, const FrameRun& run, const Uuid& order_id) {
        return ap::adjust_prices(s, run.context.tenant_id, run.context.user_id, order_id, req);
      });
}

Answer trading_correct_purchase_order_line(Engine&, const Call& call, StatePtr state,
                                           std::string id, rt::CorrectSalesOrderLineRequest req) {
  // The request type is shared with sales orders. What makes this a purchase-order correction is
  // the use case called and the id it is given.
  return change_with_receipts(
      call.name, *state, id, req, "correct",
      [&](const ap::PurchaseOrderServices& s, const FrameRun& run, const Uuid& order_id) {
        return ap::correct(s, run.context.tenant_id, run.context.user_id, order_id, req);
      });
}

Answer trading_cancel_purchase_order(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<PurchaseOrdersWiring>(
      kPurchaseOrdersFrame, call.name, *state, id, {{"id", id}},
      [&](const ap::PurchaseOrderServices& s, FrameRun& run, ChangeCapture&, const Uuid& order_id) {
        // The cancelled order comes back as a record, so the caller can show it without a second
        // read.
        const auto cancelled = execute_use_case(run, purchase_orders_use_case("cancel"), [&] {
          return ap::cancel(s, run.context.tenant_id, run.context.user_id, order_id);
        });
        return records::write_text(cancelled);
      });
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::PurchaseOrderFilter>;
template struct ArgumentReader<records::trading::CreatePurchaseOrderRequest>;
// An explicit instantiation may appear once in the whole program, so a form listed here must not
// be instantiated in another source file as well.
template struct ArgumentReader<records::trading::UpdatePurchaseOrderRequest>;
template struct ArgumentReader<records::trading::ReceivePurchaseOrderRequest>;
template struct ArgumentReader<records::trading::AdjustPurchaseOrderPricesRequest>;

}  // namespace ferrovane::desktop::commands
