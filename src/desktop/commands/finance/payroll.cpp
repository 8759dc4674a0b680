/*
 * Carries the payroll commands from their arguments to a text reply. Reads go through `in_read`;
 * writes go through `in_write`, or through `write_with` when the use case also needs the staff
 * data. Inside the frame, each body runs its use case under `execute_use_case` and writes the
 * resulting record as text. Writes that name a stored run check that run's branch just before the
 * use case, while create and generate settle the branch on the request's location. A failure
 * before or inside the use case leaves the body by an exception, so the steps after it are
 * skipped.
 */
#include "desktop/commands/finance/payroll.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "application/finance/payroll/generate.hpp"
#include "application/finance/payroll/pay.hpp"
#include "application/finance/payroll/payroll.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/finance/finance_frame.hpp"
#include "desktop/commands/list_reply.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::finance {

namespace {

namespace af = application::finance;
namespace ap = application::finance::payroll;
namespace rf = records::finance;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// Used by the commands that name one run or carry a request. The last member is false here and
// true for the list, whose body reads `run.scope`; the writes below work out the branch themselves
// through `scoped_location`.
constexpr FrameSpec kPayroll{kPayrollTarget, Area::Finance, {}, false};
// The list narrows a branch-bound user to the branch.
constexpr FrameSpec kScopedPayroll{kPayrollTarget, Area::Finance, {}, true};

constexpr std::string_view kUseCases = "ferrovane_application::use_cases::finance::payroll::";

// Gives the full name handed to `execute_use_case`: "list" becomes
// "ferrovane_application::use_cases::finance::payroll::list". Several commands share one module
// name, so the name alone does not tell which command ran.
std::string use_case(std::string_view module) {
  return std::string(kUseCases) + std::string(module);
}

// More than one item's text takes in a run's reply (about 450 bytes with its
// ids, seven amounts, notes and three instants).
constexpr std::size_t kRoomPerItem = 640;

// The reply of a run whose items were written as they were read: the run's
// record (which holds no items) as the records' writer writes it, with the
// items' array put where that writer puts a run's items, after the figures
// (known only once every item is read). No items: the record alone, as the
// writer leaves the empty list out.
std::string run_text(const rf::PayrollRunRecord& header, const std::string& items) {
  // `out` below refers to the writer's own buffer, so the edits made through it are what `take()`
  // returns.
  records::TextWriter w;
  records::write_to<rf::PayrollRunRecord>(w, header);
  // An empty array is the two characters "[]", so any longer text holds at least one item.
  if (items.size() <= 2) return w.take();  // "[]"
  std::string& out = w.buffer();
  constexpr std::string_view kItemsKey = ",\"items\":";
  // The reserved size is exact, since the brace taken off is put back at the end. With {"id":"x"}
  // (10 characters), the key (9) and [{"a":1}] (9), the result {"id":"x","items":[{"a":1}]} has
  // 28.
  out.reserve(out.size() + kItemsKey.size() + items.size());
  // This relies on the record's text ending in its closing brace with at least one field before
  // it, because the key that follows starts with a comma. Trailing white space or an empty record
  // would give broken JSON.
  out.pop_back();  // the record's closing brace
  out.append(kItemsKey);
  out.append(items);
  out.push_back('}');
  return w.take();
}

SpanFields payroll_id_fields(const std::string& id, std::int64_t version) {
  return {{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
}

// A branch-bound user works on the branch's runs only: the stored run's
// branch is checked as the list narrows to it (a run of every branch is not
// the branch's). A run that is not there is left to the use case to answer.
void refuse_other_branch_run(const FrameRun& run, const af::FinanceServices& services,
                             const Uuid& run_id) {
  // Asking with no location gives the user's own branch, or nothing for a user who is not bound to
  // one. A scope that cannot be resolved throws here with the code "INTERNAL", so the change does
  // not go ahead unchecked.
  const auto branch = scoped_location(run, std::nullopt, "INTERNAL");
  if (!branch) return;
  // Stays empty when the stored run has no location, which is a different case from a run that is
  // not found.
  std::optional<Uuid> stored;
  try {
    stored = ap::run_location(services, run.context.tenant_id, run_id);
  } catch (const domain::errors::FinanceError& e) {
    // Only the not-found variant is passed over; the use case called next then meets the missing
    // run and answers for it. Other finance errors are thrown on, because returning here would
    // skip the branch check.
    if (e.variant() == domain::errors::FinanceError::Variant::PayrollRunNotFound) return;
    throw;
  }
  // A run without a location is compared as a default `Uuid`, so it goes through the same check
  // instead of passing as if it had no branch to compare.
  if (auto refused = check_branch_access(branch, stored.value_or(Uuid{}))) throw *refused;
}

// A status move on one run named by id and version: the id parsed first,
// then `move(services, run, id)` in one write.
template <class Move>
Answer status_move(std::string_view command, const CommandState& state, const std::string& id,
                   std::int64_t version, Move&& move) {
  // The fields are made before the id is parsed because a bad id is answered with them too. They
  // are moved into the frame only after that last use.
  SpanFields fields = payroll_id_fields(id, version);
  Uuid run_id;
  // `invalid_id` fills `run_id` on success and gives an answer on failure, so a malformed id
  // returns before a write transaction is opened.
  if (auto failed = invalid_id(kPayroll, command, id, run_id, fields)) return *failed;
  return in_write(kPayroll, command, state, std::move(fields),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // Approve and cancel both run under the name "process".
                    const auto moved = execute_use_case(run, use_case("process"), [&] {
                      // The check must come before `move`. It reads the run through the same
                      // services that the move then uses, and a refusal thrown here means `move`
                      // is not called.
                      refuse_other_branch_run(run, services, run_id);
                      return move(services, run, run_id);
                    });
                    return records::write_text(moved);
                  });
}

// A change of one run named by id and version that reads the staff data:
// the id parsed first, then `change(services, run, id)` in one write.
template <class Change>
Answer staff_change(std::string_view command, const CommandState& state, const std::string& id,
                    std::int64_t version, std::string_view module, Change&& change) {
  // Follows the same steps as `status_move`, but picks `payroll_services` so that `change` also
  // gets the staff sources. The caller names the module, since regenerating and paying run under
  // different names.
  SpanFields fields = payroll_id_fields(id, version);
  Uuid run_id;
  if (auto failed = invalid_id(kPayroll, command, id, run_id, fields)) return *failed;
  return write_with(kPayroll, command, state, std::move(fields),
                    PayrollServicesOf{&Wiring::payroll_services},
                    [&](const PayrollServices& services, FrameRun& run, ChangeCapture&) {
                      const auto changed = execute_use_case(run, use_case(module), [&] {
                        // The branch check needs only the finance half of the bundle.
                        refuse_other_branch_run(run, services.finance, run_id);
                        return change(services, run, run_id);
                      });
                      return records::write_text(changed);
                    });
}

}  // namespace

Answer finance_list_payroll_runs(Engine&, const Call& call, StatePtr state,
                                 std::optional<std::string> location_id,
                                 std::optional<std::string> employee_id) {
  // An id that was not given is put in the span as empty text, so the field is present either way.
  SpanFields fields{{"location_id", location_id.value_or("")},
                    {"employee_id", employee_id.value_or("")},
                    {"tenant_id", ""}};
  // Stays empty when no location was asked for. A location that was given but does not parse ends
  // the command here, rather than turning into a list without that filter.
  std::optional<Uuid> requested;
  if (location_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScopedPayroll, call.name, *location_id, parsed, fields))
      return *failed;
    requested = parsed;
  }
  std::optional<Uuid> employee;
  if (employee_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScopedPayroll, call.name, *employee_id, parsed, fields))
      return *failed;
    employee = parsed;
  }
  return in_read(
      kScopedPayroll, call.name, *state, std::move(fields),
      [&](const af::FinanceServices& services, FrameRun& run) {
        // The user's scope and the requested location are joined into one filter before the use
        // case starts, so `ap::list` gets a location that is already settled.
        const auto location = scoped_location_filter(run.scope, requested);
        return execute_use_case(run, use_case("list"), [&] {
          return records::write_text(ap::list(services, run.context.tenant_id, location, employee));
        });
      });
}

Answer finance_get_payroll_run(Engine&, const Call& call, StatePtr state, std::string id) {
  SpanFields fields{{"id", id}, {"tenant_id", ""}};
  Uuid run_id;
  if (auto failed = invalid_id(kPayroll, call.name, id, run_id, fields)) return *failed;
  return in_read(kPayroll, call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   return execute_use_case(run, use_case("list"), [&] {
                     // `ap::get` hands over the items one by one through the callback and returns
                     // the run's record at the end. The items therefore gather here as text first,
                     // and `run_text` joins the two once the record is known.
                     ListReply items(kRoomPerItem);
                     const auto header = ap::get(services, run.context.tenant_id, run_id,
                                                 [&](const rf::PayrollItemRecord& item) {
                                                   items.add<rf::PayrollItemRecord>(item);
                                                 });
                     return run_text(header, items.take());
                   });
                 });
}

Answer finance_create_payroll_run(Engine&, const Call& call, StatePtr state,
                                  rf::CreatePayrollRunRequest req) {
  // The span fields are made from the request as it came in, before the body below changes its
  // location.
  return in_write(kPayroll, call.name, *state, request_fields(kPayroll, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // The request is held by value so that its location can be replaced here. For
                    // a user bound to branch A, a request with no location is created for A and
                    // one that names B is refused; a user without a branch keeps what was sent.
                    req.location_id = scoped_location(run, req.location_id, "INTERNAL");
                    const auto created = execute_use_case(run, use_case("create"), [&] {
                      return ap::create(services, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer finance_update_payroll_run(Engine&, const Call& call, StatePtr state,
                                  rf::UpdatePayrollRunRequest req) {
  return in_write(kPayroll, call.name, *state, request_fields(kPayroll, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // Settles the location the run is to have after the update. The branch the run
                    // has now is checked separately below.
                    req.location_id = scoped_location(run, req.location_id, "INTERNAL");
                    const auto updated = execute_use_case(run, use_case("update"), [&] {
                      // Both checks are needed. A user bound to A could name A in the request for
                      // a run stored under B: the location check above would let it pass, and only
                      // this one, which looks at the stored run, refuses it.
                      refuse_other_branch_run(run, services, req.id);
                      return ap::update(services, run.context.tenant_id, run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer finance_update_payroll_item(Engine&, const Call& call, StatePtr state,
                                   rf::UpdatePayrollItemRequest req) {
  // The edit raises its run's version too (see the use case): both rows are captured.
  return in_write(kPayroll, call.name, *state, request_fields(kPayroll, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    const auto updated = execute_use_case(run, use_case("update"), [&] {
                      // An item edit is checked through its run, using the run id that the request
                      // carries.
                      refuse_other_branch_run(run, services, req.payroll_run_id);
                      return ap::update_item(services, run.context.tenant_id, run.context.user_id,
                                             req);
                    });
                    return records::write_text(updated);
                  });
}

Answer finance_approve_payroll_run(Engine&, const Call& call, StatePtr state, std::string id,
                                   std::int64_t version) {
  // The version travels twice: into the span fields as text, and through the lambda to
  // `ap::approve` as the number the caller sent. Nothing here compares it with the stored one.
  return status_move(
      call.name, *state, id, version,
      [&](const af::FinanceServices& services, const FrameRun& run, const Uuid& run_id) {
        return ap::approve(services, run.context.tenant_id, run.context.user_id, run_id, version);
      });
}

Answer finance_cancel_payroll_run(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::int64_t version) {
  return status_move(
      call.name, *state, id, version,
      [&](const af::FinanceServices& services, const FrameRun& run, const Uuid& run_id) {
        return ap::cancel(services, run.context.tenant_id, run.context.user_id, run_id, version);
      });
}

Answer finance_generate_payroll_run(Engine&, const Call& call, StatePtr state,
                                    rf::GeneratePayrollRunRequest req) {
  return write_with(kPayroll, call.name, *state, request_fields(kPayroll, req),
                    PayrollServicesOf{&Wiring::payroll_services},
                    [&](const PayrollServices& services, FrameRun& run, ChangeCapture&) {
                      // The request names no stored run, so there is no `refuse_other_branch_run`
                      // here; the branch rule is applied by settling the location before
                      // `ap::generate` reads the request.
                      req.location_id = scoped_location(run, req.location_id, "INTERNAL");
                      const auto generated = execute_use_case(run, use_case("generate"), [&] {
                        return ap::generate(services.finance, services.staff, run.context.tenant_id,
                                            run.context.user_id, req);
                      });
                      return records::write_text(generated);
                    });
}

Answer finance_regenerate_payroll_run(Engine&, const Call& call, StatePtr state, std::string id,
                                      std::int64_t version) {
  // Runs under the name "generate", the same as a first generation. The run is named by id here,
  // so its stored branch is checked in `staff_change` instead of a location being settled.
  return staff_change(
      call.name, *state, id, version, "generate",
      [&](const PayrollServices& services, const FrameRun& run, const Uuid& run_id) {
        return ap::regenerate(services.finance, services.staff, run.context.tenant_id,
                              run.context.user_id, run_id, version);
      });
}

Answer finance_pay_payroll_run(Engine&, const Call& call, StatePtr state, std::string id,
                               std::int64_t version) {
  // Payment runs under "process" like approve and cancel, but goes through `staff_change` because
  // `ap::pay` takes the staff sources as well.
  return staff_change(
      call.name, *state, id, version, "process",
      [&](const PayrollServices& services, const FrameRun& run, const Uuid& run_id) {
        return ap::pay(services.finance, services.staff, run.context.tenant_id, run.context.user_id,
                       run_id, version);
      });
}

Answer finance_delete_payroll_run(Engine&, const Call& call, StatePtr state, std::string id,
                                  std::int64_t version) {
  return in_write(kPayroll, call.name, *state, payroll_id_fields(id, version),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture& changes) {
                    // Here the id is parsed inside the write, so a bad one is thrown as an error
                    // from the body, before a version is read or a row is touched.
                    const auto parsed = Uuid::parse(id);
                    if (!parsed)
                      throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
                    const Uuid run_id = parsed.value();
                    // The key is the text of the parsed id, not the argument as it was typed, and
                    // the same key is used to read the version and to record the deletion.
                    const std::string key = run_id.to_string();
                    // Must be read before `ap::remove`: afterwards the row is gone and its last
                    // version could no longer be looked up.
                    const auto before = changes.version(SyncTable::PayrollRuns, key);
                    execute_use_case(run, use_case("process"), [&] {
                      refuse_other_branch_run(run, services, run_id);
                      ap::remove(services, run.context.tenant_id, run.context.user_id, run_id,
                                 version);
                      // The value is not used; the lambda only has to return something.
                      return 0;
                    });
                    // Recorded only once the removal has succeeded, since an exception from the
                    // branch check or from `ap::remove` leaves the body first.
                    changes.deletion(SyncTable::PayrollRuns, key, before);
                    // The reply is JSON text, so a command with nothing to return answers with the
                    // word null.
                    return std::string("null");
                  });
}

}  // namespace ferrovane::desktop::commands::finance

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::finance::CreatePayrollRunRequest>;
// These explicit instantiations put the readers' code in this translation unit. They must stand in
// the namespace of `ArgumentReader`, and each may be defined only once in the whole program.
template struct ArgumentReader<records::finance::UpdatePayrollRunRequest>;
template struct ArgumentReader<records::finance::UpdatePayrollItemRequest>;
template struct ArgumentReader<records::finance::GeneratePayrollRunRequest>;

}  // namespace ferrovane::desktop::commands
