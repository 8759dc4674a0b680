/*
 * Runs each expense and expense category command inside a read or write frame, which gets a spec,
 * the command's name, the state and the fields to log, and calls back with the services and the
 * run. In the callback the use case goes through execute_use_case under a module path, with the
 * tenant taken from run.context, and the answer is returned as text. Status moves and
 * location-filtered reads share a helper each, and both parse their id before the frame is
 * entered. The two deletes parse inside the write and also tell the change capture which row went.
 */
#include "desktop/commands/finance/expenses.hpp"

#include <utility>

#include "application/finance/expenses/expenses.hpp"
#include "desktop/commands/argument_reader.hpp"
#include "desktop/commands/finance/finance_frame.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::finance {

namespace {

namespace af = application::finance;
namespace rf = records::finance;
using desktop::sync::change_capture::ChangeCapture;
using desktop::sync::change_capture::SyncTable;
using domain::shared::Uuid;

// Differs from kScopedExpenses only in the last flag. Create and update use this spec and still
// apply the user's branch, by calling scoped_location inside the write.
constexpr FrameSpec kExpenses{kExpensesTarget, Area::Finance, {}, false};
// The list and the summary narrow a branch-bound user to the branch.
constexpr FrameSpec kScopedExpenses{kExpensesTarget, Area::Finance, {}, true};
constexpr FrameSpec kCategories{kExpenseCategoriesTarget, Area::Finance, {}, false};

// The trailing "::" matters, since expense_use_case appends a module name directly to it. The
// category path below is complete and is passed as it stands.
constexpr std::string_view kExpenseUseCases =
    "ferrovane_application::use_cases::finance::expenses::";
constexpr std::string_view kCategoryUseCases =
    "ferrovane_application::use_cases::finance::expense_categories";

// expense_use_case("update") gives the prefix followed by "update". The module is not always the
// command's own verb: approve, pay, cancel and delete run under "update", and get and summary run
// under "list".
std::string expense_use_case(std::string_view module) {
  return std::string(kExpenseUseCases) + std::string(module);
}

SpanFields id_fields(const std::string& id, std::int64_t version) {
  return {{"id", id}, {"version", std::to_string(version)}, {"tenant_id", ""}};
}

// Throws where invalid_id hands back an answer, because it is called inside a write callback,
// whose return value is the result text. The id goes into the message as it was sent: "abc" gives
// "Invalid identifier: abc".
Uuid parsed_or_invalid(const std::string& id) {
  const auto parsed = Uuid::parse(id);
  if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
  return parsed.value();
}

// A status move on one expense named by id and version: the id parsed first,
// then `move(services, run, id) -> ExpenseRecord` in one write.
template <class Move>
Answer expense_status_move(std::string_view command, const CommandState& state,
                           const std::string& id, std::int64_t version, Move&& move) {
  // Built before the id is checked because invalid_id takes the fields as well; they are moved
  // into the frame only once the check has passed, so the two steps cannot be swapped.
  SpanFields fields = id_fields(id, version);
  Uuid expense_id;
  if (auto failed = invalid_id(kExpenses, command, id, expense_id, fields)) return *failed;
  return in_write(kExpenses, command, state, std::move(fields),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // `move` is given no version, so each caller's lambda captures its own. The
                    // record it returns is turned into text after the use case step has ended.
                    const auto moved = execute_use_case(run, expense_use_case("update"), [&] {
                      return move(services, run, expense_id);
                    });
                    return records::write_text(moved);
                  });
}

// The list's and the summary's location: the user's branch, else the one asked for.
template <class Body>
Answer scoped_read(std::string_view command, const CommandState& state,
                   const std::optional<std::string>& location_id, Body&& body) {
  SpanFields fields{{"location_id", location_id.value_or("")}, {"tenant_id", ""}};
  std::optional<Uuid> requested;
  // Without an id, `requested` stays empty and nothing is parsed. An id that does not parse ends
  // the command here, before in_read is called.
  if (location_id) {
    Uuid parsed;
    if (auto failed = invalid_id(kScopedExpenses, command, *location_id, parsed, fields))
      return *failed;
    requested = parsed;
  }
  return in_read(kScopedExpenses, command, state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   // The user's scope is at hand only inside the frame, so the filter is settled
                   // here. `body` gets this result and not `requested`, which is merely what the
                   // caller asked for.
                   const auto location = scoped_location_filter(run.scope, requested);
                   return execute_use_case(run, expense_use_case("list"),
                                           [&] { return body(services, run, location); });
                 });
}

}  // namespace

Answer finance_create_expense(Engine&, const Call& call, StatePtr state,
                              rf::CreateExpenseRequest req) {
  // request_fields runs before the callback replaces the location, so the logged fields describe
  // the request as it was sent.
  return in_write(kExpenses, call.name, *state, request_fields(kExpenses, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // Has to come before the use case, which is handed the whole request. `req` is
                    // this function's own copy, so the overwrite does not reach the caller, and
                    // the callback borrows it by reference only while the function runs.
                    req.location_id = scoped_location(run, req.location_id, "INTERNAL");
                    const auto created = execute_use_case(run, expense_use_case("create"), [&] {
                      return af::expenses::create(services, run.context.tenant_id,
                                                  run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer finance_update_expense(Engine&, const Call& call, StatePtr state,
                              rf::UpdateExpenseRequest req) {
  return in_write(kExpenses, call.name, *state, request_fields(kExpenses, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // The same order as in create: the location is settled first, then the request
                    // goes to the update.
                    req.location_id = scoped_location(run, req.location_id, "INTERNAL");
                    const auto updated = execute_use_case(run, expense_use_case("update"), [&] {
                      return af::expenses::update(services, run.context.tenant_id,
                                                  run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer finance_approve_expense(Engine&, const Call& call, StatePtr state, std::string id,
                               std::int64_t version) {
  // The version is used twice: as a logged field through the helper's argument, and in the use
  // case through the lambda's capture.
  return expense_status_move(
      call.name, *state, id, version,
      [&](const af::FinanceServices& services, const FrameRun& run, const Uuid& expense_id) {
        return af::expenses::approve(services, run.context.tenant_id, run.context.user_id,
                                     expense_id, version);
      });
}

Answer finance_pay_expense(Engine&, const Call& call, StatePtr state, rf::PayExpenseRequest req) {
  return in_write(kExpenses, call.name, *state, request_fields(kExpenses, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // Nothing is parsed or scoped here. The request goes whole to the use case,
                    // which is why this status change does not pass through expense_status_move.
                    const auto paid = execute_use_case(run, expense_use_case("update"), [&] {
                      return af::expenses::pay(services, run.context.tenant_id, run.context.user_id,
                                               req);
                    });
                    return records::write_text(paid);
                  });
}

Answer finance_cancel_expense(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  // Follows the same path as approve and differs only in the use case called. The answer is the
  // cancelled expense as a record, whereas a delete answers "null".
  return expense_status_move(
      call.name, *state, id, version,
      [&](const af::FinanceServices& services, const FrameRun& run, const Uuid& expense_id) {
        return af::expenses::cancel(services, run.context.tenant_id, run.context.user_id,
                                    expense_id, version);
      });
}

Answer finance_delete_expense(Engine&, const Call& call, StatePtr state, std::string id,
                              std::int64_t version) {
  return in_write(kExpenses, call.name, *state, id_fields(id, version),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture& changes) {
                    // A throw here leaves the callback before any version is read or row removed.
                    const Uuid expense_id = parsed_or_invalid(id);
                    // Made from the parsed id and not from the text received, so the version
                    // lookup and the deletion entry name the row by the same key.
                    const std::string key = expense_id.to_string();
                    // Read before the removal and kept for the entry written after it; moved below
                    // the use case, it would look for a row already removed.
                    const auto before = changes.version(SyncTable::Expenses, key);
                    execute_use_case(run, expense_use_case("update"), [&] {
                      af::expenses::remove(services, run.context.tenant_id, run.context.user_id,
                                           expense_id, version);
                      // remove gives nothing to pass on, so the lambda returns a placeholder
                      // number that is then ignored.
                      return 0;
                    });
                    // An exception leaving the use case step skips this line, so no deletion is
                    // noted for a removal that failed. If the version found earlier was 4, then 4
                    // is recorded; if none was found, 0 is.
                    changes.deletion(SyncTable::Expenses, key, before.value_or(0));
                    return std::string("null");
                  });
}

Answer finance_list_expenses(Engine&, const Call& call, StatePtr state,
                             std::optional<std::string> location_id) {
  // The lambda captures nothing, so it cannot use the raw location_id by mistake; the location it
  // receives is the one scoped_read has settled.
  return scoped_read(
      call.name, *state, location_id,
      [](const af::FinanceServices& services, const FrameRun& run,
         const std::optional<Uuid>& location) {
        return records::write_text(af::expenses::list(services, run.context.tenant_id, location));
      });
}

Answer finance_get_expense_summary(Engine&, const Call& call, StatePtr state,
                                   std::optional<std::string> location_id) {
  // Sharing scoped_read with the list means that the same user and the same location_id lead to
  // the same filter in both.
  return scoped_read(call.name, *state, location_id,
                     [](const af::FinanceServices& services, const FrameRun& run,
                        const std::optional<Uuid>& location) {
                       return records::write_text(
                           af::expenses::summary(services, run.context.tenant_id, location));
                     });
}

Answer finance_get_expense(Engine&, const Call& call, StatePtr state, std::string id) {
  SpanFields fields{{"id", id}, {"tenant_id", ""}};
  Uuid expense_id;
  // Fills expense_id on success. The callback below captures it by reference, so it must be set
  // before in_read is entered.
  if (auto failed = invalid_id(kExpenses, call.name, id, expense_id, fields)) return *failed;
  return in_read(kExpenses, call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   return execute_use_case(run, expense_use_case("list"), [&] {
                     return records::write_text(
                         af::expenses::get(services, run.context.tenant_id, expense_id));
                   });
                 });
}

Answer finance_create_expense_category(Engine&, const Call& call, StatePtr state,
                                       rf::CreateExpenseCategoryRequest req) {
  // Categories have no location step: the request reaches the use case unchanged.
  return in_write(kCategories, call.name, *state, request_fields(kCategories, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    // The category commands, reads and writes alike, pass this one path with no
                    // module name added.
                    const auto created = execute_use_case(run, kCategoryUseCases, [&] {
                      return af::expense_categories::create(services, run.context.tenant_id,
                                                            run.context.user_id, req);
                    });
                    return records::write_text(created);
                  });
}

Answer finance_update_expense_category(Engine&, const Call& call, StatePtr state,
                                       rf::UpdateExpenseCategoryRequest req) {
  return in_write(kCategories, call.name, *state, request_fields(kCategories, req),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture&) {
                    const auto updated = execute_use_case(run, kCategoryUseCases, [&] {
                      return af::expense_categories::update(services, run.context.tenant_id,
                                                            run.context.user_id, req);
                    });
                    return records::write_text(updated);
                  });
}

Answer finance_delete_expense_category(Engine&, const Call& call, StatePtr state, std::string id,
                                       std::int64_t version) {
  return in_write(kCategories, call.name, *state, id_fields(id, version),
                  [&](const af::FinanceServices& services, FrameRun& run, ChangeCapture& changes) {
                    // The steps and their order are those of the expense delete: parse, read the
                    // version, remove, then note the deletion.
                    const Uuid category_id = parsed_or_invalid(id);
                    const std::string key = category_id.to_string();
                    const auto before = changes.version(SyncTable::ExpenseCategories, key);
                    execute_use_case(run, kCategoryUseCases, [&] {
                      af::expense_categories::remove(services, run.context.tenant_id,
                                                     run.context.user_id, category_id, version);
                      return 0;
                    });
                    // The table named here must be the one the version was read from, or the entry
                    // would pair one table's key with another table's version.
                    changes.deletion(SyncTable::ExpenseCategories, key, before.value_or(0));
                    return std::string("null");
                  });
}

Answer finance_get_expense_category(Engine&, const Call& call, StatePtr state, std::string id) {
  SpanFields fields{{"id", id}, {"tenant_id", ""}};
  Uuid category_id;
  if (auto failed = invalid_id(kCategories, call.name, id, category_id, fields)) return *failed;
  return in_read(kCategories, call.name, *state, std::move(fields),
                 [&](const af::FinanceServices& services, FrameRun& run) {
                   // The record is written as text inside the use case step, unlike the writes,
                   // which do so after it.
                   return execute_use_case(run, kCategoryUseCases, [&] {
                     return records::write_text(
                         af::expense_categories::get(services, run.context.tenant_id, category_id));
                   });
                 });
}

Answer finance_list_expense_categories(Engine&, const Call& call, StatePtr state) {
  // With no id or request to check, the command goes straight into the read.
  return in_read(
      kCategories, call.name, *state, {{"tenant_id", ""}},
      [&](const af::FinanceServices& services, FrameRun& run) {
        return execute_use_case(run, kCategoryUseCases, [&] {
          return records::write_text(af::expense_categories::list(services, run.context.tenant_id));
        });
      });
}

}  // namespace ferrovane::desktop::commands::finance

namespace ferrovane::desktop::commands {

// The readers of the forms these commands take (arguments.hpp).
template struct ArgumentReader<records::finance::CreateExpenseRequest>;
// An explicit instantiation makes the compiler emit the reader's members for that type here, even
// though nothing else in this file uses them. Each line covers one request type, so a command with
// a new form needs a line of its own.
template struct ArgumentReader<records::finance::UpdateExpenseRequest>;
template struct ArgumentReader<records::finance::PayExpenseRequest>;
template struct ArgumentReader<records::finance::CreateExpenseCategoryRequest>;
template struct ArgumentReader<records::finance::UpdateExpenseCategoryRequest>;

}  // namespace ferrovane::desktop::commands
