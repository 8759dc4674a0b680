// Recording a command's committed changes in the change outbox.
//
// A command calls these after its business transaction has committed (never
// inside it), with the command state it was given. None of them can fail the
// command: every problem is logged as a WARN of target
// "desktop_app_lib::sync::outbox_enqueue" and the change is dropped.
//
//   // a new or changed row: payload = the row as stored now
//   // (the record's own JSON only when the row cannot be read)
//   enqueue_entity(*state, "products", product.id.to_string(), 0, OutboxAction::Create, product);
//   enqueue_entity(*state, "products", id, product.version - 1, OutboxAction::Update, product);
//   // a row known only by table and id (children, allocations, audit rows use this form)
//   enqueue_entity(*state, "product_prices", id, base_version, OutboxAction::Update);
//   // a deletion: base version read with record_version() before the use case ran
//   enqueue_delete(*state, "product_prices", id, before);
//   // anything else: the payload as JSON text, or none
//   enqueue_change(payload_text, *state, "product_uom_edge", id, base_version,
//   OutboxAction::Update);
//
// Related rows (child lines, allocations, audit rows) and base versions:
// related_rows.hpp.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "desktop/commands/context/context.hpp"
#include "persistence/local/sync_outbox.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::sync::outbox_enqueue {

using persistence::local::sync_outbox::OutboxAction;

inline constexpr std::string_view kLogTarget = "desktop_app_lib::sync::outbox_enqueue";

// The entry point into the outbox queue. Checks the record id as a UUID,
// resolves the command context (tenant and user of the signed-in session),
// checks the state's device id, and hands one change to the coalescing queue
// (recovery check on). Pull-only tables are skipped by the queue; a change
// made while a sync recovery is active is logged ("SYNC_RECOVERY_ACTIVE")
// and dropped.
void enqueue_change(std::optional<std::string> data_json, const commands::CommandState& state,
                    std::string_view table_name, std::string_view record_id,
                    std::int64_t base_version, OutboxAction action) noexcept;

// One changed row recorded from its row snapshot; with no snapshot the
// payload is the empty object "{}".
void enqueue_entity(const commands::CommandState& state, std::string_view table_name,
                    std::string_view record_id, std::int64_t base_version,
                    OutboxAction action) noexcept;

// A deletion: no payload.
void enqueue_delete(const commands::CommandState& state, std::string_view table_name,
                    std::string_view record_id, std::optional<std::int64_t> base_version) noexcept;

namespace detail {
// The record form of enqueue_entity behind the template below: `record_json`
// is called only when no row snapshot exists, and may throw (logged as a
// serialize payload error; the change then goes on without a payload).
void enqueue_entity_record(const commands::CommandState& state, std::string_view table_name,
                           std::string_view record_id, std::int64_t base_version,
                           OutboxAction action,
                           const std::function<nlohmann::json()>& record_json) noexcept;
}  // namespace detail

// One changed row recorded from its row snapshot; when the row cannot be
// read, from `record` (a described record or a plain JSON value) written as
// JSON and passed through flatten_nested_objects.
template <class Record>
void enqueue_entity(const commands::CommandState& state, std::string_view table_name,
                    std::string_view record_id, std::int64_t base_version, OutboxAction action,
                    const Record& record) noexcept {
  detail::enqueue_entity_record(state, table_name, record_id, base_version, action, [&record]() {
    if constexpr (std::is_same_v<Record, nlohmann::json>) {
      return record;
    } else {
      return records::to_value(record);
    }
  });
}

}  // namespace ferrovane::desktop::sync::outbox_enqueue
