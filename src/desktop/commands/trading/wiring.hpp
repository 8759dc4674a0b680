// The repositories and services of one customer or supplier command, over the
// shared handle or, for a write, over the command's write transaction, and
// the helpers the two command files share.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "application/trading/parties.hpp"
#include "desktop/commands/command_write.hpp"
#include "desktop/commands/frame.hpp"
#include "desktop/commands/permission_check.hpp"
#include "desktop/commands/trading/document_frame.hpp"
#include "persistence/db/transaction_provider.hpp"

namespace ferrovane::desktop::commands::trading {

class Wiring {
 public:
  explicit Wiring(const FrameRun& run, persistence::db::Transaction* write = nullptr)
      : db_(call_db(run, write)),
        ids_(domain::shared::SystemIdGenerator::instance()),
        customers_(db_, clock_),
        suppliers_(db_, clock_),
        audit_(db_, clock_, ids_),
        transactions_(call_transactions(run, write)) {}

  application::trading::TradingServices services(const FrameRun& run) {
    return application::trading::TradingServices{
        customers_, suppliers_, audit_, transactions_, permission_check(run, db_), clock_, ids_};
  }

 private:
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

// The body of a customer or supplier delete: the id parsed after the context,
// the row's version before the change, the use case `remove(id) -> the ids of
// the party's transactions it deleted`, then the party's soft deletion named
// as a delete (the transactions it deleted and its audit rows are in the
// change set). Ids in their stored form: an upper-case or braced id finds the
// row's version all the same.
template <class Remove>
std::string delete_party(FrameRun& run, CommandWrite& write, const std::string& id,
                         desktop::sync::change_capture::SyncTable table,
                         const std::string& use_case, Remove&& remove) {
  const domain::shared::Uuid party_id = parse_document_id(id);
  const std::string key = party_id.to_string();
  auto& changes = write.changes();
  const auto before = changes.version(table, key);
  execute_use_case(run, use_case, [&] { return remove(party_id); });
  changes.deletion(table, key, before);
  return "null";
}

// The location the balances cover: the user's branch, else the parsed
// "locationId", else none. A "locationId" that is not a UUID is INVALID_ID
// whatever the branch.
inline std::optional<domain::shared::Uuid> effective_location(
    const FrameRun& run, const std::optional<std::string>& location_id) {
  std::optional<domain::shared::Uuid> requested;
  if (location_id) requested = parse_document_id(*location_id);
  if (run.scope) return run.scope;
  return requested;
}

}  // namespace ferrovane::desktop::commands::trading
