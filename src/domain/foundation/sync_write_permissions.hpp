#pragma once
// Which permission codes let a user change the rows of each synchronised
// table: the table the desktop's commands are written against (every command
// that records rows of a table checks one of the table's codes) and the one
// the cloud checks for every pushed change, so that a change the user's roles
// do not allow is refused per change, whatever a device sends.
//
// A table names the resources whose write actions may change its rows (a
// product's cost moves with a purchase receipt, a stock row with a sale,
// ...); a code grants the table when its resource is one of them and its
// action is a write (anything but reading or listing). Audit rows come with
// every change, so any write code grants them. "system:owner" and
// "system:admin" grant every table. A table not listed here (stock
// snapshots, users, roles, ...) is kept by the server and no device may push
// it.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::domain::foundation {

struct SyncWritePermission {
  std::string_view table;
  std::span<const std::string_view> resources;
};

// The codes of the delete commands of the tables that no other command
// deletes rows of: a change that deletes such a row (a delete, or the row
// sent with its deletion time) needs the code beside a write code of the
// table, so that a user whose role lost the right to delete cannot delete
// from a PC that has not yet heard of it. The commands check these same
// codes.
inline constexpr std::string_view kCustomerDelete = "customer:delete";
inline constexpr std::string_view kSupplierDelete = "supplier:delete";
inline constexpr std::string_view kPriceLevelDelete = "price_level:delete";
inline constexpr std::string_view kAttributeTemplateDelete = "attribute_template:delete";
inline constexpr std::string_view kDriverDelete = "driver:delete";
inline constexpr std::string_view kEmployeeDelete = "employee:delete";

struct SyncDeletePermission {
  std::string_view table;
  std::string_view code;
};

// Every table whose rows only its own delete command deletes, with its code.
std::span<const SyncDeletePermission> sync_delete_permissions();

// Every table a device may push, with the resources that may change it.
std::span<const SyncWritePermission> sync_write_permissions();

// Whether `code` is a write code (resource:action with an action other than
// reading or listing).
bool is_write_code(std::string_view code);

// Nothing when `codes` (a user's permission codes) allow changing `table`;
// otherwise the refusal text, "permission denied: requires <resource>:<write>"
// naming the table's first resource, or "permission denied: <table> is kept by
// the server" for a table no device may push.
std::optional<std::string> sync_write_refusal(std::string_view table,
                                              const std::vector<std::string>& codes);

// Nothing when `codes` allow deleting a row of `table` (its delete code,
// "system:owner" or "system:admin", or a table without one); otherwise
// "permission denied: requires <code>".
std::optional<std::string> sync_delete_refusal(std::string_view table,
                                               const std::vector<std::string>& codes);

}  // namespace ferrovane::domain::foundation
