/*
 * Holds compile-time rows that describe what a user may be allowed to do, and declares two
 * functions that work on them. The rows carry text only: no id is stored, and
 * permission_id_for_code derives one from a row's code when it is needed.
 * full_permission_catalogue copies everything into one vector of 260 rows, 250 from the four
 * arrays (230 + 7 + 6 + 7) and 10 declared singly. The constants are inline and constexpr, so many
 * source files can include them and share one object, with no start-up order to respect. A new
 * table or row reaches the joined list only when that function is extended too.
 */
#pragma once
// The permission catalogue as data: the seed of m0016_seed_permissions and
// the rows that later migrations add, each table in insertion order. Tests
// read the same tables. A permission id is the version-5 UUID of its code in
// the RFC 4122 OID name space, so every database holds the same id for the
// same code.
#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::migrations::shared {

// An aggregate filled by position: the strings in a row's braces go to the members in declaration
// order. All five members have the same type, so reordering them here, or swapping two strings in
// a row, still compiles and silently puts text under the wrong member. A row with fewer strings
// compiles too and leaves the rest empty. The members are views and own nothing. The rows below
// point at string literals, which last as long as the program, so copies of a row stay valid; a
// row built from a temporary std::string would dangle once that string is gone.
struct PermissionSeed {
  // The only field the id depends on: one changed letter, or a change of case, gives a different
  // id, while edits to the other four fields leave it as it was. In every row the code is the
  // resource, a colon and the action, so "product" and "cost_read" go with "product:cost_read".
  // The struct neither builds the code nor checks it, so a new row must spell the three
  // consistently. Two rows with the same code would share one id, so a code has to be unique
  // across all the tables, not just within its own.
  std::string_view code;
  // The part of the code before its first colon, kept apart so that readers need not split the
  // code. Splitting at the last colon would go wrong for "sync:outbox:delete", giving
  // "sync:outbox" where the row says "sync". Names have to be compared whole: "audit" and
  // "audit_log" are different resources, as are "equity", "equity_holder" and
  // "equity_transaction", and a prefix match would mix their rows.
  std::string_view resource;
  // Everything after the code's first colon, which may itself hold a colon, as "outbox:delete"
  // does. There is no fixed set of actions: a driver has create, read, update, delete, list and
  // deactivate, while attendance has just read and manage. Code that assumes the usual five for
  // each resource would therefore ask for permissions that no row defines, such as
  // "attendance:delete".
  std::string_view action;
  // Text for people, so its wording can change without changing the id. It does not identify a
  // row: "purchase_order:delete" reads "Cancel purchase orders" and "purchase_order:cancel" reads
  // "Cancel a purchase order", and only the code tells them apart reliably. Punctuation varies as
  // well. "View audit logs" has no full stop and "View and export system audit logs." has one, so
  // text that joins descriptions should not assume either form.
  std::string_view description;
  // A grouping label set row by row, not derived from the resource. "sales_return:create" is under
  // "sales" but "sales_return:process" is under "inventory", and "purchase_order:create" is under
  // "purchasing" but "purchase_order:adjust_price" is under "trading". Grouping by category
  // therefore spreads some resources over several groups, and collecting all the rows of one
  // resource has to go by the resource field. Case counts in a comparison: "audit:read" uses
  // "Foundation" with a capital, while the other labels are in lower case. A new spelling makes a
  // new group wherever labels are compared for equality.
  std::string_view category;
};

// Name-based UUID, version 5 (SHA-1), in the OID name space
// 6ba7b812-9dad-11d1-80b4-00c04fd430c8, of the code's UTF-8 bytes; returned
// as 36 lower-case characters with hyphens.
std::string permission_id_for_code(std::string_view code);

// m0016_seed_permissions: 230 rows.
inline constexpr std::array<PermissionSeed, 230> kSeedPermissions{{
    {"tenant:read", "tenant", "read", "View tenant settings", "system"},
    {"tenant:update", "tenant", "update", "Modify tenant settings", "system"},
    {"user:create", "user", "create", "Create new users", "system"},
    {"user:read", "user", "read", "View user details", "system"},
    {"user:update", "user", "update", "Modify user information", "system"},
    {"user:delete", "user", "delete", "Deactivate/delete users", "system"},
    {"user:list", "user", "list", "List all users", "system"},
    {"user:deactivate", "user", "deactivate", "Deactivate a user account", "system"},
    {"role:create", "role", "create", "Create new roles", "system"},
    {"role:read", "role", "read", "View role details", "system"},
    {"role:update", "role", "update", "Modify role permissions", "system"},
    {"role:delete", "role", "delete", "Delete custom roles", "system"},
    {"role:list", "role", "list", "List all roles", "system"},
    {"role:assign", "role", "assign", "Assign/unassign roles to users", "system"},
    {"product:create", "product", "create", "Create new products", "catalog"},
    {"product:read", "product", "read", "View product details", "catalog"},
    {"product:update", "product", "update", "Modify product information", "catalog"},
    {"product:delete", "product", "delete", "Soft-delete products", "catalog"},
    {"product:list", "product", "list", "List/search products", "catalog"},
    {"attribute_template:create", "attribute_template", "create", "Create attribute templates", "catalog"},
    {"attribute_template:read", "attribute_template", "read", "View template details", "catalog"},
    {"attribute_template:update", "attribute_template", "update", "Modify templates", "catalog"},
    {"attribute_template:delete", "attribute_template", "delete", "Delete templates", "catalog"},
    {"attribute_template:list", "attribute_template", "list", "List templates", "catalog"},
    {"location:create", "location", "create", "Create warehouses/stores", "inventory"},
    {"location:read", "location", "read", "View location details", "inventory"},
    {"location:update", "location", "update", "Modify location information", "inventory"},
    {"location:delete", "location", "delete", "Soft-delete locations", "inventory"},
    {"location:list", "location", "list", "List all locations", "inventory"},
    {"location:deactivate", "location", "deactivate", "Deactivate a location", "inventory"},
    {"inventory:read", "inventory", "read", "View stock levels", "inventory"},
    {"inventory:list", "inventory", "list", "List inventory", "inventory"},
    {"inventory:adjust", "inventory", "adjust", "Make manual adjustments", "inventory"},
    {"inventory:correct", "inventory", "correct", "Create correction entries from stock takes", "inventory"},
    {"stock_transfer:list", "stock_transfer", "list", "List stock transfers", "inventory"},
    {"stock_transfer:create", "stock_transfer", "create", "Create stock transfers", "inventory"},
    {"stock_transfer:read", "stock_transfer", "read", "View stock transfers", "inventory"},
    {"stock_transfer:update", "stock_transfer", "update", "Modify stock transfers", "inventory"},
    {"stock_transfer:dispatch", "stock_transfer", "dispatch", "Dispatch stock transfers", "inventory"},
    {"stock_transfer:receive", "stock_transfer", "receive", "Receive stock transfers", "inventory"},
    {"stock_transfer:cancel", "stock_transfer", "cancel", "Cancel stock transfers", "inventory"},
    {"stock_transfer:delete", "stock_transfer", "delete", "Soft-delete stock transfers", "inventory"},
    {"stock_take:create", "stock_take", "create", "Initiate stock takes", "inventory"},
    {"stock_take:read", "stock_take", "read", "View stock takes", "inventory"},
    {"stock_take:list", "stock_take", "list", "List stock takes", "inventory"},
    {"stock_take:update", "stock_take", "update", "Modify stock takes", "inventory"},
    {"stock_take:complete", "stock_take", "complete", "Finalise stock take", "inventory"},
    {"stock_take:cancel", "stock_take", "cancel", "Cancel a stock take", "inventory"},
    {"purchase_order:create", "purchase_order", "create", "Create purchase orders", "purchasing"},
    {"purchase_order:read", "purchase_order", "read", "View PO details", "purchasing"},
    {"purchase_order:update", "purchase_order", "update", "Modify purchase orders", "purchasing"},
    {"purchase_order:delete", "purchase_order", "delete", "Cancel purchase orders", "purchasing"},
    {"purchase_order:list", "purchase_order", "list", "List purchase orders", "purchasing"},
    {"purchase_order:send", "purchase_order", "send", "Send purchase order to supplier", "purchasing"},
    {"purchase_order:submit", "purchase_order", "submit", "Submit purchase order for approval", "purchasing"},
    {"purchase_order:cancel", "purchase_order", "cancel", "Cancel a purchase order", "purchasing"},
    {"purchase_order:receive", "purchase_order", "receive", "Record received goods against a purchase order", "purchasing"},
    {"sales_order:create", "sales_order", "create", "Create sales orders", "sales"},
    {"sales_order:read", "sales_order", "read", "View SO details", "sales"},
    {"sales_order:update", "sales_order", "update", "Modify sales orders", "sales"},
    {"sales_order:delete", "sales_order", "delete", "Cancel sales orders", "sales"},
    {"sales_order:list", "sales_order", "list", "List sales orders", "sales"},
    {"sales_order:cancel", "sales_order", "cancel", "Cancel a sales order", "sales"},
    {"quotation:create", "quotation", "create", "Create quotations", "sales"},
    {"quotation:read", "quotation", "read", "View quotation details", "sales"},
    {"quotation:update", "quotation", "update", "Modify quotations", "sales"},
    {"quotation:delete", "quotation", "delete", "Delete quotations", "sales"},
    {"quotation:list", "quotation", "list", "List quotations", "sales"},
    {"quotation:convert", "quotation", "convert", "Convert quotation to sales order", "sales"},
    {"customer:create", "customer", "create", "Create customers", "sales"},
    {"customer:read", "customer", "read", "View customer details", "sales"},
    {"customer:update", "customer", "update", "Modify customer information", "sales"},
    {"customer:delete", "customer", "delete", "Soft-delete customers", "sales"},
    {"customer:list", "customer", "list", "List customers", "sales"},
    {"supplier:create", "supplier", "create", "Create suppliers", "purchasing"},
    {"supplier:read", "supplier", "read", "View supplier details", "purchasing"},
    {"supplier:update", "supplier", "update", "Modify supplier information", "purchasing"},
    {"supplier:delete", "supplier", "delete", "Soft-delete suppliers", "purchasing"},
    {"supplier:list", "supplier", "list", "List suppliers", "purchasing"},
    {"price_level:create", "price_level", "create", "Create price levels", "catalog"},
    {"price_level:read", "price_level", "read", "View price level details", "catalog"},
    {"price_level:update", "price_level", "update", "Modify price levels", "catalog"},
    {"price_level:delete", "price_level", "delete", "Delete price levels", "catalog"},
    {"price_level:list", "price_level", "list", "List price levels", "catalog"},
    {"product_price:create", "product_price", "create", "Create product prices", "catalog"},
    {"product_price:read", "product_price", "read", "View product price details", "catalog"},
    {"product_price:update", "product_price", "update", "Modify product prices", "catalog"},
    {"product_price:delete", "product_price", "delete", "Delete product prices", "catalog"},
    {"product_price:list", "product_price", "list", "List product prices", "catalog"},
    {"driver:create", "driver", "create", "Create drivers", "logistics"},
    {"driver:read", "driver", "read", "View driver details", "logistics"},
    {"driver:update", "driver", "update", "Modify drivers", "logistics"},
    {"driver:delete", "driver", "delete", "Delete drivers", "logistics"},
    {"driver:list", "driver", "list", "List drivers", "logistics"},
    {"driver:deactivate", "driver", "deactivate", "Deactivate a driver", "logistics"},
    {"delivery:create", "delivery", "create", "Create deliveries", "logistics"},
    {"delivery:read", "delivery", "read", "View delivery details", "logistics"},
    {"delivery:update", "delivery", "update", "Modify deliveries", "logistics"},
    {"delivery:delete", "delivery", "delete", "Delete deliveries", "logistics"},
    {"delivery:list", "delivery", "list", "List deliveries", "logistics"},
    {"delivery:dispatch", "delivery", "dispatch", "Dispatch a delivery", "logistics"},
    {"delivery:complete", "delivery", "complete", "Mark delivery as completed", "logistics"},
    {"delivery:cancel", "delivery", "cancel", "Cancel a delivery", "logistics"},
    {"delivery:void", "delivery", "void", "Void a delivery", "logistics"},
    {"sales_return:create", "sales_return", "create", "Create sales returns", "sales"},
    {"sales_return:read", "sales_return", "read", "View sales return details", "sales"},
    {"sales_return:update", "sales_return", "update", "Modify sales returns", "sales"},
    {"sales_return:delete", "sales_return", "delete", "Delete sales returns", "sales"},
    {"sales_return:list", "sales_return", "list", "List sales returns", "sales"},
    {"sales_return:approve", "sales_return", "approve", "Approve sales returns", "sales"},
    {"sales_return:cancel", "sales_return", "cancel", "Cancel customer returns", "inventory"},
    {"sales_return:process", "sales_return", "process", "Process/post customer returns", "inventory"},
    {"purchase_return:create", "purchase_return", "create", "Create purchase returns", "purchasing"},
    {"purchase_return:read", "purchase_return", "read", "View purchase return details", "purchasing"},
    {"purchase_return:update", "purchase_return", "update", "Modify purchase returns", "purchasing"},
    {"purchase_return:delete", "purchase_return", "delete", "Delete purchase returns", "purchasing"},
    {"purchase_return:list", "purchase_return", "list", "List purchase returns", "purchasing"},
    {"purchase_return:approve", "purchase_return", "approve", "Approve purchase returns", "purchasing"},
    {"purchase_return:cancel", "purchase_return", "cancel", "Cancel supplier returns", "inventory"},
    {"purchase_return:close", "purchase_return", "close", "Close supplier returns", "inventory"},
    {"damage_case:create", "damage_case", "create", "Create damage cases", "inventory"},
    {"damage_case:read", "damage_case", "read", "View damage case details", "inventory"},
    {"damage_case:update", "damage_case", "update", "Modify damage cases", "inventory"},
    {"damage_case:delete", "damage_case", "delete", "Delete damage cases", "inventory"},
    {"damage_case:list", "damage_case", "list", "List damage cases", "inventory"},
    {"damage_case:cancel", "damage_case", "cancel", "Cancel damage cases", "inventory"},
    {"damage_case:post", "damage_case", "post", "Post damage case inventory impact", "inventory"},
    {"transaction:create", "transaction", "create", "Record financial transactions", "finance"},
    {"transaction:read", "transaction", "read", "View transaction details", "finance"},
    {"transaction:list", "transaction", "list", "List transactions", "finance"},
    {"transaction:delete", "transaction", "delete", "Delete financial transactions", "finance"},
    {"transaction:reverse", "transaction", "reverse", "Reverse posted financial transactions", "finance"},
    {"transaction:post", "transaction", "post", "Post draft financial transactions", "finance"},
    {"transaction:update", "transaction", "update", "Modify transactions", "finance"},
    {"transaction:allocate", "transaction", "allocate", "Allocate transactions to invoices/expenses", "finance"},
    {"expense_category:create", "expense_category", "create", "Create expense categories", "finance"},
    {"expense_category:read", "expense_category", "read", "View expense category details", "finance"},
    {"expense_category:update", "expense_category", "update", "Modify expense categories", "finance"},
    {"expense_category:delete", "expense_category", "delete", "Delete expense categories", "finance"},
    {"expense_category:list", "expense_category", "list", "List expense categories", "finance"},
    {"expense:create", "expense", "create", "Create expenses", "finance"},
    {"expense:read", "expense", "read", "View expense details", "finance"},
    {"expense:update", "expense", "update", "Modify expenses", "finance"},
    {"expense:delete", "expense", "delete", "Delete expenses", "finance"},
    {"expense:list", "expense", "list", "List expenses", "finance"},
    {"expense:approve", "expense", "approve", "Approve expenses", "finance"},
    {"expense:cancel", "expense", "cancel", "Cancel an expense", "finance"},
    {"payroll:create", "payroll", "create", "Create payroll runs", "finance"},
    {"payroll:read", "payroll", "read", "View payroll runs", "finance"},
    {"payroll:update", "payroll", "update", "Modify payroll runs", "finance"},
    {"payroll:delete", "payroll", "delete", "Delete payroll runs", "finance"},
    {"payroll:list", "payroll", "list", "List payroll runs", "finance"},
    {"payroll:approve", "payroll", "approve", "Approve payroll runs", "finance"},
    {"payroll:cancel", "payroll", "cancel", "Cancel a payroll run", "finance"},
    {"employee:create", "employee", "create", "Create employees", "finance"},
    {"employee:read", "employee", "read", "View employee details", "finance"},
    {"employee:update", "employee", "update", "Modify employees", "finance"},
    {"employee:delete", "employee", "delete", "Delete/archive employees", "finance"},
    {"employee:list", "employee", "list", "List employees", "finance"},
    {"investor:create", "investor", "create", "Create investors", "finance"},
    {"investor:read", "investor", "read", "View investor details", "finance"},
    {"investor:update", "investor", "update", "Modify investors", "finance"},
    {"investor:delete", "investor", "delete", "Delete investors", "finance"},
    {"investor:list", "investor", "list", "List investors", "finance"},
    {"investment:create", "investment", "create", "Create investments", "finance"},
    {"investment:read", "investment", "read", "View investment details", "finance"},
    {"investment:update", "investment", "update", "Modify investments", "finance"},
    {"investment:delete", "investment", "delete", "Delete investments", "finance"},
    {"investment:list", "investment", "list", "List investments", "finance"},
    {"investment:approve", "investment", "approve", "Activate investments (assign number)", "finance"},
    {"investment:close", "investment", "close", "Close an active investment", "finance"},
    {"investment_plan:create", "investment_plan", "create", "Create investment plans", "finance"},
    {"investment_plan:read", "investment_plan", "read", "View investment plans", "finance"},
    {"investment_plan:update", "investment_plan", "update", "Modify investment plans", "finance"},
    {"investment_plan:delete", "investment_plan", "delete", "Delete investment plans", "finance"},
    {"investment_plan:list", "investment_plan", "list", "List investment plans", "finance"},
    {"investment_ledger:create", "investment_ledger", "create", "Create investment ledger entries", "finance"},
    {"investment_ledger:read", "investment_ledger", "read", "View investment ledger entries", "finance"},
    {"investment_ledger:list", "investment_ledger", "list", "List investment ledger entries", "finance"},
    {"investment_ledger:update", "investment_ledger", "update", "Modify investment ledger entries", "finance"},
    {"investment_ledger:delete", "investment_ledger", "delete", "Delete investment ledger entries", "finance"},
    {"share_class:create", "share_class", "create", "Create share classes", "governance"},
    {"share_class:read", "share_class", "read", "View share class details", "governance"},
    {"share_class:update", "share_class", "update", "Modify share classes", "governance"},
    {"share_class:delete", "share_class", "delete", "Delete share classes", "governance"},
    {"share_class:list", "share_class", "list", "List share classes", "governance"},
    {"equity_holder:create", "equity_holder", "create", "Create equity holders", "governance"},
    {"equity_holder:read", "equity_holder", "read", "View equity holder details", "governance"},
    {"equity_holder:update", "equity_holder", "update", "Modify equity holders", "governance"},
    {"equity_holder:delete", "equity_holder", "delete", "Delete equity holders", "governance"},
    {"equity_holder:list", "equity_holder", "list", "List equity holders", "governance"},
    {"equity_transaction:create", "equity_transaction", "create", "Create equity transactions", "governance"},
    {"equity_transaction:read", "equity_transaction", "read", "View equity transactions", "governance"},
    {"equity_transaction:update", "equity_transaction", "update", "Modify equity transactions", "governance"},
    {"equity_transaction:delete", "equity_transaction", "delete", "Delete equity transactions", "governance"},
    {"equity_transaction:list", "equity_transaction", "list", "List equity transactions", "governance"},
    {"equity_transaction:approve", "equity_transaction", "approve", "Approve equity transactions", "governance"},
    {"equity_transaction:cancel", "equity_transaction", "cancel", "Cancel an equity transaction", "governance"},
    {"equity:manage", "equity", "manage", "Manage cap table and equity operations", "governance"},
    {"equity:read", "equity", "read", "View cap table, share classes, equity holders", "governance"},
    {"loyalty:read", "loyalty", "read", "View loyalty program", "loyalty"},
    {"loyalty:update", "loyalty", "update", "Modify loyalty program", "loyalty"},
    {"loyalty:manage", "loyalty", "manage", "Configure loyalty program settings", "loyalty"},
    {"loyalty:adjust", "loyalty", "adjust", "Manually adjust customer loyalty points", "loyalty"},
    {"report:read", "report", "read", "View reports", "reporting"},
    {"report:update", "report", "update", "Manage report definitions", "reporting"},
    {"report:export", "report", "export", "Export reports", "reporting"},
    {"report:create", "report", "create", "Create report definitions", "reporting"},
    {"report:delete", "report", "delete", "Soft-delete report definitions", "reporting"},
    {"permission:list", "permission", "list", "List system permissions", "system"},
    {"permission:read", "permission", "read", "View available permissions", "system"},
    {"permission:assign", "permission", "assign", "Assign/unassign permissions to roles", "system"},
    {"settings:read", "settings", "read", "View system settings", "system"},
    {"settings:update", "settings", "update", "Modify system settings", "system"},
    {"session:read", "session", "read", "View own active sessions", "system"},
    {"session:revoke", "session", "revoke", "Revoke own or others' sessions", "system"},
    {"audit_log:read", "audit_log", "read", "View audit logs", "system"},
    {"system:admin", "system", "admin", "Platform operator access for /private/v1/admin only", "system"},
    {"system:owner", "system", "owner", "Business tenant owner marker without private admin access", "system"},
    {"sync:force", "sync", "force", "Force a sync push/pull cycle", "system"},
    {"sync:resolve_conflict", "sync", "resolve_conflict", "Resolve sync conflicts from conflict inbox", "system"},
    {"sync:outbox:delete", "sync", "outbox:delete", "Delete a stuck or errored row from the local sync outbox.", "system"},
    {"attendance:read", "attendance", "read", "View employee attendance", "hr"},
    {"attendance:manage", "attendance", "manage", "Mark and edit employee attendance", "hr"},
    {"advance:read", "advance", "read", "View salary advances", "hr"},
    {"advance:create", "advance", "create", "Issue salary advances", "hr"},
    {"advance:cancel", "advance", "cancel", "Cancel a fully-outstanding salary advance", "hr"},
    {"commission:assign", "commission", "assign", "Assign salesmen and commission terms to a sales order", "hr"},
    {"commission:read", "commission", "read", "View commission assignments and entries", "hr"},
    {"audit:read", "audit", "read", "View and export system audit logs.", "Foundation"},
}};

// m0020_product_display.
inline constexpr std::array<PermissionSeed, 7> kDisplayPermissions{{
    {"display_position:create", "display_position", "create", "Create display positions", "inventory"},
    {"display_position:update", "display_position", "update", "Modify display positions", "inventory"},
    {"display_position:delete", "display_position", "delete", "Delete display positions", "inventory"},
    {"display_position:list", "display_position", "list", "List display positions", "inventory"},
    {"product_display:update", "product_display", "update", "Change product display status", "inventory"},
    {"product_display:list", "product_display", "list", "List product display status", "inventory"},
    {"product_display:read", "product_display", "read", "View product display history", "inventory"},
}};

// The migrations that add exactly one permission.
inline constexpr PermissionSeed kPoAdjustPricePermission{"purchase_order:adjust_price", "purchase_order", "adjust_price",
                                                         "Adjust purchase order prices after receipt", "trading"};
// The cost price has a code of its own beside "product:read", so seeing a product and seeing what
// it cost can be granted separately. The action is "cost_read", and an exact test for
// "product:read" does not match it. The category is the one the seed's product rows use, so it
// groups with them. In the joined list this row has index 238: the seed fills 0 to 229, the
// display rows 230 to 236, and the purchase order price row takes 237.
inline constexpr PermissionSeed kProductCostPermission{"product:cost_read", "product", "cost_read",
                                                       "View product cost price", "catalog"};
// One code covers both removing a line and editing it in place, so these two cannot be granted
// apart. It stands beside "sales_order:update" for orders that are already shipped or locked, and
// has the category "trading" where the seed's sales order rows have "sales". The action word also
// occurs in "inventory:correct", which concerns stock takes, so the action alone does not identify
// the row. Its index in the joined list is 245, directly after the six evaluation rows at 239 to
// 244.
inline constexpr PermissionSeed kSalesOrderCorrectPermission{
    "sales_order:correct", "sales_order", "correct",
    "Correct a shipped/locked sales order line (remove or edit in place)", "trading"};
// Settling the credit is a step of its own, apart from "sales_return:approve" and
// "sales_return:process", so the three can go to different roles. Those two rows differ in
// category, "sales" for approve and "inventory" for process; this one sides with approve. A screen
// grouped by category would thus show refund and process in different places although they share a
// resource. The row has index 246 in the joined list.
inline constexpr PermissionSeed kSalesReturnRefundPermission{"sales_return:refund", "sales_return", "refund",
                                                             "Settle customer credit from a sales return", "sales"};
// The description narrows what the code suggests: the write-off concerns the commission on an
// unpaid order, and the customer's debt stays as it is. A reader going by "write_off_bad_debt"
// alone could take it for clearing that debt. The whole phrase after the colon is one action, so a
// shortened "sales_order:write_off" would hash to another id and match no row here. The joined
// list holds it at index 247.
inline constexpr PermissionSeed kWriteOffBadDebtPermission{
    "sales_order:write_off_bad_debt", "sales_order", "write_off_bad_debt",
    "Write off unpaid sales order commission without changing customer debt", "trading"};
// The only row whose resource is "whatsapp", and a single code serves both linking and unlinking.
// The description speaks of one PC, but the struct has no field for a device, so that scope is not
// something the row can express. It has index 248 in the joined list. The row after it there is
// not the next constant below: the seven production rows come in between, at 249 to 255, so the
// order of declarations in this header must not be taken for the order of the list.
inline constexpr PermissionSeed kWhatsappLinkPermission{
    "whatsapp:link", "whatsapp", "link",
    "Link or unlink this PC as a WhatsApp device for one-click document sharing", "system"};
// A narrower grant than "transaction:create": its holder can record a receipt against an order
// without general rights over transactions. The resource is "sales_order", so a search by the
// resource "transaction" or by the category "finance" does not find it, although it is about
// money. "purchase_order:receive" has a similar name but concerns goods. In the joined list it
// follows the production rows, at index 256.
inline constexpr PermissionSeed kReceivePaymentPermission{
    "sales_order:receive_payment", "sales_order", "receive_payment",
    "Record a customer receipt against a sales order without full transaction access", "trading"};
// Adds to "inventory:read" for a user tied to one branch and concerns the stock of the others. Its
// code begins with the whole of "inventory:read", so codes must be compared in full: a prefix test
// for the plain read permission would also accept this one. The struct has no field saying that
// one permission includes another, so the row itself does not imply the plain read. Its index in
// the joined list is 257.
inline constexpr PermissionSeed kReadOtherBranchesPermission{
    "inventory:read_other_branches", "inventory", "read_other_branches",
    "Read stock snapshots outside a branch-locked user's home branch", "inventory"};
// The only row whose resource is "finance"; elsewhere that word is a category. Filtering by the
// resource "finance" thus returns this row alone, while filtering by the category also returns
// transactions, expenses, payroll and more. One code opens all the figures named in the
// description, stock value included, so receivables cannot be granted without payables. The action
// is "view_kpis" rather than "read", and a lookup for "finance:read" finds nothing. The row has
// index 258 in the joined list.
inline constexpr PermissionSeed kViewKpisPermission{
    "finance:view_kpis", "finance", "view_kpis",
    "View tenant-wide money KPIs (receivables, payables, advances, stock value)", "finance"};
// Kept apart from "customer:delete", which the seed describes as a soft delete: this one removes
// history for good, so holding the first should not be read as holding the second. It is also the
// only row in the category "customer", as the five customer rows of the seed are under "sales"; a
// list filtered by "sales" leaves it out. It closes the joined list at index 259. A row appended
// after it leaves the existing indexes alone, while one inserted earlier shifts those behind it,
// though no id changes either way.
inline constexpr PermissionSeed kCustomerPurgePermission{"customer:purge", "customer", "purge",
                                                         "Permanently purge a customer's synced history", "customer"};

// m0024_hr_evaluations.
inline constexpr std::array<PermissionSeed, 6> kEvaluationPermissions{{
    {"evaluation:create", "evaluation", "create", "Record an employee evaluation", "hr"},
    {"evaluation:read", "evaluation", "read", "View an employee evaluation", "hr"},
    {"evaluation:update", "evaluation", "update", "Edit an employee evaluation", "hr"},
    {"evaluation:delete", "evaluation", "delete", "Delete an employee evaluation", "hr"},
    {"evaluation:list", "evaluation", "list", "List employee evaluations", "hr"},
    {"evaluation_config:manage", "evaluation_config", "manage", "Configure evaluation categories and grade bands", "hr"},
}};

// m0054_production_orders.
inline constexpr std::array<PermissionSeed, 7> kProductionPermissions{{
    {"production:list", "production", "list", "List production orders", "inventory"},
    {"production:read", "production", "read", "Read production orders", "inventory"},
    {"production:create", "production", "create", "Create production orders", "inventory"},
    {"production:update", "production", "update", "Update draft production orders", "inventory"},
    {"production:delete", "production", "delete", "Delete draft production orders", "inventory"},
    {"production:post", "production", "post", "Post production orders", "inventory"},
    {"production:cancel", "production", "cancel", "Cancel posted production orders", "inventory"},
}};

// Every permission a full run of the list leaves in the catalogue, seed first.
std::vector<PermissionSeed> full_permission_catalogue();

}  // namespace ferrovane::migrations::shared
