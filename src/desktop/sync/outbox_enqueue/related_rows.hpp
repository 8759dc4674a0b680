// Recording the rows a command changed besides the one record it returns
// (child lines, allocation rows, audit rows), and reading a row's version
// before a change, which becomes the change's base version.
//
// Each runs after the command's commit, statement by statement on the state's
// database, and queues every row found through the row-snapshot form of
// enqueue_entity. None fails the command: a failed lookup is logged as a WARN
// (target "desktop_app_lib::sync::outbox_enqueue") and nothing is queued.
// Table and column names come from the caller's code and reach SQL only as
// quoted identifiers; ids are always bound.
//
// Typical use in a command body:
//
//   const auto before = record_version(*state->db, "product_prices", id);   // before the use case
//   const auto allocations = scan_allocation_versions(*state, doc_id);      // before the use case
//   ... run the use case (it commits) ...
//   enqueue_new_children(*state, "quotation_items", "quotation_id", id);    // lines it created
//   enqueue_document_allocations(*state, doc_id, allocations);              // allocations it
//   touched enqueue_audit_logs(*state, id);                                         // its audit
//   rows
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/commands/context/context.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::desktop::sync::outbox_enqueue {

// Live allocation rows of one document: transaction_allocations id -> version.
using AllocationVersions = std::map<std::string, std::int64_t>;

// The id as the rows store it: a UUID in any standard text form (upper case,
// braced, URN, without hyphens) becomes its lowercase hyphenated text; any
// other text is returned unchanged. The look-ups below compare ids as text,
// so an id sent in another form would otherwise find nothing.
std::string stored_id_text(std::string_view id);

// The children of `parent_id` at version 0 (created by the change), each as
// create with base version 0.
void enqueue_new_children(const commands::CommandState& state, std::string_view table,
                          std::string_view parent_column, std::string_view parent_id) noexcept;

// Every child of `parent_id`, soft-deleted ones included: version 0 as create
// with base 0, version v > 0 as update with base v.
void enqueue_children_full_scan(const commands::CommandState& state, std::string_view table,
                                std::string_view parent_column,
                                std::string_view parent_id) noexcept;

// One row by id: version 0 as create with base 0, version v > 0 as update
// with base v - 1; a missing row queues nothing.
void enqueue_row_by_id(const commands::CommandState& state, std::string_view table,
                       std::string_view id) noexcept;

// One row the change has just created: queued (create, base 0) only when it
// exists at version 0.
void enqueue_created_by_id(const commands::CommandState& state, std::string_view table,
                           std::string_view id) noexcept;

// The row's version (key column product_id for product_uom_profile, id
// otherwise; no tenant or deleted_at condition), or nothing when there is no
// row or it cannot be read. Never logs.
std::optional<std::int64_t> record_version(persistence::db::Executor& db, std::string_view table,
                                           std::string_view id) noexcept;

// The live allocations of a document (applies_to_id); empty after a logged failure.
AllocationVersions scan_allocation_versions(const commands::CommandState& state,
                                            std::string_view document_id) noexcept;

// Queues (through enqueue_row_by_id) each live allocation of the document
// that is new or whose version differs from `before`.
void enqueue_document_allocations(const commands::CommandState& state, std::string_view document_id,
                                  const AllocationVersions& before) noexcept;

// The tenant's audit rows of a resource still at version 0, oldest first
// (created_at, then id), each as create with base 0.
void enqueue_audit_logs(const commands::CommandState& state, std::string_view resource_id) noexcept;

}  // namespace ferrovane::desktop::sync::outbox_enqueue
