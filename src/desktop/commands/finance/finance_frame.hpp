// What the money commands share: the repositories and services of one call
// (`Wiring`, over the shared handle or over the command's write transaction),
// the read and write frames that build them, and the branch rule of a
// requested location.
#pragma once

#include <memory>
#include <optional>
#include <string_view>
#include <utility>

#include "application/finance/finance_services.hpp"
#include "application/finance/payroll/generate.hpp"
#include "application/hr/advances.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction_provider.hpp"
#include "persistence/hr/advance_repository.hpp"
#include "persistence/hr/attendance_repository.hpp"
#include "persistence/hr/employee_repository.hpp"
#include "persistence/hr/evaluation_repository.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::finance {

// The payroll use cases that build from or settle against the staff data.
struct PayrollServices {
  application::finance::FinanceServices finance;
  application::finance::payroll::StaffSources staff;
};

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr);

  application::finance::FinanceServices services(const FrameRun& run);
  application::hr::advances::AdvanceServices advance_services(const FrameRun& run);
  PayrollServices payroll_services(const FrameRun& run);

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::finance::TransactionRepository transaction_repo_;
  persistence::finance::ExpenseRepository expenses_;
  persistence::finance::ExpenseCategoryRepository categories_;
  persistence::finance::PayrollRepository payroll_;
  persistence::hr::AdvanceRepository advances_;
  persistence::hr::EmployeeRepository employees_;
  persistence::hr::AttendanceRepository attendance_;
  persistence::hr::EvaluationRepository evaluations_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// The services a command's use cases take from its wiring.
using FinanceServicesOf = application::finance::FinanceServices (Wiring::*)(const FrameRun&);
using AdvanceServicesOf = application::hr::advances::AdvanceServices (Wiring::*)(const FrameRun&);
using PayrollServicesOf = PayrollServices (Wiring::*)(const FrameRun&);

// `body(services, run) -> std::string` in the command's frame over the shared
// handle, `services` being `(wiring.*pick)(run)`.
template <class Pick, class Body>
Answer read_with(const FrameSpec& spec, std::string_view command, const CommandState& state,
                 SpanFields fields, Pick pick, Body&& body) {
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body((wiring.*pick)(run), run);
      },
      std::move(fields));
}

// `body(services, run, changes) -> std::string` in one write transaction,
// its outbox rows recorded before the commit.
template <class Pick, class Body>
Answer write_with(const FrameSpec& spec, std::string_view command, const CommandState& state,
                  SpanFields fields, Pick pick, Body&& body) {
  return run_write(
      spec, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        Wiring wiring(run, &write.tx());
        return body((wiring.*pick)(run), run, write.changes());
      },
      std::move(fields));
}

// The two with the finance services.
template <class Body>
Answer in_read(const FrameSpec& spec, std::string_view command, const CommandState& state,
               SpanFields fields, Body&& body) {
  return read_with(spec, command, state, std::move(fields), FinanceServicesOf{&Wiring::services},
                   std::forward<Body>(body));
}
template <class Body>
Answer in_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                SpanFields fields, Body&& body) {
  return write_with(spec, command, state, std::move(fields), FinanceServicesOf{&Wiring::services},
                    std::forward<Body>(body));
}

// The span fields of a request command: its debug text (built only when the
// span is entered) and the declared tenant_id.
template <class Value>
SpanFields request_fields(const FrameSpec& spec, const Value& req) {
  SpanFields fields;
  if (span_enabled(spec)) fields.push_back(request_field("req", req));
  fields.push_back({"tenant_id", ""});
  return fields;
}

// The user's branch applied to a requested location: a branch-bound user's
// request takes the branch when it names none and is refused when it names
// another ("FORBIDDEN", "You can only create records for your own branch.").
// A scope that cannot be resolved is `scope_failure_code` with its text.
std::optional<domain::shared::Uuid> scoped_location(const FrameRun& run,
                                                    std::optional<domain::shared::Uuid> requested,
                                                    std::string_view scope_failure_code);

}  // namespace ferrovane::desktop::commands::finance
