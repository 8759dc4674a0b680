/*
 * Carries the transaction commands from their arguments to a text reply, all under one frame spec.
 * Small local wrappers bind that spec to the shared read and write frames, so a command passes
 * only its name, state, span fields and body. Reads parse their ids before the frame is entered
 * and answer a malformed one at once. Writes run inside one write transaction, where create and
 * update first settle the request's location by the user's branch. The list is the one reply built
 * row by row; the others are written from a single result, or are a plain null for a delete.
 */
#include "desktop/commands/finance/transactions.hpp"

#include <memory>
#include <utility>

#include "application/finance/transactions/transactions.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/finance/finance_frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::finance {

namespace {

namespace af = application::finance;
namespace rf = records::finance;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// Shared by every command here, so the early failures answered outside a frame carry the same
// target as those inside one.
constexpr FrameSpec kFrame{kTransactionsTarget, Area::Finance, {}, false};
// More than a transaction with a few allocations takes in the list's reply;
// the room is reserved for the whole list at once and only what is written
// is touched, so the text is not copied as it grows.
constexpr std::size_t kRoomPerTransaction = 2048;

constexpr std::string_view kTransactionsUseCases =
    "ferrovane_application::use_cases::finance::transactions::";

// Gives the full name handed to `execute_use_case`: "create" becomes
// "ferrovane_application::use_cases::finance::transactions::create".
std::string transactions_use_case(std::string_view name) {
  return std::string(kTransactionsUseCases) + std::string(name);
}

// Binds `kFrame` to the shared frame of the same name. The two overloads differ in their number of
// arguments, four here and five there, and the `finance::` in the call names the shared one
// directly.
template <class Body>
Answer in_read(std::string_view command, const CommandState& state, SpanFields fields,
               Body&& body) {
  return finance::in_read(kFrame, command, state, std::move(fields), std::forward<Body>(body));
}
// The write counterpart of the wrapper above. The body gets the change capture as its third
// argument, though only the delete uses it.
template <class Body>
Answer in_write(std::string_view command, const CommandState& state, SpanFields fields,
                Body&& body) {
  return finance::in_write(kFrame, command, state, std::move(fields), std::forward<Body>(body));
}

// Takes one argument where the shared function takes two, which is what tells the overloads apart.
template <class Value>
SpanFields request_fields(const Value& req) {
  return finance::request_fields(kFrame, req);
}

// The location a list or a summary is narrowed to (for a user bound to a
// branch, set to it by the branch wall), parsed into `location`; the
// INVALID_ID answer when it is not an id.
std::optional<Answer> location_filter(std::string_view command,
                                      const std::optional<std::string>& location_id,
                                      std::optional<Uuid>& location, const SpanFields& fields) {
  // An empty result means "carry on", not "no location". The caller tells the cases apart by
  // `location`, which stays empty when no filter was asked for.
  if (!location_id) return std::nullopt;
  Uuid id;
  if (auto failed = invalid_id(kFrame, command, *location_id, id, fields)) return failed;
  // Set only after the id has parsed, so a failed parse does not leave a half-made filter behind.
  location = id;
  return std::nullopt;
}

}  // namespace

Answer finance_create_transaction(Engine&, const Call& call, StatePtr state,
                                  rf::CreateTransactionRequest req) {
  // The span fields are made from the request before the body settles its location, so they show
  // what the caller sent.
  return in_write(call.name, *state, request_fields(req),
                  [&](const af::FinanceServices& services, FrameRun& run,
                      desktop::sync::change_capture::ChangeCapture&) {
                    // For a user bound to branch A, a request without a location is created for A
                    // and one that names B is refused. A scope that cannot be resolved is reported
                    // as "FORBIDDEN" here, where the payroll commands use "INTERNAL".
                    req.location_id = scoped_location(run, req.location_id, "FORBIDDEN");
                    const auto created =
                        execute_use_case(run, transactions_use_case("create"), [&] {
                          return af::transactions::create(services, run.context.tenant_id,
                                                          run.context.user_id, req);
                        });
                    return records::write_text(created);
                  });
}

Answer finance_update_transaction(Engine&, const Call& call, StatePtr state,
                                  rf::UpdateTransactionRequest req) {
  return in_write(call.name, *state, request_fields(req),
                  [&](const af::FinanceServices& services, FrameRun& run,
                      desktop::sync::change_capture::ChangeCapture&) {
                    // The same rule as for create, so an update that leaves the location out takes
                    // the branch of a branch-bound user; for other users it stays empty.
                    req.location_id = scoped_location(run, req.location_id, "FORBIDDEN");
                    const auto updated =
                        execute_use_case(run, transactions_use_case("update"), [&] {
                          return af::transactions::update(services, run.context.tenant_id,
                                                          run.context.user_id, req);
                        });
                    return records::write_text(updated);
                  });
}

Answer finance_allocate_transaction(Engine&, const Call& call, StatePtr state,
                                    rf::ReallocateTransactionRequest req) {
  return in_write(call.name, *state, request_fields(req),
                  [&](const af::FinanceServices& services, FrameRun& run,
                      desktop::sync::change_capture::ChangeCapture&) {
                    // The command is called allocate, but its use case runs under the name
                    // "reallocate".
                    const auto updated =
                        execute_use_case(run, transactions_use_case("reallocate"), [&] {
                          return af::transactions::reallocate(services, run.context.tenant_id,
                                                              run.context.user_id, req);
                        });
                    return records::write_text(updated);
                  });
}

Answer finance_delete_transaction(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::int64_t version) {
  // The id goes into the span as it was typed, since it is parsed only inside the write.
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
  return in_write(call.name, *state, std::move(fields),
                  [&](const af::FinanceServices& services, FrameRun& run,
                      desktop::sync::change_capture::ChangeCapture& changes) {
                    // A malformed id is thrown from the body before the version is read or the use
                    // case starts, so no row has been changed by then.
                    const auto parsed = Uuid::parse(id);
                    if (!parsed)
                      throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
                    // The parsed id's own text is the key, not the typed argument, so the version
                    // lookup and the deletion record name the same row.
                    const std::string key = parsed.value().to_string();
                    // Has to come before the removal, because the version is looked up by the
                    // row's key and the row will no longer be there afterwards.
                    const auto before = changes.version(SyncTable::Transactions, key);
                    // Shares the name "delete_reverse" with the reverse command below.
                    execute_use_case(run, transactions_use_case("delete_reverse"), [&] {
                      af::transactions::remove(services, run.context.tenant_id, run.context.user_id,
                                               parsed.value(), version);
                      // The value is not used; the lambda only has to return something.
                      return 0;
                    });
                    // Reached only if the removal did not throw. When no earlier version was
                    // found, the deletion is recorded with version 0.
                    changes.deletion(SyncTable::Transactions, key, before.value_or(0));
                    return std::string("null");
                  });
}

Answer finance_reverse_transaction(Engine&, const Call& call, StatePtr state,
                                   rf::ReverseTransactionRequest req) {
  // Unlike the delete, a reversal records no deletion here and answers with the record that the
  // use case returns.
  return in_write(call.name, *state, request_fields(req),
                  [&](const af::FinanceServices& services, FrameRun& run,
                      desktop::sync::change_capture::ChangeCapture&) {
                    const auto reversed =
                        execute_use_case(run, transactions_use_case("delete_reverse"), [&] {
                          return af::transactions::reverse(services, run.context.tenant_id,
                                                           run.context.user_id, req);
                        });
                    return records::write_text(reversed);
                  });
}

Answer finance_get_transaction(Engine&, const Call& call, StatePtr state, std::string id) {
  SpanFields fields{{"id", id}};
  Uuid transaction_id;
  // A malformed id is answered here, with the fields made above, so the read frame is not entered
  // for it.
  if (auto failed = invalid_id(kFrame, call.name, id, transaction_id, fields)) return *failed;
  return in_read(call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   // The three reads, get, list and summary, all run under the name "list_get".
                   return execute_use_case(run, transactions_use_case("list_get"), [&] {
                     return records::write_text(
                         af::transactions::get(services, run.context.tenant_id, transaction_id));
                   });
                 });
}

Answer finance_list_transactions(Engine&, const Call& call, StatePtr state,
                                 std::optional<domain::shared::PartyType> party_type,
                                 std::optional<std::string> party_id,
                                 std::optional<std::string> location_id,
                                 std::optional<domain::finance::TxType> tx_type,
                                 std::optional<std::uint32_t> limit,
                                 std::optional<std::uint32_t> offset) {
  // The party and location fields are present even when nothing was given, with empty text. The
  // three fields that follow are added only when they have a value.
  SpanFields fields{{"party_type", party_type ? std::string(domain::shared::to_text(*party_type))
                                              : std::string()},
                    {"party_id", party_id.value_or("")},
                    {"location_id", location_id.value_or("")}};
  if (tx_type) fields.push_back({"tx_type", std::string(domain::finance::text_of(*tx_type))});
  if (limit) fields.push_back({"limit", std::to_string(*limit)});
  if (offset) fields.push_back({"offset", std::to_string(*offset)});
  // An offset counts only together with a limit. Limit 20 with offset 40 gives the window {20,
  // 40}, limit 20 alone gives {20, 0}, and offset 40 alone gives no limit and offset 0, although
  // the span still shows 40.
  const records::ListWindow window{limit, limit ? offset.value_or(0) : 0};
  std::optional<std::pair<domain::shared::PartyType, Uuid>> party;
  // True when exactly one of the two is given: a type without an id or an id without a type. Both
  // or neither pass.
  if (party_type.has_value() != party_id.has_value()) {
    const error::CommandError failure{"VALIDATION_ERROR",
                                      "partyType and partyId must be supplied together"};
    // The read frame has not been entered yet, so the span is opened by hand. It must be alive
    // when the failure event is written on the next line, and it closes when the function returns.
    platform::logging::SpanScope span(platform::logging::Level::info, kFrame.target,
                                      std::string(call.name), fields);
    detail::write_failure_event(kFrame, call.name, failure);
    return Answer::failure(failure);
  }
  // Past the check above, an id implies a type, so `*party_type` below can be read without another
  // test. Moving this block ahead of that check would break that.
  if (party_id) {
    Uuid id;
    if (auto failed = invalid_id(kFrame, call.name, *party_id, id, fields)) return *failed;
    party = std::make_pair(*party_type, id);
  }
  std::optional<Uuid> location;
  // The last use of `fields` before they are moved into the frame, so the parsing of ids has to
  // stay above it.
  if (auto failed = location_filter(call.name, location_id, location, fields)) return *failed;
  return in_read(call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   return execute_use_case(run, transactions_use_case("list_get"), [&] {
                     // Each transaction is written to the reply as it is stepped, and the
                     // text goes out in pieces where the channel takes them.
                     ListReply reply(kRoomPerTransaction, &call.reply);
                     // Takes two callbacks: one passes the number of transactions on to the reply
                     // so that it can make room, the other writes one record. No list of records
                     // is built up here between the use case and the reply.
                     af::transactions::list_window(
                         services, run.context.tenant_id, party, location, tx_type, window,
                         [&](std::size_t count) { reply.expect(count, kRoomPerTransaction); },
                         [&](const rf::FinanceTransactionRecord& r) {
                           reply.add<rf::FinanceTransactionRecord>(r);
                         });
                     // Called only after `list_window` has returned, when the rows have all been
                     // added. An exception on the way leaves the lambda before this line.
                     return reply.take();
                   });
                 });
}

Answer finance_get_transaction_summary(Engine&, const Call& call, StatePtr state,
                                       std::optional<std::string> location_id) {
  // The summary's span holds the location alone, as empty text when none was given.
  SpanFields fields{{"location_id", location_id.value_or("")}};
  std::optional<Uuid> location;
  // Without a location the filter stays empty and the summary is asked for with no narrowing; a
  // malformed one is answered before the read starts.
  if (auto failed = location_filter(call.name, location_id, location, fields)) return *failed;
  return in_read(call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   return execute_use_case(run, transactions_use_case("list_get"), [&] {
                     return records::write_text(
                         af::transactions::summary(services, run.context.tenant_id, location));
                   });
                 });
}

}  // namespace ferrovane::desktop::commands::finance

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::finance::CreateTransactionRequest>;
// Explicit instantiations, which put the readers' code in this translation unit. They have to
// stand in the namespace of `ArgumentReader`, which is why the finance namespace is closed first.
template struct ArgumentReader<records::finance::UpdateTransactionRequest>;
template struct ArgumentReader<records::finance::ReallocateTransactionRequest>;
template struct ArgumentReader<records::finance::ReverseTransactionRequest>;
// The list command takes these two enums directly as arguments, not inside a request record, so
// they need readers of their own.
template struct ArgumentReader<domain::shared::PartyType>;
template struct ArgumentReader<domain::finance::TxType>;

}  // namespace ferrovane::desktop::commands
