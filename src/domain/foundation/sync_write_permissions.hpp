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

#include <nlohmann/json.hpp>

namespace ferrovane::domain::foundation {

struct SyncWritePermission {
  std::string_view table;
  std::span<const std::string_view> resources;
};

// The codes under which commands delete rows of a table: its delete
// command's own, and those of the commands that delete its rows as part of
// their own write (an order's update removing a charge deletes the charge's
// draft expense). A change that
// deletes such a row (a delete, or the row sent with its deletion time)
// needs one of them beside a write code of the table, so that a user whose
// role lost the right to delete cannot delete from a PC that has not yet
// heard of it. The commands check these same codes.
inline constexpr std::string_view kCustomerDelete = "customer:delete";
inline constexpr std::string_view kSupplierDelete = "supplier:delete";
inline constexpr std::string_view kPriceLevelDelete = "price_level:delete";
inline constexpr std::string_view kAttributeTemplateDelete = "attribute_template:delete";
inline constexpr std::string_view kDriverDelete = "driver:delete";
inline constexpr std::string_view kEmployeeDelete = "employee:delete";
inline constexpr std::string_view kSalesOrderDelete = "sales_order:delete";
inline constexpr std::string_view kSalesOrderUpdate = "sales_order:update";
inline constexpr std::string_view kDeliveryUpdate = "delivery:update";
inline constexpr std::string_view kExpenseDelete = "expense:delete";
inline constexpr std::string_view kTransactionDelete = "transaction:delete";
inline constexpr std::string_view kPayrollDelete = "payroll:delete";
inline constexpr std::string_view kEquityTransactionDelete = "equity_transaction:delete";
inline constexpr std::string_view kInvestmentDelete = "investment:delete";
inline constexpr std::string_view kInvestmentPlanDelete = "investment_plan:delete";
inline constexpr std::string_view kInvestmentPlanUpdate = "investment_plan:update";
inline constexpr std::string_view kStockTransferDelete = "stock_transfer:delete";
inline constexpr std::string_view kProductionDelete = "production:delete";
inline constexpr std::string_view kProductionUpdate = "production:update";
inline constexpr std::string_view kProductDelete = "product:delete";
inline constexpr std::string_view kProductPriceDelete = "product_price:delete";
// A commission rule is deleted under the right to change products.
inline constexpr std::string_view kProductUpdate = "product:update";
inline constexpr std::string_view kLocationDelete = "location:delete";
inline constexpr std::string_view kStockTransferUpdate = "stock_transfer:update";
inline constexpr std::string_view kDisplayPositionDelete = "display_position:delete";
// Attendance is deleted under the right to keep it, evaluation categories
// and grade bands under the right to configure evaluations.
inline constexpr std::string_view kAttendanceManage = "attendance:manage";
inline constexpr std::string_view kEvaluationConfigure = "evaluation_config:manage";
inline constexpr std::string_view kEvaluationCreate = "evaluation:create";
inline constexpr std::string_view kEvaluationDelete = "evaluation:delete";
inline constexpr std::string_view kExpenseCategoryDelete = "expense_category:delete";
inline constexpr std::string_view kInvestorDelete = "investor:delete";
inline constexpr std::string_view kShareClassDelete = "share_class:delete";
inline constexpr std::string_view kEquityHolderDelete = "equity_holder:delete";
inline constexpr std::string_view kInvestmentLedgerDelete = "investment_ledger:delete";
// Accruals are processed under the right to write ledger entries.
inline constexpr std::string_view kInvestmentLedgerCreate = "investment_ledger:create";
// The reference types of the ledger entries that accruals write (naming
// the earning plan, or the profit pool's period, they accrue), and delete
// when a period is accrued again: told by their reference, which the
// ledger's own commands neither write nor change, and not by their type,
// which the ledger's create and edit may set to an accrual's by hand.
inline constexpr std::string_view kPlanAccrualReference = "investment_plan";
inline constexpr std::string_view kPoolAccrualReference = "investment_pool_period";
// The source document type of the draft expense an order's charge billed to
// the company makes, which the charge's taking off deletes.
inline constexpr std::string_view kChargeExpenseSource = "sales_order_charge";

// The codes of the commands that move a record on under a right of their
// own (its cancel, approval, posting, ...), beside the right to write its
// table: a pushed change that moves such a row from the state the server
// holds to another needs one of its move's codes, so that a user whose role
// lost the right to cancel orders cannot cancel one from a PC that has not
// yet heard of it. The commands check these same codes.
inline constexpr std::string_view kSalesOrderCreate = "sales_order:create";
inline constexpr std::string_view kSalesOrderCancel = "sales_order:cancel";
inline constexpr std::string_view kPurchaseOrderCancel = "purchase_order:cancel";
inline constexpr std::string_view kSalesReturnApprove = "sales_return:approve";
inline constexpr std::string_view kSalesReturnCancel = "sales_return:cancel";
inline constexpr std::string_view kSalesReturnProcess = "sales_return:process";
inline constexpr std::string_view kPurchaseReturnApprove = "purchase_return:approve";
inline constexpr std::string_view kPurchaseReturnCancel = "purchase_return:cancel";
inline constexpr std::string_view kPurchaseReturnClose = "purchase_return:close";
inline constexpr std::string_view kDamageCasePost = "damage_case:post";
inline constexpr std::string_view kDamageCaseCancel = "damage_case:cancel";
inline constexpr std::string_view kExpenseApprove = "expense:approve";
inline constexpr std::string_view kExpenseCancel = "expense:cancel";
inline constexpr std::string_view kAdvanceCancel = "advance:cancel";
// The state a salary advance is created in, and the one its cancel moves
// it to.
inline constexpr std::string_view kAdvanceOutstanding = "outstanding";
inline constexpr std::string_view kAdvanceCancelled = "cancelled";
inline constexpr std::string_view kPayrollApprove = "payroll:approve";
inline constexpr std::string_view kTransactionReverse = "transaction:reverse";
inline constexpr std::string_view kEquityTransactionApprove = "equity_transaction:approve";
inline constexpr std::string_view kInvestmentApprove = "investment:approve";
inline constexpr std::string_view kStockTakeComplete = "stock_take:complete";
inline constexpr std::string_view kStockTakeCancel = "stock_take:cancel";
inline constexpr std::string_view kStockTransferDispatch = "stock_transfer:dispatch";
inline constexpr std::string_view kStockTransferReceive = "stock_transfer:receive";
inline constexpr std::string_view kStockTransferCancel = "stock_transfer:cancel";
inline constexpr std::string_view kProductionPost = "production:post";
inline constexpr std::string_view kProductionCancel = "production:cancel";

// The states, besides its life's first, that a command creates a record
// whose moves are judged in under the table's plain right: an expense paid
// at once (a salary advance's payout, a payroll run's pay), a transaction
// posted as it is made (a payment, a posted creation, a return's credit).
// A command that creates a record and moves it on at once under a move's
// own right (a production order created and posted, a damage case created
// and completed) creates it in its first state and moves it. A salary
// advance, without a life, is created outstanding. A record the server
// holds no copy of is judged as reached from these states.
inline constexpr std::string_view kExpensePaid = "paid";
inline constexpr std::string_view kTransactionPosted = "posted";

// The state column of a record whose moves are declared without a declared
// life (a salary advance, whose recoveries move it on by the limits of its
// amount, and which only its cancel moves under a right of its own): only
// its declared moves are judged, each from the state the server holds (the
// one it names, or any).
struct SyncMoveState {
  std::string_view table;
  std::string_view column;
};

// A move of a record of `table` (its declared life's state column, or its
// `SyncMoveState` column) to `to`,
// from `from` (empty: from any state), and the codes of the commands that
// make it: any one of them grants it. A move made besides by another
// command as part of its own (an advance's cancel cancelling its expense and
// reversing its payment) is declared again with that command's code beside
// the move's own, where `kind_column` is named only for a row whose
// `kind_column` is `kind` (the payment of an expense, by its reference
// type); any declaration of the move that matches the row grants it. A move
// made by a command under the table's plain right (a confirm), or by the
// lines' own figures (an order received or completed in full, which a
// device that pulls the last of them makes too), is not declared.
struct SyncMovePermission {
  std::string_view table;
  std::string_view to;
  std::string_view from;
  std::span<const std::string_view> codes;
  std::string_view kind_column = {};
  std::string_view kind = {};
};

// A state a command creates a record of `table` in besides its life's first
// (`SyncMoveState`'s records have none: all their created states are
// declared), where `held_column` is named only for a row that holds a value
// in it: an expense paid at once holds its paid time, which a draft
// cancelled before it was paid never holds, so that such a draft is judged
// from the draft alone.
struct SyncCreatedState {
  std::string_view table;
  std::string_view state;
  std::string_view held_column = {};
};

// The codes that grant deleting a row of `table`, any one of them: its
// delete command's own first, then those of the commands that delete its
// rows besides, where `kind_column` is named only for a row whose
// `kind_column` is `kind` (a charge's expense, by its source document's
// type); any declaration of the table that matches the row grants it.
struct SyncDeletePermission {
  std::string_view table;
  std::span<const std::string_view> codes;
  std::string_view kind_column = {};
  std::string_view kind = {};
};

// Every table whose deletes take codes of their own, with them, the
// table's first declaration its delete command's own. A table not listed
// takes any write code of it for a delete (a line of a document goes with
// the document's save).
std::span<const SyncDeletePermission> sync_delete_permissions();

// Whether a declaration of `table`'s deletes names a kind: its deletes go
// with the row as deleted, by which the server tells its kind.
bool sync_delete_judged_by_kind(std::string_view table);

// The columns the declarations of `table`'s deletes and moves tell a row's
// kind by (a ledger entry's type, an expense's source document type, a
// transaction's reference type): none for a table whose rights go by no
// kind.
std::vector<std::string_view> sync_kind_columns(std::string_view table);

// Nothing when `codes` allow `pushed`, a change of `held` (the row of
// `table` the server holds, in `held_state`, none where it is deleted or
// holds none) that keeps the value of each of its kind columns
// (`sync_kind_columns`) to or from a kind declared, or that they would
// allow as either kind; otherwise "permission denied: requires <code>". A
// kind grants rights its rows alone take (an accrual's delete under the
// right to process accruals, an expense payment's reverse under the
// expense's cancel), so a kind changed by an ordinary write would let a
// later delete or move of the row go under the weaker right: an ordinary
// entry given an accrual's reference, then deleted by a clerk who may not
// delete ledger entries. No command changes a ledger entry's reference to
// or from an accrual's, an expense's source, or a posted transaction's
// reference (the transaction's edit changes only a draft's, which no
// kind's move leaves from), so the server, which cannot tell why the kind
// changed, judges the change as the stricter of the two: as the row's
// delete (a table whose deletes are told by kind) and each move a kind is
// declared for that its life makes from `held_state`, each judged for the
// row as held and as pushed, the row's delete first.
std::optional<std::string> sync_kind_change_refusal(std::string_view table,
                                                    std::optional<std::string_view> held_state,
                                                    const nlohmann::json& held,
                                                    const nlohmann::json& pushed,
                                                    const std::vector<std::string>& codes);

// Every move that takes a code of its own, one entry per (table, to, from).
std::span<const SyncMovePermission> sync_move_permissions();

// The column that holds the state of `table`'s records whose moves are
// judged: its declared life's, or its `SyncMoveState`'s; none for a table
// with neither.
std::optional<std::string_view> sync_move_state_column(std::string_view table);

// Every table whose moves are declared without a life, with its state column.
std::span<const SyncMoveState> sync_move_states();

// Every state a record is created in besides its life's first.
std::span<const SyncCreatedState> sync_created_states();

// The states a command creates `row` of `table` in: its life's first state,
// then the declared ones of the table that match the row; none for a table
// whose moves are not judged.
std::vector<std::string_view> sync_created_states(std::string_view table,
                                                  const nlohmann::json& row);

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

// Nothing when `codes` allow deleting `row` (the row pushed, or an empty
// object for a delete sent without it) of `table`: one of the codes of a
// declaration of the table that matches the row, "system:owner" or
// "system:admin", or a table without any; otherwise "permission denied:
// requires <code>", naming its delete command's own.
std::optional<std::string> sync_delete_refusal(std::string_view table, const nlohmann::json& row,
                                               const std::vector<std::string>& codes);

// Nothing when `codes` allow moving a row of `table` from `from` (the state
// the server holds) to `to` (the state pushed), `row` the row pushed;
// otherwise "permission denied: requires <code>", naming the first code of
// the first declaration of the first move they lack. A
// state pushed two or more moves on from the held one (a draft approved and
// completed on a PC apart) takes the codes of every move of the shortest way
// the record's life leads there; a state its life does not lead to is left
// to the life's own check. A record without a life (a `SyncMoveState`'s)
// is judged by the declarations of the one move from `from` to `to`; a row
// of a table with neither is left alone.
std::optional<std::string> sync_move_refusal(std::string_view table, std::string_view from,
                                             std::string_view to, const nlohmann::json& row,
                                             const std::vector<std::string>& codes);

// Nothing when `codes` allow `row` of `table`, a record the server holds no
// copy of, pushed in `state`: a state its create writes
// (`sync_created_states`), or one that a way from such a state leads to
// whose moves they grant, as sync_move_refusal judges a move from a held
// state; otherwise the refusal of the way from the first created state that
// leads there. A state no created state leads to is left to the life's own
// check, and a table whose moves are not judged is left alone.
std::optional<std::string> sync_new_row_refusal(std::string_view table, std::string_view state,
                                                const nlohmann::json& row,
                                                const std::vector<std::string>& codes);

}  // namespace ferrovane::domain::foundation
