// The sync status commands: get_sync_status (one record of what the status
// bar, banners and the queue page show), report_user_activity (shortens the
// background loop's wait) and trigger_sync (one cycle now); and the sync
// queue commands (list, retry, discard of change-outbox rows).
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "desktop/commands/call.hpp"
#include "desktop/commands/context/context.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::commands {
class Engine;
}

namespace ferrovane::desktop::commands::sync {

using StatePtr = std::shared_ptr<const CommandState>;

Answer get_sync_status(Engine&, const Call&, StatePtr state);
Answer report_user_activity(Engine&, const Call&, StatePtr state);
Answer trigger_sync(Engine&, const Call&, StatePtr state, std::optional<bool> if_urgent);

// The change-outbox queue of the signed-in tenant, oldest first; an entry
// whose retry would overwrite the server's copy says so ("overwrites").
Answer list_sync_queue(Engine&, const Call&, StatePtr state);
// Back into the push with a fresh attempt budget; with the server's copy
// kept, based on the server's version (so that the next push overwrites the
// server's copy), which needs "sync:resolve_conflict" when that copy is newer
// than the one the change was made on: without it the retry is refused
// FORBIDDEN and nothing changes.
Answer retry_sync_queue_item(Engine&, const Call&, StatePtr state, std::string id);
// Gives up one change ("sync:outbox:delete"): the record goes back to the
// server's copy kept with the item (or, for an update or delete without one,
// fetched from the server); a record the server holds nothing of is removed,
// with the creates of its dependants. When the server then holds the record
// deleted or not at all, the waiting changes of its dependants (of every
// kind) would reach the server without it: they are discarded with it when
// `take_children` is set, else the call is refused with SYNC_UNSENT_CHILDREN
// and nothing changes.
Answer discard_sync_queue_item(Engine&, const Call&, StatePtr state, std::string id,
                               std::optional<bool> take_children);
// What a retry of a row of `table` (its content `row`) is refused with for
// a parent it names that the server never had, through any column the row
// names a record by (sync_outbox::naming_columns) or by its type
// (sync_outbox::typed_references: an allocation's order, the freight
// expense of an order's charge): one given up here, or one whose create the
// server refused and which waits failed. None when it names no such parent.
std::optional<std::string> retry_refused_for_its_parent(persistence::db::Executor& db,
                                                        const std::string& tenant,
                                                        const std::string& table,
                                                        const nlohmann::json& row);

// The writes that only made this device's rows follow what the cloud holds
// (change_capture::ChangeCapture::only_follows_the_cloud, and the pull's
// own: persistence/local/sync_outbox/queue.hpp record_following) and that
// the server refused at push (the user's right to write them taken away before
// they went, another device's change of the record first): no change of the
// user's, so nothing of them waits in review for him. Each gives way to the
// server's rows as a discard does, the records taking the server's copies
// and the write's audit rows going with it, no right asked of the user.
// Called after each pull, before the rows follow the cloud again. A write
// whose server copies cannot be had or stored now (offline, a dependant
// waiting) is left as it is for the next call; a failure is logged, never
// thrown.
void give_way_to_the_server(const CommandState& state);

// The recovery inbox of the signed-in tenant; each answers with the whole
// recovery state. Review accepts the server's data and gives up the local
// change, skip sets the item aside; both need "sync:resolve_conflict".
Answer get_recovery_state(Engine&, const Call&, StatePtr state);
Answer review_recovery_item(Engine&, const Call&, StatePtr state, std::string id);
Answer skip_recovery_item(Engine&, const Call&, StatePtr state, std::string id);
Answer dismiss_recovery(Engine&, const Call&, StatePtr state);

}  // namespace ferrovane::desktop::commands::sync
