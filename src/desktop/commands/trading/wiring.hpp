// The repositories and services of one customer or supplier command, over the
// shared handle or, for a write, over the command's write transaction, and
// the helpers the two command files share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/rbac/check_permission.hpp"
#include "application/trading/parties.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction_provider.hpp"

namespace ferrovane::desktop::commands::trading {

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(write != nullptr ? *write : shared_db(run.state)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        customers_(db_, clock_),
        suppliers_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(write != nullptr
                          ? persistence::db::TransactionProvider(*write)
                          : persistence::db::TransactionProvider(shared_pool(run.state))) {}

  application::trading::TradingServices services(const FrameRun& run) {
    return application::trading::TradingServices{
        customers_,
        suppliers_,
        audit_,
        transactions_,
        [&run](std::string_view code) {
          application::rbac::check(*run.state.db, run.context.tenant_id, run.context.user_id, code);
        },
        clock_,
        ids_};
  }

 private:
  static persistence::db::Executor& shared_db(const CommandState& state) {
    if (!state.db) throw error::internal("database not available");
    return *state.db;
  }
  static std::shared_ptr<persistence::db::Pool> shared_pool(const CommandState& state) {
    auto pool = std::dynamic_pointer_cast<persistence::db::Pool>(state.db);
    if (!pool) throw error::internal("database not available");
    return pool;
  }

  persistence::db::Executor& db_;
  domain::shared::SystemClock clock_;
  domain::shared::IdGenerator& ids_;
  persistence::trading::CustomerRepository customers_;
  persistence::trading::SupplierRepository suppliers_;
  persistence::foundation::AuditLogRepository audit_;
  persistence::db::TransactionProvider transactions_;
};

// Runs `body(services, run) -> std::string` in the command's frame.
template <class Body>
Answer in_party_frame(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  return run_frame(
      spec, command, state,
      [&](FrameRun& run) {
        Wiring wiring(run);
        return body(wiring.services(run), run);
      },
      std::move(fields));
}

// The same for a command that changes synchronised rows: the body runs in one
// CommandWrite with the repositories over its transaction, and records its
// changes before the commit: `body(services, run, write) -> std::string`.
template <class Body>
Answer in_party_write(const FrameSpec& spec, std::string_view command, const CommandState& state,
                      SpanFields fields, Body&& body) {
  return run_write(
      spec, command, state,
      [&](FrameRun& run, CommandWrite& write) {
        Wiring wiring(run, &write.tx());
        return body(wiring.services(run), run, write);
      },
      std::move(fields));
}

// The id of a delete, parsed after the command context: "INVALID_ID" with
// the text as received.
inline domain::shared::Uuid parse_delete_id(const std::string& id) {
  auto parsed = domain::shared::Uuid::parse(id);
  if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + id};
  return parsed.value();
}

// The body of a customer or supplier delete: the id parsed after the context,
// the row's version before the change, the use case `remove(id) -> the ids of
// the party's transactions it deleted`, then the deletion, those
// transactions and the new audit rows in the outbox. Ids in their stored
// form: an upper-case or braced id finds the row's version and its audit rows
// all the same.
template <class Remove>
std::string delete_party(FrameRun& run, CommandWrite& write, const std::string& id,
                         sync::change_capture::SyncTable table, const std::string& use_case,
                         Remove&& remove) {
  using sync::change_capture::SyncTable;
  const domain::shared::Uuid party_id = parse_delete_id(id);
  const std::string key = party_id.to_string();
  auto& changes = write.changes();
  const auto before = changes.version(table, key);
  const auto transactions = execute_use_case(run, use_case, [&] { return remove(party_id); });
  changes.deletion(table, key, before);
  for (const auto& t : transactions) changes.row_by_id(SyncTable::Transactions, t.to_string());
  changes.audit_logs(key);
  return "null";
}

// The location the balances cover: the user's branch, else the parsed
// "locationId", else none. A "locationId" that is not a UUID is INVALID_ID
// whatever the branch.
inline std::optional<domain::shared::Uuid> effective_location(
    const FrameRun& run, const std::optional<std::string>& location_id) {
  std::optional<domain::shared::Uuid> requested;
  if (location_id) {
    auto parsed = domain::shared::Uuid::parse(*location_id);
    if (!parsed) throw error::CommandError{"INVALID_ID", "Invalid identifier: " + *location_id};
    requested = parsed.value();
  }
  if (run.scope) return run.scope;
  return requested;
}

// A request's debug text as the span field "req", built only when the span is entered.
template <class Value>
void add_debug_field(SpanFields& fields, const FrameSpec& spec, std::string_view name,
                     const Value& value) {
  if (span_enabled(spec)) fields.push_back({std::string(name), records::debug_text(value)});
}

}  // namespace ferrovane::desktop::commands::trading
