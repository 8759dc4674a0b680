// What the investor area's commands share: the repositories and services of
// one call (`InvestorWiring`, over the shared handle or over the command's
// write transaction), the read and write frames that build them, and the
// commands every register has alike (a read without arguments, the detail by
// id, a write of a request, the delete of a versioned row), as the returns
// area's document commands are shared (desktop/commands/returns/returns_wiring.hpp).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

#include "application/governance/governance_services.hpp"
#include "desktop/commands/permission_check.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "desktop/commands/wired_frame.hpp"
#include "domain/shared/uuid.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands::investor {

class InvestorWiring {
 public:
  explicit InvestorWiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(trading::call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        investors_(clock_),
        share_classes_(clock_),
        holders_(clock_),
        equity_transactions_(clock_),
        investments_(clock_),
        ledger_(clock_),
        plans_(clock_, ids_),
        pools_(clock_, ids_),
        money_(clock_),
        audit_(db_, clock_, ids_),
        transactions_(trading::call_transactions(run, write)) {}

  application::governance::GovernanceServices services(const FrameRun& run) {
    return application::governance::GovernanceServices{investors_,    share_classes_,
                                                       holders_,      equity_transactions_,
                                                       investments_,  ledger_,
                                                       plans_,        pools_,
                                                       money_,        audit_,
                                                       transactions_, permission_check(run, db_),
                                                       clock_,        ids_};
  }

 private:
  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::governance::InvestorRepository investors_;
  persistence::governance::ShareClassRepository share_classes_;
  persistence::governance::EquityHolderRepository holders_;
  persistence::governance::EquityTransactionRepository equity_transactions_;
  persistence::governance::InvestmentRepository investments_;
  persistence::governance::InvestmentLedgerRepository ledger_;
  persistence::governance::InvestmentPlanRepository plans_;
  persistence::governance::ProfitPoolRepository pools_;
  persistence::finance::TransactionRepository money_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

template <class Body>
Answer investor_read(const FrameSpec& spec, std::string_view command, const CommandState& state,
                     SpanFields fields, Body&& body) {
  return run_wired<InvestorWiring>(spec, command, state, std::move(fields),
                                   std::forward<Body>(body));
}

template <class Body>
Answer investor_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  return run_wired_write<InvestorWiring>(spec, command, state, std::move(fields),
                                         std::forward<Body>(body));
}

// One register's commands: their frame and the use-case module their
// "execute" spans name.
struct Register {
  FrameSpec frame;
  std::string_view use_cases;
};

// A use case's answer as the reply: text the use case wrote itself as it
// is, a record or a list of records written out.
template <class Value>
std::string reply_text(Value&& value) {
  if constexpr (std::is_same_v<std::remove_cvref_t<Value>, std::string>)
    return std::forward<Value>(value);
  else
    return records::write_text(value);
}

// A read without arguments: `read(services, tenant_id)`, its answer the reply.
template <class Read>
Answer read_command(const Register& reg, const Call& call, const CommandState& state, Read&& read) {
  return investor_read(
      reg.frame, call.name, state, {},
      [&](const application::governance::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, reg.use_cases,
                                [&] { return reply_text(read(services, run.context.tenant_id)); });
      });
}

// A read of one row by the id in the argument `key` (parsed before the
// session is looked at: "INVALID_ID" in the span of `key` and tenant_id):
// `get(services, tenant_id, id)`, its record the reply.
template <class Get>
Answer get_command(const Register& reg, const Call& call, const CommandState& state,
                   const std::string& id, Get&& get, const std::string& key = "id") {
  domain::shared::Uuid parsed;
  if (auto failed = invalid_id(reg.frame, call.name, id, parsed, {{key, id}, {"tenant_id", ""}}))
    return *failed;
  return investor_read(
      reg.frame, call.name, state, {{key, id}},
      [&](const application::governance::GovernanceServices& services, FrameRun& run) {
        return execute_use_case(run, reg.use_cases, [&] {
          return reply_text(get(services, run.context.tenant_id, parsed));
        });
      });
}

// A write of one request in the command's write transaction:
// `use(services, tenant_id, user_id, req)`, its record the reply; the
// "execute" span names `use_case` (the register's module unless given).
template <class Request, class Use>
Answer write_command(const Register& reg, const Call& call, const CommandState& state,
                     const Request& req, Use&& use, std::string_view use_case = {}) {
  const std::string_view module = use_case.empty() ? reg.use_cases : use_case;
  return investor_write(reg.frame, call.name, state, req_span_field(reg.frame, req),
                        [&](const application::governance::GovernanceServices& services,
                            FrameRun& run, desktop::sync::change_capture::ChangeCapture&) {
                          return execute_use_case(run, module, [&] {
                            return records::write_text(
                                use(services, run.context.tenant_id, run.context.user_id, req));
                          });
                        });
}

// When a delete parses its id: before the session is looked at
// ("INVALID_ID" in the span of id, version and tenant_id), or once the
// context is resolved (the refusal then in the command's own span).
enum class DeleteId { ParsedFirst, ParsedInContext };

// The delete of one versioned row of the synced table `table`:
// `remove(services, tenant_id, user_id, id, version)`, then the deletion
// recorded for the outbox at the version the row had before; the reply is
// null. The "execute" span names `use_case` (the register's module unless
// given).
template <class Remove>
Answer delete_command(const Register& reg, const Call& call, const CommandState& state,
                      const std::string& id, std::int64_t version, DeleteId parse,
                      desktop::sync::change_capture::SyncTable table, Remove&& remove,
                      std::string_view use_case = {}) {
  using desktop::sync::change_capture::ChangeCapture;
  const std::string_view module = use_case.empty() ? reg.use_cases : use_case;
  const auto remove_row = [&](const application::governance::GovernanceServices& services,
                              FrameRun& run, ChangeCapture& changes,
                              const domain::shared::Uuid& row_id) {
    // The stored form of the id, whatever form was sent.
    const std::string key = row_id.to_string();
    const auto before = changes.version(table, key);
    execute_use_case(run, module, [&] {
      remove(services, run.context.tenant_id, run.context.user_id, row_id, version);
      return 0;
    });
    changes.deletion(table, key, before.value_or(0));
    return std::string("null");
  };
  SpanFields fields{{"id", id}, {"version", std::to_string(version)}};
  if (parse == DeleteId::ParsedFirst)
    return trading::on_document<InvestorWiring>(reg.frame, call.name, state, id, std::move(fields),
                                                remove_row);
  return investor_write(reg.frame, call.name, state, std::move(fields),
                        [&](const application::governance::GovernanceServices& services,
                            FrameRun& run, ChangeCapture& changes) {
                          return remove_row(services, run, changes, trading::parse_document_id(id));
                        });
}

}  // namespace ferrovane::desktop::commands::investor
