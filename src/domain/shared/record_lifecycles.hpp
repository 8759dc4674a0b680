// The lives of the documents whose status money and stock hang on: each
// record's states and the moves between them, its delete among them (to
// `kDeleted`). The commands ask these declarations before they move a record
// on one device, and the server's push check asks the same ones of the row it
// holds, so that what one device refuses (deleting a confirmed order,
// cancelling a received one) two devices apart cannot do either.
//
// Each declaration is the record's whole life: a move it does not list is
// refused, by the command and by the server alike.
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace ferrovane::domain::shared::lifecycle {

// The state a delete moves a record to.
inline constexpr std::string_view kDeleted = "deleted";

struct Move {
  std::string_view from;
  std::string_view to;
};

// Live rows that keep a record from being deleted, in any state: rows of
// `table` naming it in `column` whose `kind_column` is `kind` (the posted
// accruals of an earning plan), every live one where no `kind_column` is
// named (the memberships of an investment in a pool). A delete is refused
// while the workspace holds one, by the command and by the server alike,
// with the text `kept_refusal` gives.
struct KeptBy {
  std::string_view table;
  std::string_view column;
  std::string_view kind_column;
  std::string_view kind;
  std::string_view noun;    // the record in the text: "plan"
  std::string_view rows;    // the rows in the text: "posted accrual(s)"
  std::string_view advice;  // what to do instead
  // The command's own text, where it words the refusal by what holds the
  // record: its "{}" the command's name of it ("the pool Growth"), or, on
  // the server, which reads none, `holder` ("a profit pool"). Empty: the
  // text is worded from the count of rows.
  std::string_view refusal = {};
  std::string_view holder = {};
};

// Lines whose figure keeps a record from some of its moves: rows of `table`
// naming it in `column` whose `figure` is above zero (an order line shipped
// in part keeps its order from a cancel). A move to one of `to` is refused
// while the workspace holds one, by the command and by the server alike,
// with the command's text `refusal`.
struct HeldBack {
  std::string_view table;
  std::string_view column;
  std::string_view figure;
  std::span<const std::string_view> to;
  std::string_view refusal;
};

// Money that keeps a record from some of its moves: the live allocations
// of posted transactions naming it as a document of `kind` (their
// applies_to_type), above zero (an order a customer paid for in part is not
// cancelled or deleted, its money settling nothing). A move to one of `to`
// is refused while the workspace holds one, by the command and by the
// server alike, with the command's text `refusal`.
struct PaidBack {
  std::string_view kind;
  std::span<const std::string_view> to;
  std::string_view refusal;
};

// A row that moves the goods of a record's lines besides the lines' own
// figure (a dispatch's delivery and its stock movement), which a state the
// lines' figures hold the record back from (`HeldBack::to`: a cancelled or
// deleted order) forbids as the figures themselves: one device moves no goods
// of a cancelled order, and the server takes none either, whichever push its
// rows come in. A row of `table` naming the record in `column`, or, where
// `through` is named, naming in `column` a row of `through` that names the
// record in `through_column` (a dispatch's movement names its delivery, the
// delivery its order); where a `kind_column` is named, only a row whose
// `kind_column` is `kind`; where a `state` is named, only a row moved to one
// of `moved` (a delivery dispatched), else only one new to the server. A
// record that lives no longer than the step that wrote its items (a
// delivery, a return, a damage case), refused at the push, takes the push's
// rows new to the server that name it so along, its step's goods with it.
struct MovesGoods {
  std::string_view table;
  std::string_view column;
  std::string_view kind_column = {};
  std::string_view kind = {};
  std::string_view through = {};
  std::string_view through_column = {};
  std::string_view state = {};
  std::span<const std::string_view> moved = {};
};

// The rows of another record made of this one in one step with a move of
// its own (a sales order made of a quotation, which its conversion moves to
// converted): rows of `table` naming it in `column`, written with its move
// to `state`. One device makes both or neither, and the server takes
// neither without the other: a move to `state` that it refuses, or one made
// on a copy it holds no longer (another device moved the record since this
// one read it), takes the push's made rows along, with the rows naming
// them; and a made row new to the server that comes without the move (sent
// again on its own while the move waits in review) is refused while the
// server holds the record in another state. Made rows that name no column
// of it (an empty `column`: a return's taking back of its salesmen's
// commission, which names only the order) are tied to it by the device's
// step of the move alone: those of the move's step go with it. Where the
// record names the one made of it (`names`: a quotation's order), a made row
// new to the server is refused while the server holds the record so moved
// naming another (another device's conversion, its order deleted since, so
// that no one-order limit counts it). Where a `kind_column` is named, only a
// row whose `kind_column` is `kind` is made of it (money whose reference
// type names a sales return, not an expense's payment naming its expense).
// Where made rows are written only with the move (`with_move_only`: a
// delivery's commission, earned as it is delivered, where an order may name
// a quotation on its own), one new to the server is refused as well while
// the server holds no such record at all and the push does not carry its
// move (a delivery refused past its line, its commission sent again linked
// by a payroll run's payment). Where made rows are only those of a derived
// identity (`derived_only`: an expense's payment, the one row its step
// computes), a row naming the record that a person wrote by hand (money
// whose reference the user gave) is not made of it and is judged as any
// other.
struct MadeInto {
  std::string_view table;
  std::string_view column;
  std::string_view state;
  std::string_view names = {};
  std::string_view kind_column = {};
  std::string_view kind = {};
  bool with_move_only = false;
  bool derived_only = false;
};

struct Lifecycle {
  std::string_view table;   // the synchronised table
  std::string_view record;  // the record's name in texts: "sales order"
  std::string_view column;  // the column that holds the state
  std::span<const std::string_view> states;
  std::span<const Move> moves;
  // The states in which the record takes no change at all, nor do the rows
  // that name it (a completed count and its lines): a change pushed to one
  // the server holds so is refused, even one that keeps the state.
  std::span<const std::string_view> closed = {};
  // The rows whose being live forbids the record's delete.
  std::span<const KeptBy> kept_by = {};
  // The lines whose figures forbid some of its moves.
  std::span<const HeldBack> held_back = {};
  // The payments that forbid some of its moves.
  std::span<const PaidBack> paid_back = {};
  // The rows besides its lines' figures that move its lines' goods, which
  // the states its `held_back` lines keep it from forbid.
  std::span<const MovesGoods> goods = {};
  // The states, besides those its `held_back` lines keep it from, in which
  // no goods of its lines move, by its lines' figures and its `goods` rows
  // alike (a draft purchase order, which one device receives nothing into
  // before it is confirmed).
  std::span<const std::string_view> no_goods = {};
  // The records made of it with one of its moves.
  std::span<const MadeInto> made_into = {};
  // Its goods move with its own moves alone (a production order's posting
  // and its cancel): a goods row new to the server naming a record it holds
  // is taken only where the push moves the record on from the state the
  // server holds, on the server's copy. A posting or a cancel made on a copy
  // another device moved since moves nothing, as one device moves a posted
  // order's goods once and gives them back once.
  bool goods_with_moves = false;
  // The states in which the rows that name the record take no change (a
  // paid payroll run's items, which pay what its payment booked), nor does
  // its own row over the server's copy (built on the server's version, a
  // copy kept over it), no device writing it once it is there; its own row
  // pushed in the state again on an older copy is left to its version as
  // any row is (two devices that paid one run apart book the same rows of
  // it, and the device that moved it there may send that again).
  std::span<const std::string_view> lines_closed = {};
  // The tables of rows naming the record that its `closed` states leave
  // open, written by a step of their own rather than by a change of the
  // record (a closed pool's periods, which the accrual run splits again
  // when another device's sales of a period it accrued while active come
  // late).
  std::span<const std::string_view> open_lines = {};
  // Its `closed` states still take the delete its `moves` list from them
  // (an ended plan): every other change stays refused.
  bool closed_deletes = false;
};

// A sales order: confirmed from a draft, completed once shipped and
// delivered in full, cancelled before that; deleted as a draft or cancelled.
inline constexpr std::array<std::string_view, 4> kSalesOrderStates = {"draft", "confirmed",
                                                                      "completed", "cancelled"};
inline constexpr std::array<Move, 6> kSalesOrderMoves = {{{"draft", "confirmed"},
                                                          {"draft", "cancelled"},
                                                          {"confirmed", "completed"},
                                                          {"confirmed", "cancelled"},
                                                          {"draft", kDeleted},
                                                          {"cancelled", kDeleted}}};
// Goods shipped of a line keep the order from its cancel and its delete.
inline constexpr std::array<std::string_view, 1> kToCancelled = {"cancelled"};
inline constexpr std::array<std::string_view, 1> kToDeleted = {kDeleted};
inline constexpr std::array<HeldBack, 2> kSalesOrderHeldBack = {
    {{"sales_order_items", "so_id", "shipped_quantity", kToCancelled,
      "Sales orders with shipped items cannot be cancelled. Process a sales return instead"},
     {"sales_order_items", "so_id", "shipped_quantity", kToDeleted,
      "Sales orders with shipped items or posted payments cannot be deleted"}}};
// Its posted payments keep it from its cancel and its delete.
inline constexpr std::array<PaidBack, 2> kSalesOrderPaidBack = {
    {{"sales_order", kToCancelled,
      "Sales orders with posted payments cannot be cancelled. Reverse or reallocate the payments "
      "first"},
     {"sales_order", kToDeleted,
      "Sales orders with shipped items or posted payments cannot be deleted"}}};
// Its goods leave with a delivery dispatched (or delivered at once), whose
// stock movements name the delivery. A draft order's delivery dispatches as
// a confirmed one's does: only the states its shipped lines keep it from
// take no goods.
inline constexpr std::array<std::string_view, 2> kDeliveryMoving = {"dispatched", "delivered"};
inline constexpr std::array<MovesGoods, 2> kSalesOrderGoods = {
    {{"deliveries", "sales_order_id", {}, {}, {}, {}, "status", kDeliveryMoving},
     {"inventory_ledger", "reference_id", "reference_type", "delivery", "deliveries",
      "sales_order_id"}}};
inline constexpr Lifecycle kSalesOrder{"sales_orders",
                                       "sales order",
                                       "status",
                                       kSalesOrderStates,
                                       kSalesOrderMoves,
                                       {},
                                       {},
                                       kSalesOrderHeldBack,
                                       kSalesOrderPaidBack,
                                       kSalesOrderGoods};

// A purchase order: confirmed from a draft, received in full once
// confirmed, cancelled before any receipt.
inline constexpr std::array<std::string_view, 4> kPurchaseOrderStates = {"draft", "confirmed",
                                                                         "received", "cancelled"};
inline constexpr std::array<Move, 4> kPurchaseOrderMoves = {{{"draft", "confirmed"},
                                                             {"draft", "cancelled"},
                                                             {"confirmed", "received"},
                                                             {"confirmed", "cancelled"}}};
// Goods received of a line keep the order from its cancel.
inline constexpr std::array<HeldBack, 1> kPurchaseOrderHeldBack = {
    {{"purchase_order_items", "po_id", "received_quantity", kToCancelled,
      "Purchase orders with received items cannot be cancelled. Process a purchase return "
      "instead"}}};
// Its posted payments keep it from its cancel.
inline constexpr std::array<PaidBack, 1> kPurchaseOrderPaidBack = {
    {{"purchase_order", kToCancelled,
      "Purchase orders with posted payments cannot be cancelled. Reverse or reallocate the "
      "payments first"}}};
// Its goods come in with a receipt's stock movements, which name the order.
inline constexpr std::array<MovesGoods, 1> kPurchaseOrderGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "purchase_order"}}};
// A receipt takes a confirmed order on to received, so a draft takes none
// (a received order has nothing left to take, which its lines' limit says).
inline constexpr std::array<std::string_view, 1> kPurchaseOrderNoGoods = {"draft"};
inline constexpr Lifecycle kPurchaseOrder{"purchase_orders",
                                          "purchase order",
                                          "status",
                                          kPurchaseOrderStates,
                                          kPurchaseOrderMoves,
                                          {},
                                          {},
                                          kPurchaseOrderHeldBack,
                                          kPurchaseOrderPaidBack,
                                          kPurchaseOrderGoods,
                                          kPurchaseOrderNoGoods};

// A record its lines' figures move on, besides the command that moves it:
// in `from`, it moves to `to` once every live line of `lines` naming it in
// `column` (where `counted` is named, only a line with it set) holds at
// least its `whole` of `figure`, and (where `rows` is named) every live row
// of `rows` naming it in `rows_column` is in one of `rows_final`. One device
// moves it so as the last figure comes in (the receipt of the last pieces
// of a purchase order, the delivery of the last of a sales order), and
// never before: the server refuses a move to `to` while its lines (as the
// push leaves them) fall short, SYNC_STATE_CONFLICT with `refusal`. Two
// devices apart each bring a part in and neither moves it, so a device that
// pulls the rest moves it as well.
struct FilledBy {
  const Lifecycle& record;
  std::string_view from;
  std::string_view to;
  std::string_view lines;
  std::string_view column;
  std::string_view figure;
  std::string_view whole;
  std::string_view refusal;
  std::string_view counted = {};
  std::string_view rows = {};
  std::string_view rows_column = {};
  std::span<const std::string_view> rows_final = {};
};

// A purchase order is received once every line is received in full.
inline constexpr FilledBy kPurchaseOrderReceivedInFull{
    kPurchaseOrder,   "confirmed",
    "received",       "purchase_order_items",
    "po_id",          "received_quantity",
    "stock_quantity", "A purchase order is received only once every line is received in full"};
// A sales order is completed once every line of a product is shipped in
// full and every delivery of it is delivered or cancelled.
inline constexpr std::array<std::string_view, 2> kDeliveryFinal = {"delivered", "cancelled"};
inline constexpr FilledBy kSalesOrderDeliveredInFull{
    kSalesOrder,
    "confirmed",
    "completed",
    "sales_order_items",
    "so_id",
    "shipped_stock_quantity",
    "stock_quantity",
    "A sales order is completed only once every line is shipped in full and every delivery is "
    "delivered",
    "product_id",
    "deliveries",
    "sales_order_id",
    kDeliveryFinal};
inline constexpr std::array<const FilledBy*, 2> kFilledBy = {&kPurchaseOrderReceivedInFull,
                                                             &kSalesOrderDeliveredInFull};

// A return, of a sale or of a purchase: approved from a draft, completed (its
// stock moved and its credit or refund made) once approved, cancelled before
// that.
inline constexpr std::array<std::string_view, 4> kSalesReturnStates = {"draft", "approved",
                                                                       "completed", "cancelled"};
inline constexpr std::array<Move, 4> kSalesReturnMoves = {{{"draft", "approved"},
                                                           {"draft", "cancelled"},
                                                           {"approved", "completed"},
                                                           {"approved", "cancelled"}}};
// Completed, it takes back what its goods earned its salesmen, written in
// the completion's step and naming only the order, and books its credit
// note, which names it as its reference; so does the money that settles
// that credit, which one device writes only for a completed return: none of
// it is new to the server while the server holds the return in another
// state (cancelled apart while this device's completion waits in review).
inline constexpr std::array<MadeInto, 2> kSalesReturnMadeInto = {
    MadeInto{"commission_entries", "", "completed"},
    MadeInto{"transactions", "reference_id", "completed", {}, "reference_type", "sales_return"}};
// Completed or cancelled, a return takes no change, not even the same move
// again: a device that completes or cancels it from an older copy (edited,
// or as it was) has its step refused whole, its movements and credit note,
// computed rows of the ids the first device's hold, with it, and takes the
// server's copies of them back (the stock and the credit once).
inline constexpr std::array<std::string_view, 2> kReturnClosed = {"completed", "cancelled"};
// Its goods come back in (or go back out to the supplier) with a
// completion's stock movements, which name the return.
inline constexpr std::array<MovesGoods, 1> kSalesReturnGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "sales_return"}}};
inline constexpr std::array<MovesGoods, 1> kPurchaseReturnGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "purchase_return"}}};
inline constexpr Lifecycle kSalesReturn{.table = "sales_returns",
                                        .record = "sales return",
                                        .column = "status",
                                        .states = kSalesReturnStates,
                                        .moves = kSalesReturnMoves,
                                        .closed = kReturnClosed,
                                        .goods = kSalesReturnGoods,
                                        .made_into = kSalesReturnMadeInto};
inline constexpr Lifecycle kPurchaseReturn{.table = "purchase_returns",
                                           .record = "purchase return",
                                           .column = "status",
                                           .states = kSalesReturnStates,
                                           .moves = kSalesReturnMoves,
                                           .closed = kReturnClosed,
                                           .goods = kPurchaseReturnGoods};

// An expense: approved from a draft, paid once approved, cancelled at any
// point before (a paid one too, its payment reversed); deleted as a draft.
inline constexpr std::array<std::string_view, 4> kExpenseStates = {"draft", "approved", "paid",
                                                                   "cancelled"};
inline constexpr std::array<Move, 6> kExpenseMoves = {{{"draft", "approved"},
                                                       {"draft", "cancelled"},
                                                       {"approved", "paid"},
                                                       {"approved", "cancelled"},
                                                       {"paid", "cancelled"},
                                                       {"draft", kDeleted}}};
// Paid by its step, it books its own payment (the one row of that purpose),
// which names it as its reference: the payment goes with the move to paid
// and the move with it (a payment whose number another record holds holds
// the move back while it is renumbered), and none is new to the server while
// the server holds the expense in another state (cancelled apart while this
// device's payment waited), as one device cancels a paid expense only
// reversing its payment. Money a person gave it as its reference by hand is
// not its payment.
inline constexpr std::array<MadeInto, 1> kExpenseMadeInto = {
    MadeInto{.table = "transactions",
             .column = "reference_id",
             .state = "paid",
             .kind_column = "reference_type",
             .kind = "expense",
             .derived_only = true}};
// Cancelled, it is not changed again; a salary advance it was paid out for
// goes on being recovered as its own record.
inline constexpr std::array<std::string_view, 1> kExpenseClosed = {"cancelled"};
inline constexpr std::array<std::string_view, 1> kExpenseOpenLines = {"salary_advances"};
inline constexpr Lifecycle kExpense{.table = "expenses",
                                    .record = "expense",
                                    .column = "status",
                                    .states = kExpenseStates,
                                    .moves = kExpenseMoves,
                                    .closed = kExpenseClosed,
                                    .made_into = kExpenseMadeInto,
                                    .open_lines = kExpenseOpenLines};

// A payroll run: approved from a draft, paid once approved, cancelled before
// it is paid; deleted as a draft.
inline constexpr std::array<std::string_view, 4> kPayrollRunStates = {"draft", "approved", "paid",
                                                                      "cancelled"};
inline constexpr std::array<Move, 5> kPayrollRunMoves = {{{"draft", "approved"},
                                                          {"draft", "cancelled"},
                                                          {"approved", "paid"},
                                                          {"approved", "cancelled"},
                                                          {"draft", kDeleted}}};
// Paid, neither it nor its items are changed: a device that generated it
// again from an older draft copy and paid it apart pays it no second time,
// nor does a copy of it kept over the server's change what was paid.
inline constexpr std::array<std::string_view, 1> kPayrollRunLinesClosed = {"paid"};
// Cancelled, neither it nor its items are changed again.
inline constexpr std::array<std::string_view, 1> kPayrollRunClosed = {"cancelled"};
inline constexpr Lifecycle kPayrollRun{.table = "payroll_runs",
                                       .record = "payroll run",
                                       .column = "status",
                                       .states = kPayrollRunStates,
                                       .moves = kPayrollRunMoves,
                                       .closed = kPayrollRunClosed,
                                       .lines_closed = kPayrollRunLinesClosed};

// An equity transaction: posted (its shares counted) or cancelled from a
// draft; deleted as a draft.
inline constexpr std::array<std::string_view, 3> kEquityTransactionStates = {"draft", "posted",
                                                                             "cancelled"};
inline constexpr std::array<Move, 3> kEquityTransactionMoves = {
    {{"draft", "posted"}, {"draft", "cancelled"}, {"draft", kDeleted}}};
// Posted or cancelled, it is not changed again (edited only as a draft): a
// device that posts its older copy, edited, changes no shares posted.
inline constexpr std::array<std::string_view, 2> kEquityTransactionClosed = {"posted", "cancelled"};
inline constexpr Lifecycle kEquityTransaction{
    "equity_transactions",    "equity transaction",    "status",
    kEquityTransactionStates, kEquityTransactionMoves, kEquityTransactionClosed};

// A stock take: begun from a draft, completed (its counts correcting the
// stock) once in progress, cancelled before that. Completed or cancelled,
// it is closed: a completed count is never completed again or changed.
inline constexpr std::array<std::string_view, 4> kStockTakeStates = {"draft", "in_progress",
                                                                     "completed", "cancelled"};
inline constexpr std::array<Move, 4> kStockTakeMoves = {{{"draft", "in_progress"},
                                                         {"draft", "cancelled"},
                                                         {"in_progress", "completed"},
                                                         {"in_progress", "cancelled"}}};
inline constexpr std::array<std::string_view, 2> kStockTakeClosed = {"completed", "cancelled"};
// Its goods move with a completion's corrections, which name it by their
// reference alone.
inline constexpr std::array<MovesGoods, 1> kStockTakeGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "stock_take"}}};
inline constexpr Lifecycle kStockTake{.table = "stock_takes",
                                      .record = "stock take",
                                      .column = "status",
                                      .states = kStockTakeStates,
                                      .moves = kStockTakeMoves,
                                      .closed = kStockTakeClosed,
                                      .goods = kStockTakeGoods};

// A stock transfer: dispatched from a draft (its goods leaving the source),
// received once in transit, cancelled before that (goods in transit going
// back); deleted as a draft.
inline constexpr std::array<std::string_view, 4> kStockTransferStates = {"draft", "in_transit",
                                                                         "received", "cancelled"};
inline constexpr std::array<Move, 5> kStockTransferMoves = {{{"draft", "in_transit"},
                                                             {"draft", "cancelled"},
                                                             {"in_transit", "received"},
                                                             {"in_transit", "cancelled"},
                                                             {"draft", kDeleted}}};
// Its goods move with a dispatch's, a receipt's and a cancel's stock
// movements, which name it as their transfer, and with those moves alone: a
// draft has sent nothing, so a cancel made on a copy dispatched on one
// device while another cancelled the draft gives nothing back, as one
// device gives back only what left in transit.
inline constexpr std::array<MovesGoods, 1> kStockTransferGoods = {
    {{"inventory_ledger", "transfer_id"}}};
inline constexpr std::array<std::string_view, 1> kStockTransferNoGoods = {"draft"};
inline constexpr Lifecycle kStockTransfer{.table = "stock_transfers",
                                          .record = "stock transfer",
                                          .column = "status",
                                          .states = kStockTransferStates,
                                          .moves = kStockTransferMoves,
                                          .goods = kStockTransferGoods,
                                          .no_goods = kStockTransferNoGoods,
                                          .goods_with_moves = true};

// A delivery: dispatched from planned (its goods leaving the branch),
// delivered once dispatched, cancelled only while planned.
inline constexpr std::array<std::string_view, 4> kDeliveryStates = {"planned", "dispatched",
                                                                    "delivered", "cancelled"};
inline constexpr std::array<Move, 3> kDeliveryMoves = {
    {{"planned", "dispatched"}, {"planned", "cancelled"}, {"dispatched", "delivered"}}};
// Delivered, it earns its salesmen's commission, which names it, and by
// that move alone.
inline constexpr std::array<MadeInto, 1> kDeliveryMadeInto = {
    MadeInto{.table = "commission_entries",
             .column = "delivery_id",
             .state = "delivered",
             .with_move_only = true}};
inline constexpr Lifecycle kDelivery{.table = "deliveries",
                                     .record = "delivery",
                                     .column = "status",
                                     .states = kDeliveryStates,
                                     .moves = kDeliveryMoves,
                                     .made_into = kDeliveryMadeInto};

// A quotation: sent from a draft, accepted or rejected once sent, cancelled
// as a draft or sent, converted into a sales order (once: the one-order
// limit) as a draft, sent or accepted. Expired is read but never set, and
// leads nowhere; a quotation is never deleted.
inline constexpr std::array<std::string_view, 7> kQuotationStates = {
    "draft", "sent", "accepted", "rejected", "expired", "converted", "cancelled"};
inline constexpr std::array<Move, 8> kQuotationMoves = {{{"draft", "sent"},
                                                         {"sent", "accepted"},
                                                         {"sent", "rejected"},
                                                         {"draft", "cancelled"},
                                                         {"sent", "cancelled"},
                                                         {"draft", "converted"},
                                                         {"sent", "converted"},
                                                         {"accepted", "converted"}}};
// Rejected, expired, converted or cancelled, it is closed: it leads
// nowhere, and its lines, edited only while it is a draft, are not changed.
inline constexpr std::array<std::string_view, 4> kQuotationClosed = {"rejected", "expired",
                                                                     "converted", "cancelled"};
// Its conversion makes its order, which names it.
inline constexpr std::array<MadeInto, 1> kQuotationMadeInto = {
    MadeInto{"sales_orders", "quotation_id", "converted", "converted_to_so_id"}};
inline constexpr Lifecycle kQuotation{"quotations",
                                      "quotation",
                                      "status",
                                      kQuotationStates,
                                      kQuotationMoves,
                                      kQuotationClosed,
                                      {},
                                      {},
                                      {},
                                      {},
                                      {},
                                      kQuotationMadeInto};

// A production order: posted from a draft (its inputs used and its output
// made), cancelled once posted (both undone); deleted as a draft.
inline constexpr std::array<std::string_view, 3> kProductionOrderStates = {"draft", "posted",
                                                                           "cancelled"};
inline constexpr std::array<Move, 3> kProductionOrderMoves = {
    {{"draft", "posted"}, {"posted", "cancelled"}, {"draft", kDeleted}}};
// Its goods move with a posting's and a cancellation's stock movements,
// which name the order, and with those moves alone: a movement refused (at
// a place another device deleted) takes the order's move along.
inline constexpr std::array<MovesGoods, 1> kProductionOrderGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "production_order"}}};
// A draft has moved nothing and moves nothing until it is posted: a
// posting or a cancel made on a copy another device saved again since (the
// server's draft) moves none of its goods either.
inline constexpr std::array<std::string_view, 1> kProductionOrderNoGoods = {"draft"};
// Posted, it uses its inputs and makes its output by stock movements
// written in the posting's step, which name it as their reference: none of
// them is new to the server without the posting, and a posting refused or
// kept in review takes them along, as one device posts the order and moves
// its goods in one write.
inline constexpr std::array<MadeInto, 1> kProductionOrderMadeInto = {MadeInto{
    "inventory_ledger", "reference_id", "posted", {}, "reference_type", "production_order"}};
inline constexpr Lifecycle kProductionOrder{.table = "production_orders",
                                            .record = "production order",
                                            .column = "status",
                                            .states = kProductionOrderStates,
                                            .moves = kProductionOrderMoves,
                                            .goods = kProductionOrderGoods,
                                            .no_goods = kProductionOrderNoGoods,
                                            .made_into = kProductionOrderMadeInto,
                                            .goods_with_moves = true};

// A damage case: completed (its goods written off, a supplier's case
// settled with the supplier) or cancelled from a draft; never deleted.
inline constexpr std::array<std::string_view, 3> kDamageCaseStates = {"draft", "completed",
                                                                      "cancelled"};
inline constexpr std::array<Move, 2> kDamageCaseMoves = {
    {{"draft", "completed"}, {"draft", "cancelled"}}};
// Its goods leave with a completion's stock movements, which name the case.
inline constexpr std::array<MovesGoods, 1> kDamageCaseGoods = {
    {{"inventory_ledger", "reference_id", "reference_type", "damage_case"}}};
// Completed, it writes its goods off by stock movements made in the
// completion's step, which go with it and it with them.
inline constexpr std::array<MadeInto, 1> kDamageCaseMadeInto = {
    MadeInto{"inventory_ledger", "", "completed"}};
// Completed or cancelled, it takes no change, as a return does.
inline constexpr std::array<std::string_view, 2> kDamageCaseClosed = {"completed", "cancelled"};
inline constexpr Lifecycle kDamageCase{.table = "damage_cases",
                                       .record = "damage case",
                                       .column = "status",
                                       .states = kDamageCaseStates,
                                       .moves = kDamageCaseMoves,
                                       .closed = kDamageCaseClosed,
                                       .goods = kDamageCaseGoods,
                                       .made_into = kDamageCaseMadeInto};

// An investment: activated (its principal booked) or cancelled from a draft,
// closed or cancelled once active; deleted as a draft.
inline constexpr std::array<std::string_view, 4> kInvestmentStates = {"draft", "active", "closed",
                                                                      "cancelled"};
inline constexpr std::array<Move, 5> kInvestmentMoves = {{{"draft", "active"},
                                                          {"draft", "cancelled"},
                                                          {"active", "closed"},
                                                          {"active", "cancelled"},
                                                          {"draft", kDeleted}}};
// A pool's members share its profit to the whole 100%: an investment a pool
// names stays until the pool lets it go.
inline constexpr std::array<KeptBy, 1> kInvestmentKeptBy = {
    {{"investment_profit_pool_members",
      "investment_id",
      {},
      {},
      "investment",
      "pool membership(s)",
      "Remove it from the pool first.",
      "this investment is a member of {}; remove it from the pool first",
      "a profit pool"}}};
// Closed or cancelled, it is not edited again; the rows naming it are their
// own records' (its plans, deleted or ended; its ledger, whose accruals a
// pool's period split again gives back; the pools it was a member of).
inline constexpr std::array<std::string_view, 2> kInvestmentClosed = {"closed", "cancelled"};
inline constexpr std::array<std::string_view, 3> kInvestmentOpenLines = {
    "investment_earning_plans", "investment_ledger_entries", "investment_profit_pool_members"};
inline constexpr Lifecycle kInvestment{.table = "investments",
                                       .record = "investment",
                                       .column = "status",
                                       .states = kInvestmentStates,
                                       .moves = kInvestmentMoves,
                                       .closed = kInvestmentClosed,
                                       .kept_by = kInvestmentKeptBy,
                                       .open_lines = kInvestmentOpenLines};

// A profit pool: activated or closed from a draft, closed once active (a
// closed pool is never reopened, an active one never a draft again);
// deleted as a draft.
inline constexpr std::array<std::string_view, 3> kPoolStates = {"draft", "active", "closed"};
inline constexpr std::array<Move, 4> kPoolMoves = {
    {{"draft", "active"}, {"draft", "closed"}, {"active", "closed"}, {"draft", kDeleted}}};
// Closed, it is not edited, not even kept closed, nor are its members and
// products, which change only with its own edit; the periods it accrued
// while active are split again by the accrual run as their figures change.
inline constexpr std::array<std::string_view, 1> kPoolClosed = {"closed"};
inline constexpr std::array<std::string_view, 1> kPoolOpenLines = {
    "investment_profit_pool_periods"};
inline constexpr Lifecycle kProfitPool{.table = "investment_profit_pools",
                                       .record = "profit pool",
                                       .column = "status",
                                       .states = kPoolStates,
                                       .moves = kPoolMoves,
                                       .closed = kPoolClosed,
                                       .open_lines = kPoolOpenLines};

// An investment's earning plan: paused and resumed while it runs, ended
// from either (an ended plan earns nothing more and is not changed again);
// deleted in any state, which its posted accruals may forbid.
inline constexpr std::array<std::string_view, 3> kEarningPlanStates = {"active", "paused", "ended"};
inline constexpr std::array<Move, 7> kEarningPlanMoves = {{{"active", "paused"},
                                                           {"active", "ended"},
                                                           {"paused", "active"},
                                                           {"paused", "ended"},
                                                           {"active", kDeleted},
                                                           {"paused", kDeleted},
                                                           {"ended", kDeleted}}};
inline constexpr std::array<KeptBy, 1> kEarningPlanKeptBy = {
    {{"investment_ledger_entries", "reference_id", "entry_type", "accrual", "plan",
      "posted accrual(s)", "Pause it instead to stop future accruals."}}};
// Ended, it takes no change, nor do its products, but it is still deleted,
// as its moves list.
inline constexpr std::array<std::string_view, 1> kEarningPlanClosed = {"ended"};
inline constexpr Lifecycle kEarningPlan{.table = "investment_earning_plans",
                                        .record = "investment plan",
                                        .column = "status",
                                        .states = kEarningPlanStates,
                                        .moves = kEarningPlanMoves,
                                        .closed = kEarningPlanClosed,
                                        .kept_by = kEarningPlanKeptBy,
                                        .closed_deletes = true};

// A transaction, money received or paid: posted from a draft, reversed once
// posted (a reversed one is never posted again); deleted as a draft.
inline constexpr std::array<std::string_view, 3> kTransactionStates = {"draft", "posted",
                                                                       "reversed"};
inline constexpr std::array<Move, 3> kTransactionMoves = {
    {{"draft", "posted"}, {"posted", "reversed"}, {"draft", kDeleted}}};
// Reversed, it is not changed again, nor are its allocations.
inline constexpr std::array<std::string_view, 1> kTransactionClosed = {"reversed"};
inline constexpr Lifecycle kTransaction{"transactions",     "transaction",     "status",
                                        kTransactionStates, kTransactionMoves, kTransactionClosed};

// A row that names a record and so keeps it from its delete, live or
// deleted (a customer's orders, even deleted ones, are its history): rows of
// `table` naming it in `column` and, where a `kind_column` is named, whose
// `kind_column` is `kind` (the customer's own transactions). Where a
// `state_column` is named, only live rows in one of `states` keep it (a
// driver's deliveries on their way, a share class's posted transactions);
// so do live rows alone where `live_only` holds (a unit its products' live
// units name: a unit removed from a product no longer names it).
// `refusal` is the command's text of the refused delete; without one the
// server words its own.
struct NamedBy {
  std::string_view table;
  std::string_view column;
  std::string_view kind_column = {};
  std::string_view kind = {};
  std::string_view state_column = {};
  std::span<const std::string_view> states = {};
  std::string_view refusal = {};
  bool live_only = false;
};

// Figures that keep a record from its delete while they leave it holding
// something: the live rows of `table` (in one of `states`, where a
// `state_column` is named), their `figure` counted for the record they name
// in `column` and against the one they name in `less_column` (where named),
// added up for each value of `per` (where named: each product's stock at a
// location) or all together. A sum above zero keeps the record; so does one
// below zero where `below_zero` holds (shares taken past what a holder held
// still name it; a location oversold holds nothing to move). `refusal` is
// the command's text, its "{}" the number of sums that keep the record.
struct Holding {
  std::string_view table;
  std::string_view column;
  std::string_view less_column;
  std::string_view figure;
  std::string_view per;
  std::string_view state_column;
  std::span<const std::string_view> states;
  bool below_zero = false;
  std::string_view refusal;
};

// A record without a declared life that the rows naming it keep from its
// delete, by the command and by the server alike: a customer another device
// made an order for is not deleted on the device that has not seen the
// order either. The server also refuses a row of the declaration (one that
// would keep the record) naming a record it holds deleted: another device
// deleted it first, and one device uses no deleted record.
// A workspace setting naming a record, which keeps it from its delete: the
// record the tenant's settings name under `key` (the workspace's default
// location), refused with the command's text `refusal`. A device marks the
// record the setting names and refuses the marked one's delete; the server
// refuses the delete of the one its settings name, which every device takes
// its own from.
struct NamedBySetting {
  std::string_view key;
  std::string_view refusal;
};

struct InUse {
  std::string_view table;   // the synchronised table
  std::string_view record;  // the record's name in texts: "customer"
  std::span<const NamedBy> by;
  std::span<const Holding> holds = {};
  NamedBySetting setting = {};
};

// A customer named by its sales orders, quotations, deliveries, returns,
// points or transactions.
inline constexpr std::array<NamedBy, 6> kCustomerNamedBy = {
    {{"sales_orders", "customer_id"},
     {"quotations", "customer_id"},
     {"deliveries", "customer_id"},
     {"sales_returns", "customer_id"},
     {"customer_points_ledger", "customer_id"},
     {"transactions", "party_id", "party_type", "customer"}}};
inline constexpr InUse kCustomerInUse{"customers", "customer", kCustomerNamedBy};

// A supplier named by its purchase orders, returns, damage cases or
// transactions.
inline constexpr std::array<NamedBy, 4> kSupplierNamedBy = {
    {{"purchase_orders", "supplier_id"},
     {"purchase_returns", "supplier_id"},
     {"damage_cases", "supplier_id"},
     {"transactions", "party_id", "party_type", "supplier"}}};
inline constexpr InUse kSupplierInUse{"suppliers", "supplier", kSupplierNamedBy};

// The equity transactions that count: posted ones (a posted transaction is
// never cancelled or deleted).
inline constexpr std::array<std::string_view, 1> kPostedEquity = {"posted"};

// An equity holder: its shares go nowhere when it goes, so it keeps a
// balance of none; nor does it go while posted transactions name it (the
// register keeps who held shares, as a class keeps its posted history): a
// holder whose issues were all bought back stays, named by them.
inline constexpr std::string_view kHolderHoldsShares =
    "equity holder has a posted share balance and cannot be deleted";
inline constexpr std::string_view kHolderNamedByPostings =
    "equity holder is named by posted equity transactions and cannot be deleted";
inline constexpr std::array<Holding, 1> kEquityHolderHolds = {{{"equity_transactions",
                                                                "to_holder_id",
                                                                "from_holder_id",
                                                                "shares",
                                                                {},
                                                                "status",
                                                                kPostedEquity,
                                                                true,
                                                                kHolderHoldsShares}}};
inline constexpr std::array<NamedBy, 2> kEquityHolderNamedBy = {{{"equity_transactions",
                                                                  "from_holder_id",
                                                                  {},
                                                                  {},
                                                                  "status",
                                                                  kPostedEquity,
                                                                  kHolderNamedByPostings},
                                                                 {"equity_transactions",
                                                                  "to_holder_id",
                                                                  {},
                                                                  {},
                                                                  "status",
                                                                  kPostedEquity,
                                                                  kHolderNamedByPostings}}};
inline constexpr InUse kEquityHolderInUse{"equity_holders", "equity holder", kEquityHolderNamedBy,
                                          kEquityHolderHolds};

// A share class its posted transactions name.
inline constexpr std::string_view kShareClassUsed =
    "share class is used by posted equity transactions and cannot be deleted";
inline constexpr std::array<NamedBy, 1> kShareClassNamedBy = {
    {{"equity_transactions", "share_class_id", {}, {}, "status", kPostedEquity, kShareClassUsed}}};
inline constexpr InUse kShareClassInUse{"share_classes", "share class", kShareClassNamedBy};

// A location holding stock: any product whose live movements there add up
// to more than nothing (what its stock snapshot holds).
inline constexpr std::string_view kLocationHoldsStock =
    "Location has inventory: {} products must be transferred before deleting";
inline constexpr std::array<Holding, 1> kLocationHolds = {{{"inventory_ledger",
                                                            "location_id",
                                                            {},
                                                            "quantity",
                                                            "product_id",
                                                            {},
                                                            {},
                                                            false,
                                                            kLocationHoldsStock}}};
// The workspace's default location, which its settings name: another
// device made it the default, and this one, not having seen that, deletes
// it not either.
inline constexpr std::string_view kDefaultLocationKept = "Cannot delete default location";
inline constexpr InUse kLocationInUse{"locations",
                                      "location",
                                      {},
                                      kLocationHolds,
                                      NamedBySetting{"defaultLocationId", kDefaultLocationKept}};

// A driver with deliveries on their way: planned or dispatched, not yet
// delivered or cancelled.
inline constexpr std::array<std::string_view, 2> kDeliveryUnderway = {"planned", "dispatched"};
inline constexpr std::string_view kDriverHasDeliveries =
    "driver has active deliveries assigned and cannot be deleted";
inline constexpr std::array<NamedBy, 1> kDriverNamedBy = {
    {{"deliveries", "driver_id", {}, {}, "status", kDeliveryUnderway, kDriverHasDeliveries}}};
inline constexpr InUse kDriverInUse{"drivers", "driver", kDriverNamedBy};

// A commission rule its products pay by (a product is archived, never
// deleted): a product left naming a rule gone pays its salesmen nothing on
// it.
inline constexpr std::string_view kCommissionRuleUsed = "Commission rule is referenced by products";
inline constexpr std::array<NamedBy, 1> kCommissionRuleNamedBy = {
    {{"products", "commission_rule_id", {}, {}, {}, {}, kCommissionRuleUsed}}};
inline constexpr InUse kCommissionRuleInUse{"commission_rules", "commission rule",
                                            kCommissionRuleNamedBy};

// A unit of measure a product counts in: a live unit of the product (its
// stock unit among them) keeps it from its delete, as the unit command
// refuses it ("Unit is in use and cannot be deleted"), so no product is
// left counting in a unit gone.
inline constexpr std::array<NamedBy, 1> kUnitNamedBy = {
    {{"product_uom_edge", "unit_id", {}, {}, {}, {}, {}, true}}};
inline constexpr InUse kUnitInUse{"unit_catalog", "unit", kUnitNamedBy};

// An employee with history: a day of attendance kept for him (a deleted
// one among them: his days were counted once), or a salary advance still
// owed, outstanding or recovered in part (one with nothing left to recover
// is recovered). What he was paid and owes is his record's, so an employee
// another device gave either is not deleted on the device that has not seen
// it.
inline constexpr std::string_view kEmployeeHasHistory =
    "employee has active advances or attendance history and cannot be deleted";
inline constexpr std::array<std::string_view, 2> kAdvanceOwed = {"outstanding",
                                                                 "partially_recovered"};
inline constexpr std::array<NamedBy, 2> kEmployeeNamedBy = {
    {{"employee_attendance", "employee_id", {}, {}, {}, {}, kEmployeeHasHistory},
     {"salary_advances", "employee_id", {}, {}, "status", kAdvanceOwed, kEmployeeHasHistory}}};
inline constexpr InUse kEmployeeInUse{"employees", "employee", kEmployeeNamedBy};

// An investor with money at work: an active investment of his (a draft
// has booked nothing yet, a closed or cancelled one is done with).
inline constexpr std::string_view kInvestorInvested =
    "investor is referenced by an active investment and cannot be deleted";
inline constexpr std::array<std::string_view, 1> kInvestmentActive = {"active"};
inline constexpr std::array<NamedBy, 1> kInvestorNamedBy = {
    {{"investments", "investor_id", {}, {}, "status", kInvestmentActive, kInvestorInvested}}};
inline constexpr InUse kInvestorInUse{"investors", "investor", kInvestorNamedBy};

// A display position a product is shown on: a live display status naming
// it and displayed (one taken off the position names it still, displayed
// no more). A position another device put a product on is not deleted on
// the device that has not seen it, so no product is left shown on a
// position gone.
inline constexpr std::string_view kDisplayPositionShowing = "Display position is in use";
inline constexpr std::array<std::string_view, 1> kDisplayed = {"true"};
inline constexpr std::array<NamedBy, 1> kDisplayPositionNamedBy = {{{"product_display_status",
                                                                     "display_position_id",
                                                                     {},
                                                                     {},
                                                                     "is_displayed",
                                                                     kDisplayed,
                                                                     kDisplayPositionShowing}}};
inline constexpr InUse kDisplayPositionInUse{"display_positions", "display position",
                                             kDisplayPositionNamedBy};

// A record whose delete archives it rather than removing it: the delete
// leaves its `column` at `state` (a unit of measure, a product is
// "archived", its deletion time set), on the device that deletes it and on
// the server that takes the delete, which comes without the row, so the
// server and every device hold the deleted record as the device that
// deleted it does. Where `kept_as_history` holds, live rows go on naming
// the archived record (an archived product's units, stock and sales);
// otherwise it takes no new row naming it, as any deleted record (one
// device counts nothing new in an archived unit).
struct ArchivedByDelete {
  std::string_view table;
  std::string_view column;
  std::string_view state;
  bool kept_as_history = false;
};
inline constexpr ArchivedByDelete kUnitArchivedByDelete{"unit_catalog", "status", "archived"};
inline constexpr ArchivedByDelete kProductArchivedByDelete{"products", "status", "archived", true};

// The archiving of a table's deleted records, or none.
const ArchivedByDelete* archived_by_delete(std::string_view table);

// A deletion is a move of every record's life, declared or not: a row the
// server holds deleted is not brought back by a change built on an older
// copy of it (another device's edit made apart), nor by one retried over the
// server's deleted copy, as one device writes nothing to a record it deleted
// (an order's edit naming a charge it took off starts a new charge). A
// record kept under a key of what it is for is the exception: one device's
// own write brings its deleted row back under the same identity, the key's
// unique index counting deleted rows too (an employee's day of attendance
// cleared and then marked again), so its deletion is not final.
struct BroughtBackByKey {
  std::string_view table;
  std::string_view key;  // the columns the record is kept under
  std::string_view why;
};
inline constexpr std::array<BroughtBackByKey, 3> kBroughtBackByKey = {{
    {"employee_attendance", "employee_id,attendance_date",
     "an employee's day cleared and marked again is the same day's attendance"},
    {"employee_evaluations", "employee_id,period_start,period_end",
     "an employee's period evaluated again after its evaluation was deleted is the same "
     "evaluation"},
    {"employee_evaluation_marks", "evaluation_id,category_id",
     "a category marked again on an evaluation is the same mark"},
}};
// The declaration of a table whose deleted rows a device's write brings
// back by their key, or none.
const BroughtBackByKey* brought_back_by_key(std::string_view table);

// Every record kept from its delete while in use, one per table.
std::span<const InUse* const> in_use_rules();
// The in-use rule of a table's records, or none.
const InUse* in_use_of(std::string_view table);

// Every declared life, one per table.
std::span<const Lifecycle* const> lifecycles();
// The life of a table's records, or none.
const Lifecycle* lifecycle_of(std::string_view table);

// Whether the life lists the move (one step; `to` may be kDeleted).
bool allows(const Lifecycle& life, std::string_view from, std::string_view to);
// Whether `to` can follow `from` by the life's moves, in any number of steps
// (none: a state reaches itself).
bool reaches(const Lifecycle& life, std::string_view from, std::string_view to);
// Whether the life's record takes no change in the state (one of `closed`).
bool closes(const Lifecycle& life, std::string_view state);
// Whether the life's record, closed in the state, still takes the delete the
// life lists from it (`closed_deletes`).
bool closed_takes_delete(const Lifecycle& life, std::string_view state);
// Whether the rows naming the life's record take no change in the state (one
// of `closed` or of `lines_closed`).
bool closes_lines(const Lifecycle& life, std::string_view state);
// The refusal of a delete that `count` live rows of `kept` forbid: "This
// plan has 2 posted accrual(s) and cannot be deleted. Pause it instead to
// stop future accruals."
// Where the declaration words it by what holds the record, `holder` names
// that ("the pool Growth"; its own `holder` where empty).
std::string kept_refusal(const KeptBy& kept, std::size_t count, std::string_view holder = {});
// Whether the text is one of the life's states.
bool knows(const Lifecycle& life, std::string_view state);
// The first of the life's lines whose figure keeps the record from a move
// to `to` (kDeleted for its delete), or none.
const HeldBack* held_back_from(const Lifecycle& life, std::string_view to);
// Whether no goods of the life's lines move while the record is in `state`
// (kDeleted for a deleted one): a state its lines' figures keep it from, or
// one of its `no_goods`.
bool moves_no_goods(const Lifecycle& life, std::string_view state);
// The life's payments rule that keeps the record from a move to `to`
// (kDeleted for its delete), or none.
const PaidBack* paid_back_from(const Lifecycle& life, std::string_view to);

}  // namespace ferrovane::domain::shared::lifecycle
