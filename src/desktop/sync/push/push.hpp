// The push phase: the tenant's due outbox rows, in table priority order
// (parents first), sent in requests of about 1000 rows, each row settled
// with the server's answer for it.
//
// A request carries whole steps: the rows one local write queued (the
// outbox's step_id, change_capture/capture.hpp) go in one request, never
// split across two, since the server judges some steps only whole (a
// payroll run's payment with its money and the advances it recovers, a
// receipt with its stock movements, a damage case's completion with its
// line) and a step cut in two had its first part taken before the rules
// refused the second. So the 1000 rows are a target, not a bound: a batch
// ends before the step that would take it past them, and a step larger than
// them goes alone, marked with its step ("step" on each change), which the
// server takes whatever its count while every change of the push names the
// same step (tools/cloud_standin/README.md). The rows a step names as
// parents that wait too go in the same request or an earlier one. Rows
// without a step (queued before steps were kept, or on their own) go one by
// one in push order, as they always did.
//
// The push sends the signed-in user's own changes only, under his session,
// which the server judges by his roles and his branch and records as his.
// One PC is often shared (a clerk at the counter, the owner after hours), and
// a user may sign out with changes still queued, offline or before the next
// cycle: those wait in the queue, shown as waiting for him
// (waiting_for_others), until the user who made them signs in on this PC
// again, and go then under his session. Sent under the next user's they
// were his: a clerk's sale judged and kept as the owner's, or the owner's
// price change refused FORBIDDEN to the clerk and left failed in his queue.
// A record another user's waiting change creates or changes holds back what
// names it (a sale of a customer the owner created), since the server does
// not hold it yet; an edit by the next user of a record whose change waits
// makes the entry his, with what it carries (the queue keeps one entry per
// record), and so does a retry of the entry from the queue by the next user
// (commands/sync/queue_commands.cpp). Sign-out neither pushes nor asks: it
// works offline, and nothing is lost by waiting.
//
// The answers:
//
//   accepted   the local record takes the server's copy (or only its version
//              when it was edited meanwhile) and the outbox row goes, in one
//              transaction; a newer local change merged into the row is kept
//              and re-based on the server's version. Whether the record was
//              edited meanwhile is told by its queue entry (replaced by a
//              merge), not by counting versions, and the record takes the
//              server's version as it is, never one counted ahead of it by
//              the local edits: a version ahead of the server's made the
//              device skip the other devices' later changes of the record
//              and turned its own next edit into a conflict. An accepted
//              delete takes the server's version too.
//   conflict   the row stays, failed, with the server's copy for review; the
//              pull leaves the record alone until the entry is retried or
//              discarded. A computed row's create (an accrual entry, a pool
//              period: their identity is derived from what they are for)
//              that another device's create reached first is the same
//              change, and so is such a row's delete that another device's
//              delete reached first: the record takes the server's copy and
//              the row goes, as if accepted
//   error      a permanent code fails the row (with the server's copy of the
//              record when the answer carries one: "SYNC_DUPLICATE_KEY"
//              names a natural key another record holds), any other
//              schedules a retry; "SYNC_DUPLICATE_NUMBER" for a created
//              record parks its number so that the reconcile after the pull
//              renumbers it, and fails any other change with the server's
//              copy
//
// The rows an answer fails for good wait failed before any of its rows is
// settled: a figure the device keeps of other rows (an order line's shipped
// figure), counted again as an accepted row is written, never counts a row
// the same answer refused.
//
// A request that fails as a whole schedules a retry for its rows. A 413
// halves the batch, between its steps, until it fits; a single step refused
// so waits whole. A server error halves it (between steps) to find a poison
// step only while one of the halves goes through: when both halves of a
// failed batch fail as well, the server is failing rather than one row, and
// the push stops there, the rows scheduled with their back-off (at most three
// requests, not one per row). A row whose stored payload is not JSON fails on
// its own. Rows are marked as sent before their request leaves, so a change
// whose answer was lost is known to have possibly reached the server.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <string_view>
#include <vector>

#include "desktop/sync/cycle/context.hpp"
#include "persistence/local/sync_outbox/outbox_row.hpp"
#include "records/cloud/sync_wire.hpp"

namespace ferrovane::desktop::sync::push {

using persistence::local::sync_outbox::SyncOutboxRow;

inline constexpr std::string_view kPushLogTarget = "desktop_app_lib::sync::cycle";
// The rows a request aims at; a larger step still goes whole (above).
inline constexpr std::size_t kPushBatchSize = 1000;
inline constexpr std::int64_t kMaxPushAttempts = 10;
inline constexpr std::string_view kParkedRetryAt = "2999-01-01T00:00:00Z";
inline constexpr std::array<std::string_view, 13> kPermanentPushErrorCodes = {
    "SYNC_INVALID_TABLE", "SYNC_INVALID_ACTION", "MISSING_REQUIRED_FIELD", "SYNC_TENANT_MISMATCH",
    "SYNC_CONFLICT", "SYNC_DUPLICATE_KEY", "SYNC_PARENT_DELETED", "SYNC_BALANCE_CONFLICT",
    "SYNC_STATE_CONFLICT", "SYNC_LIMIT_CONFLICT",
    // An allocation that names no live document of its kind, or one that
    // does not take its transaction (another party, the other direction).
    "SYNC_ALLOCATION_INVALID",
    // A line whose figures are not those its entry in its own unit works.
    "SYNC_ENTRY_INVALID",
    // A change the user's roles or his branch do not let him make: the
    // server refuses it again until the owner changes them (or the record),
    // so it waits in the queue for the user to retry or discard.
    "FORBIDDEN"};
// A number the server holds on another record: a created record's number
// is parked for the reconcile to renumber; any other change fails with the
// server's copy.
inline constexpr std::string_view kDuplicateNumberCode = "SYNC_DUPLICATE_NUMBER";
// The code of a row whose stored payload cannot be read.
inline constexpr std::string_view kInvalidPayloadCode = "SYNC_PAYLOAD_INVALID";

// The push order of a table: parents first, 900 for tables without a place.
int table_priority(std::string_view table) noexcept;

// The tenant's rows due now, with the other waiting rows of their steps
// (due later, after a back-off), in push order: a step goes whole.
std::vector<SyncOutboxRow> fetch_pending_outbox(persistence::db::Pool& pool,
                                                const domain::shared::Uuid& tenant);

// The tenant's queued changes that wait for another user of the PC than
// `user` (the push sends the signed-in user's own only, above), by their
// outbox id, each with the user it waits for: its maker, or the maker of
// the waiting change whose record it names. The queue page and the sync
// status tell them apart from what goes out now.
std::map<std::string, domain::shared::Uuid> waiting_for_others(persistence::db::Executor& db,
                                                               const domain::shared::Uuid& tenant,
                                                               const domain::shared::Uuid& user);

// Throws domain::errors::ErrorKind (the push's failure).
void push_outbox(SyncContext& ctx, const SyncSession& session);

// The accepted-row handling on its own (also used by the queue commands).
// `after` runs on the accept's transaction once the record holds the
// server's copy.
void accept_server_row(SyncContext& ctx, const SyncOutboxRow& row,
                       const records::cloud::PushResultRow& result,
                       const domain::shared::Uuid& tenant,
                       const std::function<void(persistence::db::Executor&)>& after = {});

// Whether a push answer for the row is the server's copy of the same computed
// row (persistence/schema/computed_rows.hpp): a create of a derived identity
// that another device's create reached first, or its delete when another
// device's delete did. The device takes that copy as if its own change had
// been accepted; a pool period's other member entries of this device then
// leave (they follow their period).
bool adopts_server_copy(const SyncOutboxRow& row, const records::cloud::PushResultRow& result);

// Rows parked while the tenant was suspended become due again; how many.
std::uint64_t release_parked_rows(persistence::db::Executor& db,
                                  const domain::shared::Uuid& tenant);

}  // namespace ferrovane::desktop::sync::push
