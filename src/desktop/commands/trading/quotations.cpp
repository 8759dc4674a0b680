/*
 * Carries the quotation commands to application/trading/quotations and writes what they return as
 * the reply. Commands that name a quotation go through a runner that parses the id first; create,
 * the list and the counts have no id and use the plain runners. Sending, accepting, rejecting and
 * cancelling share one path and differ in the move they ask for. Conversion reaches further: the
 * services carry a callback that creates a sales order through the sales-order services, on the
 * same database handle as the quotation.
 */
#include "desktop/commands/trading/quotations.hpp"

#include <utility>

#include "application/trading/quotations.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/trading/sales_order_wiring.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::trading {

namespace {

namespace aq = application::trading::quotations;
namespace rt = records::trading;
using desktop::sync::change_capture::ChangeCapture;
using domain::shared::Uuid;
using domain::trading::QuotationMove;

// One spec serves reads and writes alike, as no body here looks at run.scope.
constexpr FrameSpec kQuotationsFrame{kQuotationsTarget, Area::Trading, {}, false};
// More than a quotation of ten lines takes in the list's reply (about 4.5
// KiB); the room is reserved for the whole list at once and only what is
// written is touched, so the text is not copied as it grows.
constexpr std::size_t kRoomPerQuotation = 8192;

// The last part of the label can differ from the function called, as "convert_so" does from
// aq::convert.
std::string quotations_use_case(std::string_view name) {
  return use_case_name("ferrovane_application::use_cases::trading::quotations::", name);
}

// The quotation repository beside the sales-order wiring (whose services
// create a converted order in the same transaction).
class QuotationsWiring {
 public:
  // The write transaction goes to orders_, and the quotation repository borrows its handle and
  // clock, so both sides of a conversion share them.
  explicit QuotationsWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : orders_(run, write), quotations_(orders_.db(), orders_.clock()) {}

  aq::QuotationServices services(const FrameRun& run) {
    // Made once and used twice: its permission check serves the quotation use cases, and the whole
    // set goes into the callback below.
    auto order_services = orders_.services(run);
    return aq::QuotationServices{
        orders_.db(),
        quotations_,
        orders_.orders(),
        orders_.audit(),
        orders_.transactions(),
        order_services.check,
        orders_.clock(),
        orders_.ids(),
        [order_services, &run](const rt::SalesOrderRequest& request,
                               const std::optional<std::string>& customer_notes) {
          // order_services is captured by value because the local ends when services() returns.
          // `run` is captured by reference, so the FrameRun has to outlive the services. The order
          // is created for the tenant and user of the run that converts the quotation.
          return application::trading::sales_orders::create(order_services, run.context.tenant_id,
                                                            run.context.user_id, request,
                                                            customer_notes, "sales_order:create");
        }};
  }

 private:
  // Has to stay the first member: quotations_ is built from its handle and clock, and members are
  // built in declaration order.
  SalesOrderWiring orders_;
  persistence::trading::QuotationRepository quotations_;
};

// `move` decides what happens to the quotation and `name` labels the run, so they have to be
// passed as a matching pair, such as QuotationMove::Send with "send".
Answer status_command(std::string_view command, const StatePtr& state, const std::string& id,
                      QuotationMove move, std::string_view name) {
  return on_document<QuotationsWiring>(
      kQuotationsFrame, command, *state, id, {{"id", id}},
      [&](const aq::QuotationServices& s, FrameRun& run, ChangeCapture&, const Uuid& quotation_id) {
        const auto moved = execute_use_case(run, quotations_use_case(name), [&] {
          // No status is looked at here; whether the quotation may make this move is left to
          // aq::move.
          return aq::move(s, run.context.tenant_id, run.context.user_id, quotation_id, move);
        });
        return records::write_text(moved);
      });
}

}  // namespace

Answer trading_create_quotation(Engine&, const Call& call, StatePtr state,
                                rt::QuotationRequest req) {
  SpanFields fields;
  add_debug(fields, kQuotationsFrame, "req", req);
  // There is no id to parse yet, so this write goes through run_wired_write and not on_document.
  return run_wired_write<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, std::move(fields),
      [&](const aq::QuotationServices& s, FrameRun& run, ChangeCapture&) {
        const auto created = execute_use_case(run, quotations_use_case("create"), [&] {
          return aq::create(s, run.context.tenant_id, run.context.user_id, req);
        });
        return records::write_text(created);
      });
}

Answer trading_update_quotation(Engine&, const Call& call, StatePtr state, std::string id,
                                rt::UpdateQuotationRequest req) {
  // The id is noted as sent, before it is parsed, so a malformed one is still in the fields.
  SpanFields fields{{"id", id}};
  add_debug(fields, kQuotationsFrame, "req", req);
  return on_document<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, id, std::move(fields),
      [&](const aq::QuotationServices& s, FrameRun& run, ChangeCapture&, const Uuid& quotation_id) {
        const auto updated = execute_use_case(run, quotations_use_case("update"), [&] {
          return aq::update(s, run.context.tenant_id, run.context.user_id, quotation_id, req);
        });
        return records::write_text(updated);
      });
}

Answer trading_send_quotation(Engine&, const Call& call, StatePtr state, std::string id) {
  return status_command(call.name, state, id, QuotationMove::Send, "send");
}

Answer trading_accept_quotation(Engine&, const Call& call, StatePtr state, std::string id) {
  return status_command(call.name, state, id, QuotationMove::Accept, "accept");
}

Answer trading_reject_quotation(Engine&, const Call& call, StatePtr state, std::string id) {
  return status_command(call.name, state, id, QuotationMove::Reject, "reject");
}

Answer trading_cancel_quotation(Engine&, const Call& call, StatePtr state, std::string id) {
  return status_command(call.name, state, id, QuotationMove::Cancel, "cancel");
}

Answer trading_convert_quotation_to_so(Engine&, const Call& call, StatePtr state, std::string id) {
  return on_document<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, id, {{"id", id}},
      [&](const aq::QuotationServices& s, FrameRun& run, ChangeCapture&, const Uuid& quotation_id) {
        // Conversion does not go through status_command, because its result is not a single
        // record: the quotation is one member of it.
        const auto converted = execute_use_case(run, quotations_use_case("convert_so"), [&] {
          return aq::convert(s, run.context.tenant_id, run.context.user_id, quotation_id);
        });
        // The reply is the quotation alone; the new sales order does not travel in it as a record
        // of its own.
        return records::write_text(converted.quotation);
      });
}

Answer trading_get_quotation(Engine&, const Call& call, StatePtr state, std::string id) {
  // The body of a read gets no ChangeCapture, as there is no change to record.
  return read_one_document<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, id,
      [&](const aq::QuotationServices& s, FrameRun& run, const Uuid& quotation_id) {
        return execute_use_case(run, quotations_use_case("get"), [&] {
          return records::write_text(aq::get(s, run.context.tenant_id, quotation_id));
        });
      });
}

Answer trading_list_quotations(Engine&, const Call& call, StatePtr state,
                               rt::QuotationFilter filter) {
  SpanFields fields;
  add_debug(fields, kQuotationsFrame, "filter", filter);
  return run_wired<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, std::move(fields),
      [&](const aq::QuotationServices& s, FrameRun& run) {
        return execute_use_case(run, quotations_use_case("list"), [&] {
          // Written as the rows are stepped, and sent in pieces where the channel takes them.
          ListReply reply(kRoomPerQuotation, &call.reply);
          // The filter is passed on unchanged, with no branch put in its place. Fifty quotations
          // ask for 50 * 8192 = 409600 bytes of room.
          aq::list(
              s, run.context.tenant_id, filter,
              [&](std::size_t count) { reply.expect(count, kRoomPerQuotation); },
              [&](const rt::QuotationRecord& r) { reply.add<rt::QuotationRecord>(r); });
          // Has to follow aq::list, whose callback adds the records; taken earlier, the reply
          // would lack them.
          return reply.take();
        });
      });
}

Answer trading_quotation_status_counts(Engine&, const Call& call, StatePtr state,
                                       rt::QuotationFilter filter) {
  SpanFields fields;
  // The whole filter is noted, though the count below is given a single field of it.
  add_debug(fields, kQuotationsFrame, "filter", filter);
  return run_wired<QuotationsWiring>(
      kQuotationsFrame, call.name, *state, std::move(fields),
      [&](const aq::QuotationServices& s, FrameRun& run) {
        return execute_use_case(run, quotations_use_case("status_counts"), [&] {
          // With expiring_on passed alone, the counts stay the same however the list itself is
          // narrowed.
          return records::write_text(
              aq::status_counts(s, run.context.tenant_id, filter.expiring_on));
        });
      });
}

}  // namespace ferrovane::desktop::commands::trading

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::trading::QuotationRequest>;
// These instantiations belong to this source file alone; repeating one in another would break the
// one-definition rule.
template struct ArgumentReader<records::trading::UpdateQuotationRequest>;
template struct ArgumentReader<records::trading::QuotationFilter>;

}  // namespace ferrovane::desktop::commands
