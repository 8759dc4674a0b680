// The limits of records that devices write apart, each declared once: the
// command that makes such a record asks the declaration on one device, and
// the server's push check asks it of the rows all devices sent, so that what
// one device refuses (a quotation made into a second order) two devices
// apart cannot do either.
#pragma once

#include <array>
#include <span>
#include <string>
#include <string_view>

namespace ferrovane::domain::shared::limits {

// One live record of `table` for each value of `column`: a second live row
// naming the same value is refused. Where `within` names columns, the value
// is held once within each group of rows those columns name together (the
// bill of an order), an empty one a value of its own (the order itself).
struct OnePer {
  std::string_view table;
  std::string_view column;
  std::string_view record;  // the record's name in texts: "sales order"
  std::string_view per;     // what the column names: "quotation"
  std::span<const std::string_view> within = {};
  std::string_view group = {};    // what the group is: "bill"
  std::string_view refusal = {};  // the command's text, where it has one
  // Where set, the value held once is this key of the column's text (a
  // phone's digits, however it is written), an empty key none; and only a
  // row new to the server or one whose key changes is judged, so that rows
  // of old data holding one key together stand as they are. The refusal
  // names the holder by its `name` column (`holder_refusal`).
  std::string (*key)(std::string_view) = nullptr;
  std::string_view name = {};
};

// The key a phone is held once by: its ASCII digits in order, the last ten
// of them where there are more, so that a number written with its country
// code or its trunk zero is the one written without ("+92 300-1234567" and
// "0300 1234567" are "3001234567"); empty for a phone without any.
inline std::string phone_key(std::string_view phone) {
  std::string digits;
  for (const char c : phone)
    if (c >= '0' && c <= '9') digits += c;
  if (digits.size() > 10) digits.erase(0, digits.size() - 10);
  return digits;
}

// A quotation is made into one sales order.
inline constexpr OnePer kOneOrderPerQuotation{"sales_orders", "quotation_id", "sales order",
                                              "quotation"};

// The bill of an order a salesman is assigned to: the order and its bill
// reference, none for the whole order.
inline constexpr std::array<std::string_view, 2> kSalesmanBill = {"sales_order_id",
                                                                  "bill_reference"};

// A salesman is assigned once to a bill, whatever his commission; the whole
// order is a bill of its own.
inline constexpr OnePer kOneAssignmentPerSalesmanAndBill{
    "sales_order_bill_salesmen",
    "employee_id",
    "assignment",
    "salesman",
    kSalesmanBill,
    "bill",
    "A salesman can be assigned only once to the same bill"};

// A phone belongs to one live customer of a workspace, and to one live
// supplier: customers and suppliers are not compared with each other.
inline constexpr OnePer kOneCustomerPerPhone{
    "customers", "phone", "customer", "phone", {}, {}, "Phone already used by", phone_key, "name"};
inline constexpr OnePer kOneSupplierPerPhone{
    "suppliers", "phone", "supplier", "phone", {}, {}, "Phone already used by", phone_key, "name"};

inline constexpr std::array<OnePer, 4> kOnePerRules = {kOneOrderPerQuotation,
                                                       kOneAssignmentPerSalesmanAndBill,
                                                       kOneCustomerPerPhone, kOneSupplierPerPhone};

// Every declared one-per limit.
inline std::span<const OnePer> one_per_rules() {
  return kOnePerRules;
}

// The command's refusal of a keyed value another record holds, naming it:
// "Phone already used by customer Northside Hardware".
inline std::string holder_refusal(const OnePer& rule, std::string_view holder) {
  return std::string(rule.refusal) + " " + std::string(rule.record) + " " + std::string(holder);
}

// One live record of `table` per value of its items' `item_key` and period:
// no value is in two live records (neither in `void_state`) whose periods
// overlap (`start` to `end`, both days counted).
struct OnePerPeriod {
  std::string_view table;
  std::string_view start;
  std::string_view end;
  std::string_view state;       // the column of the record's state
  std::string_view void_state;  // a record in it counts for nothing
  std::string_view item_table;
  std::string_view item_parent;  // the item's column naming its record
  std::string_view item_key;     // the item's column naming what is held once
  std::string_view record;       // "payroll run"
  std::string_view per;          // "employee"
};

// An employee is paid by one payroll run for any day.
inline constexpr OnePerPeriod kOneRunPerEmployeeAndPeriod{
    "payroll_runs",  "period_start",   "period_end", "status",      "cancelled",
    "payroll_items", "payroll_run_id", "user_id",    "payroll run", "employee"};

inline constexpr std::array<OnePerPeriod, 1> kOnePerPeriodRules = {kOneRunPerEmployeeAndPeriod};

// Every declared one-per-period limit.
inline std::span<const OnePerPeriod> one_per_period_rules() {
  return kOnePerPeriodRules;
}

// What a line's kept figure counts of its items.
enum class Kept {
  Taken,  // what they take (an order line's shipped quantity): within the quantity
  Left,   // what they leave of it (an advance's outstanding amount): never less
};

// What the live items of `table` take of one line of `line_table` stays
// within the line's `line_quantity` (less its `line_less`, where one is
// named, or what the records of `less_taken_by` take of the line where that
// is more): the items naming the line (by `item_line`) whose records (by
// `item_parent`, in `parent_table`) are live and not in `void_state` (a
// record without a `state` is never void) take their `item_quantity` of it
// together. The figure the line keeps (`line_kept`, where one is named)
// stays within it too: what it says is taken stays within the quantity, or,
// for a figure of what is left, what it says is left is no less than what
// the items leave.
struct Within {
  std::string_view table;
  std::string_view item_parent;
  std::string_view item_line;
  std::string_view item_quantity;
  std::string_view parent_table;
  std::string_view state;       // the column of the record's state
  std::string_view void_state;  // a record in it takes nothing
  std::string_view line_table;
  std::string_view line_quantity;
  std::string_view line_kept;       // empty: the line keeps no such figure
  std::string_view record;          // the record's name in texts: "delivery"
  std::string_view records;         // its plural: "deliveries"
  std::string_view line;            // the line's name: "order line"
  std::string_view limit;           // what the line's quantity is: "ordered"
  std::string_view line_less = {};  // empty: nothing is taken off the quantity
  Kept kept = Kept::Taken;
  // The record whose step wrote the item's record, when that is not the
  // record itself (a payroll item's run, whose payment recovers the advance):
  // the record's column naming it, and its table. A refused item takes that
  // step's rows along, and the step sent again without the item is refused
  // again.
  std::string_view step_column = {};
  std::string_view step_table = {};
  // The record lives on past the step that wrote its items (a purchase order
  // past a receipt): a refused item takes the record's row the push carries
  // along, but the record sent again without items is judged as any other.
  bool lives_on = false;
  // The one state in which a record takes its items' share (a damage case
  // once completed); empty: any state but `void_state`. A record moved to it
  // whose items the server holds already takes their share with the move,
  // which is refused, with the step it ends, where that takes the line past
  // its quantity.
  std::string_view taking_state = {};
  // The line's own state (a salary advance's status), where the line keeps
  // one: a line in `line_void_state` (an advance cancelled) takes no items,
  // and a line is not moved to it while its items take anything of it, by
  // the command (with its text `line_refusal`) and by the server alike. The
  // record the line's move wrote besides itself (the advance's expense,
  // cancelled with it): the line's column naming it, and its table; a
  // refused move takes that record's row along, and the money naming it.
  std::string_view line_state = {};
  std::string_view line_void_state = {};
  std::string_view line_refusal = {};
  std::string_view line_step_column = {};
  std::string_view line_step_table = {};
  // The items' table of another declared rule over the same lines, whose
  // records' take of a line is not there to take under this one (what the
  // purchase returns of a purchase order line sent back is not there to
  // write off as damaged): the quantity is less what they take, as that rule
  // counts them, where that is more than the line's `line_less` figure.
  std::string_view less_taken_by = {};
  // What a line's kept figure of what is taken keeps the line from once it
  // says more than nothing (an order line shipped in part), by the command
  // (with these texts) and by the server alike: its quantity cut below the
  // figure (`lowered_refusal`, the figure following in brackets), its
  // removal (`removed_refusal`), and a change of its `line_fixed` column
  // (`fixed_refusal`: the price of what was shipped). Empty: none of them.
  // The server judges them by its line's figure, or by what its records in
  // the states the figure counts (`kept_states`) take as the push leaves
  // them where that is more: its figure can lag them (two dispatches made
  // apart, the line of one refused), a device's never does. A change of the
  // fixed column is judged by what was taken before the push alone: one
  // device prices again no line it shipped of, so what the push's own
  // records take came after it (a line priced again, then dispatched).
  // A line refused so takes along the row of the document it is a line of
  // (its `line_document` column, a record of `line_document_table`), saved
  // with it, and the rest of that save.
  std::string_view lowered_refusal = {};
  std::string_view removed_refusal = {};
  std::string_view line_fixed = {};
  std::string_view fixed_refusal = {};
  std::string_view line_document = {};
  std::string_view line_document_table = {};
  // The states in which a record's items count in the line's kept figure,
  // where that is fewer than the states that take its share (a delivery
  // ships once dispatched or delivered, while a planned one already takes
  // its share): a line may be cut below what its records in the other
  // states would take, but a record is not moved into one of these while
  // the line's items take more than its quantity, by the command (a
  // dispatch past what the line's live deliveries take) and by the server
  // alike, which refuses the move with its step and the line's kept figure
  // it raised. Empty: every state that takes a share counts.
  std::span<const std::string_view> kept_states = {};
  // The line's kept figure of what is taken is what its records take, never
  // more (a purchase line's damaged figure, which each completed damage
  // case raises by what it writes off): a line pushed saying more than the
  // records the server holds and the push carries take, and more than the
  // server's line says, counts a record the server refused (a device's case
  // completed apart past what the line received, its line sent again with a
  // later receipt), and is refused with what names it in the push. A line
  // pushed with an item of it whose record the push refuses on any count
  // (its step held back for its number meanwhile, so the line was not
  // judged with it) goes with that record's refusal.
  bool kept_is_taken = false;
  // What the line's quantity is not cut below: what its items take (a
  // purchase order line corrected below what its purchase returns send
  // back), by the command (with this text) and by the server alike, which
  // refuses the line with the push's row of its document (`line_document`)
  // and the push's items of the line under the other rules over it (the
  // correction's stock movement). Empty: the line may be cut so.
  std::string_view cut_refusal = {};
  // What a record takes only with its items (a damage case, made with at
  // least one), by the command (with this text) and by the server alike: a
  // record the push moves to its taking state, or makes in it, of which
  // neither the server nor the push holds a live item (they were refused at
  // an earlier push, a draft's line in a unit another device deleted) is
  // refused with this text and its step, the stock it wrote off and its
  // money among it. Empty: a record may take its share without items.
  std::string_view itemless_refusal = {};
  // What a line is not removed while a live record of the rule not in its
  // void state holds an item of it (an order line on a planned delivery,
  // which takes nothing yet), by the command (naming the record, with this
  // text after) and by the server alike, which refuses the line's removal,
  // as the push leaves the records, with the push's row of its document
  // (`line_document`) and the rest of that save. Empty: a line may be
  // removed so.
  std::string_view on_record_refusal = {};
};

// Whether a record in `status` takes its items' share under the rule.
constexpr bool takes_share(const Within& rule, std::string_view status) {
  if (rule.state.empty()) return true;
  return rule.taking_state.empty() ? status != rule.void_state : status == rule.taking_state;
}

// Whether a record in `status` has its items counted in the line's kept
// figure under the rule.
constexpr bool counts_in_kept(const Within& rule, std::string_view status) {
  if (rule.kept_states.empty()) return takes_share(rule, status);
  for (const auto state : rule.kept_states)
    if (state == status) return true;
  return false;
}

// A delivery ships its goods once dispatched, and still once delivered.
inline constexpr std::array<std::string_view, 2> kDeliveryShipping = {"dispatched", "delivered"};

// What the deliveries of an order line ship, in stock units, never exceeds
// what is ordered of it; a cancelled delivery ships nothing. Nor does what
// the line says is shipped. A line shipped in part is not cut below what it
// shipped, nor removed, nor priced again, on its order's save.
inline constexpr Within kDeliveriesWithinOrderLine{
    "delivery_items",
    "delivery_id",
    "sales_order_item_id",
    "stock_quantity",
    "deliveries",
    "status",
    "cancelled",
    "sales_order_items",
    "stock_quantity",
    "shipped_quantity",
    "delivery",
    "deliveries",
    "order line",
    "ordered",
    "",
    Kept::Taken,
    "",
    "",
    false,
    "",
    "",
    "",
    "",
    "",
    "",
    "",
    "Cannot reduce quantity below shipped amount",
    "Cannot remove a line item that has already shipped",
    "unit_price",
    "Cannot change price on a line that has already shipped",
    "so_id",
    "sales_orders",
    kDeliveryShipping,
    false,
    "",
    "",
    "Remove it from that delivery first (Deliveries tab \xE2\x86\x92 Edit), then save the order "
    "again."};

// What the sales returns of an order line take back, in stock units, never
// exceeds what was delivered of it; a cancelled return takes nothing back.
inline constexpr Within kSalesReturnsWithinDelivered{"sales_return_items",
                                                     "sales_return_id",
                                                     "sales_order_item_id",
                                                     "stock_quantity",
                                                     "sales_returns",
                                                     "status",
                                                     "cancelled",
                                                     "sales_order_items",
                                                     "shipped_stock_quantity",
                                                     "",
                                                     "sales return",
                                                     "sales returns",
                                                     "order line",
                                                     "delivered"};

// A purchase order line is not corrected below what its purchase returns
// send back nor below what its damage cases write off.
inline constexpr std::string_view kReceivedNotCutBelowTaken =
    "Quantity cannot go below the returned or damaged quantity";

// A damage case is made with at least one item, and completed with them.
inline constexpr std::string_view kDamageCaseWithItems = "Damage case must have at least one item";

// What the purchase returns of an order line send back, in stock units,
// never exceeds what was received of it less what was found damaged: the
// line's damaged figure, or what its completed damage cases write off where
// the figure says less (a case the server took without the line's row); a
// cancelled return sends nothing back.
inline constexpr Within kPurchaseReturnsWithinReceived{"purchase_return_items",
                                                       "purchase_return_id",
                                                       "purchase_order_item_id",
                                                       "stock_quantity",
                                                       "purchase_returns",
                                                       "status",
                                                       "cancelled",
                                                       "purchase_order_items",
                                                       "received_quantity",
                                                       "",
                                                       "purchase return",
                                                       "purchase returns",
                                                       "order line",
                                                       "received",
                                                       "damaged_quantity",
                                                       Kept::Taken,
                                                       "",
                                                       "",
                                                       false,
                                                       "",
                                                       "",
                                                       "",
                                                       "",
                                                       "",
                                                       "",
                                                       "damage_case_items",
                                                       "",
                                                       "",
                                                       "",
                                                       "",
                                                       "po_id",
                                                       "purchase_orders",
                                                       {},
                                                       false,
                                                       kReceivedNotCutBelowTaken};

// What the payroll runs recover of a salary advance never exceeds what was
// advanced, and the advance's outstanding amount is never less than what its
// recoveries leave of it: a second run recovering an advance already
// recovered is refused, and so is an advance saying less left than its
// recoveries leave, with the recoveries that lowered it and their runs'
// payments. A recovery is written when its run is paid, and a
// paid run is never cancelled: each live recovery counts. A cancelled
// advance is recovered by no run, and an advance is cancelled (its expense
// with it) only while nothing of it is recovered.
inline constexpr Within kRecoveriesWithinAdvance{"advance_recoveries",
                                                 "payroll_item_id",
                                                 "salary_advance_id",
                                                 "amount",
                                                 "payroll_items",
                                                 "",
                                                 "",
                                                 "salary_advances",
                                                 "amount",
                                                 "outstanding_amount",
                                                 "recovery",
                                                 "recoveries",
                                                 "salary advance",
                                                 "advanced",
                                                 "",
                                                 Kept::Left,
                                                 "payroll_run_id",
                                                 "payroll_runs",
                                                 false,
                                                 "",
                                                 "status",
                                                 "cancelled",
                                                 "advance can only be cancelled before any "
                                                 "recovery is posted",
                                                 "expense_id",
                                                 "expenses"};

// A row a step of another record pays, once: a commission entry is paid by
// the payroll item its run's payment links it to (`link`, naming a row of
// `link_table`, whose `step_column` names the paying record in `step_table`),
// and the item pays (`paid`) what the entries linked to it add up to (their
// `amount`, less where `kind` is `less`). Each device links the unpaid
// entries it holds, so two runs paid apart would each pay the same
// commission; a payment linking an entry that the server holds paid by
// another item, or a record moved to `paid_value` whose items the entries
// linked to them no longer pay, is refused with its step, as one device
// refuses paying a run whose commission no longer matches the unpaid
// entries. So is a payment whose items pay entries the server does not
// take with it (`short_refusal`): a linked entry the push refuses on another
// count (earned by a delivery another device cancelled first) or holds back
// with a record it names (an order whose number another record holds), as
// one device pays only what the entries it links add up to. A rule without
// a `kind` adds up every linked row; one without a `short_refusal` leaves a
// payment whose linked rows the push refuses on another count to the rule
// that refused them (a recovery past its advance takes its run's step along
// under kRecoveriesWithinAdvance), and judges only what the rows add up to.
struct PaidOnce {
  std::string_view table;
  std::string_view link;
  std::string_view amount;
  std::string_view kind;
  std::string_view less;
  std::string_view link_table;
  std::string_view paid;
  std::string_view step_column;
  std::string_view step_table;
  std::string_view status;
  std::string_view paid_value;
  std::string_view refusal;
  std::string_view short_refusal = {};
  // A payment of a record the server holds paid already (another device
  // paid it first) linking rows of its own that leave an item paying other
  // than its linked rows add up to: refused with its step in these words.
  std::string_view paid_first_refusal = {};
};

inline constexpr PaidOnce kCommissionPaidOnce{
    "commission_entries",
    "payroll_item_id",
    "amount",
    "entry_type",
    "clawback",
    "payroll_items",
    "commission_amount",
    "payroll_run_id",
    "payroll_runs",
    "status",
    "paid",
    "The commission this run pays was paid first by another payroll run on another device: "
    "cancel this run and generate it again",
    "The commission this run pays counts commission entries the server does not take with it "
    "(another device moved on first what they were earned or taken back by): cancel this run "
    "and generate it again",
    "Another device paid this payroll run first, with other commission entries than this "
    "payment links: discard this payment and sync"};

// A payroll run's payment recovers what each of its items deducts of the
// employee's salary advances: the recoveries linked to an item add up to its
// advance deduction, as one device's payment writes them. A payment made on
// a copy of the run older than the server's (generated again meanwhile on
// another device, its item now deducting 1,000 that the paying device never
// saw) recovers less than the items the server holds deduct, and is refused
// with its step however it is sent, overwriting the server's copy included:
// a retry is a new write judged by the same rules. The paying device
// discards, takes the run as the server holds it, and pays it again.
inline constexpr PaidOnce kAdvanceRecoveredOnPayment{
    "advance_recoveries",
    "payroll_item_id",
    "amount",
    "",
    "",
    "payroll_items",
    "advance_deduction_amount",
    "payroll_run_id",
    "payroll_runs",
    "status",
    "paid",
    "The advances this run deducts are not what its payment recovers (another device changed "
    "the run first): discard this payment, sync, and pay the run again",
    {},
    "Another device paid this payroll run first, recovering other salary advances than this "
    "payment: discard this payment and sync"};

inline constexpr std::array<PaidOnce, 2> kPaidOnceRules = {kCommissionPaidOnce,
                                                           kAdvanceRecoveredOnPayment};

// Every declared paid-once rule.
inline std::span<const PaidOnce> paid_once_rules() {
  return kPaidOnceRules;
}

// The money a step books goes to the server whole or not at all: a row of
// `table` the push refuses takes along the row of the push its `column`
// names, in `parent_table`, or, where a `type_column` is named instead, the
// record of whichever table the row names by it and its type (a
// transaction's reference). One device books an allocation with its
// transaction, money for the document it pays, and a recovery with the
// advance it lowers, so the server takes none of them without the other
// (an allocation refused past what its document owes takes its transaction,
// and that transaction the payroll run it pays). The rows naming those are
// taken along in turn.
struct BookedWith {
  std::string_view table;
  std::string_view column;
  std::string_view parent_table;  // empty where the row names it by `type_column`
  std::string_view type_column = {};
};
inline constexpr std::array<BookedWith, 3> kBookedWithRules = {{
    {"transaction_allocations", "transaction_id", "transactions"},
    {"transactions", "reference_id", "", "reference_type"},
    {"advance_recoveries", "salary_advance_id", "salary_advances"},
}};

// Every declared relation of money booked with another row.
inline std::span<const BookedWith> booked_with_rules() {
  return kBookedWithRules;
}

// What the receipts of a purchase order line bring in, in stock units, never
// exceeds what is ordered of it, nor does what the line says is received: a
// receipt's stock movement names the order (its reference) and the line (its
// reference line). A correction's movement names its line too, as what it
// brings in or takes out to make the line received in full at its new
// quantity, so a line received and then corrected below its receipts still
// holds what it says received. Movements written before they named their
// line count for nothing here.
inline constexpr Within kReceiptsWithinOrderLine{"inventory_ledger",
                                                 "reference_id",
                                                 "reference_line_id",
                                                 "quantity",
                                                 "purchase_orders",
                                                 "status",
                                                 "cancelled",
                                                 "purchase_order_items",
                                                 "stock_quantity",
                                                 "received_quantity",
                                                 "receipt",
                                                 "receipts",
                                                 "order line",
                                                 "ordered",
                                                 "",
                                                 Kept::Taken,
                                                 "",
                                                 "",
                                                 true};

// What the completed damage cases of a purchase order line write off, in
// stock units, never exceeds what was received of it less what its purchase
// returns sent back, nor does what the line says is damaged, which is what
// they write off: a draft takes nothing until it is completed (its goods
// leave stock and the supplier's credit is booked then), and a cancelled one
// never does.
inline constexpr Within kDamageWithinReceived{"damage_case_items",
                                              "damage_case_id",
                                              "po_item_id",
                                              "stock_quantity",
                                              "damage_cases",
                                              "status",
                                              "cancelled",
                                              "purchase_order_items",
                                              "received_quantity",
                                              "damaged_quantity",
                                              "damage case",
                                              "damage cases",
                                              "order line",
                                              "received",
                                              "",
                                              Kept::Taken,
                                              "",
                                              "",
                                              false,
                                              "completed",
                                              "",
                                              "",
                                              "",
                                              "",
                                              "",
                                              "purchase_return_items",
                                              "",
                                              "",
                                              "",
                                              "",
                                              "po_id",
                                              "purchase_orders",
                                              {},
                                              true,
                                              kReceivedNotCutBelowTaken,
                                              kDamageCaseWithItems};

inline constexpr std::array<Within, 6> kWithinRules = {
    kDeliveriesWithinOrderLine, kSalesReturnsWithinDelivered, kPurchaseReturnsWithinReceived,
    kRecoveriesWithinAdvance,   kReceiptsWithinOrderLine,     kDamageWithinReceived};

// Every declared within limit.
inline std::span<const Within> within_rules() {
  return kWithinRules;
}

// The declared within rule whose items are `table`'s: none for another.
constexpr const Within* within_rule_of(std::string_view table) {
  for (const auto& rule : kWithinRules)
    if (rule.table == table) return &rule;
  return nullptr;
}

// The rule whose records' take is taken off `rule`'s quantity: none where
// nothing is.
constexpr const Within* less_rule_of(const Within& rule) {
  return rule.less_taken_by.empty() ? nullptr : within_rule_of(rule.less_taken_by);
}

// Each rule's `less_taken_by` names another declared rule over its lines.
static_assert([] {
  for (const auto& rule : kWithinRules) {
    if (rule.less_taken_by.empty()) continue;
    const Within* less = within_rule_of(rule.less_taken_by);
    if (less == nullptr || less == &rule || less->line_table != rule.line_table) return false;
  }
  return true;
}());

// What the live rows of `table` give of one group (the rows whose `group`
// columns name the same values together, an empty one a value of its own),
// their `share` summed, stays within `bound`: the rows whose `state` is
// `counted_state` give their share (none where it is empty), the others
// none.
struct SharesWithin {
  std::string_view table;
  std::span<const std::string_view> group;
  std::string_view share;
  std::string_view state;
  std::string_view counted_state;
  std::string_view bound;    // "100"
  std::string_view unit;     // how a share is written after its figure: "%"
  std::string_view record;   // the row's name in texts: "assignment"
  std::string_view of;       // the group's name: "bill"
  std::string_view refusal;  // the command's text; its available share follows
};

// The product-based shares of a bill's salesmen come to no more than the
// whole of it: a share left open takes what the others leave.
inline constexpr SharesWithin kProductSharesWithinBill{"sales_order_bill_salesmen",
                                                       kSalesmanBill,
                                                       "commission_value",
                                                       "commission_type",
                                                       "product_based",
                                                       "100",
                                                       "%",
                                                       "assignment",
                                                       "bill",
                                                       "Total product-based share for this bill "
                                                       "cannot exceed 100%"};

inline constexpr std::array<SharesWithin, 1> kSharesRules = {kProductSharesWithinBill};

// Every declared shares limit.
inline std::span<const SharesWithin> shares_rules() {
  return kSharesRules;
}

// The command's refusal of a share past what the group has left.
inline std::string shares_refusal(const SharesWithin& rule, std::string_view available) {
  return std::string(rule.refusal) + ". Available: " + std::string(available) +
         std::string(rule.unit);
}

// One table of records that claim a share of what a `ClaimsWithin` bounds.
// A live record claims while its `state` is `counted_state` and, where they
// are named, its `kind` is `kind_value` and its `basis` is set. It claims
// its `share`, or, where `share_left`, the bound less it (what a pool does
// not retain). Its `scope` says what it covers: the whole, the location its
// `location` names, or the products that the live rows of `product_table`
// naming it by `product_parent` name by `product`.
struct ShareClaimant {
  std::string_view table;
  std::string_view name;  // the column of its name in texts
  std::string_view state;
  std::string_view counted_state;
  std::string_view kind;  // empty: every kind claims
  std::string_view kind_value;
  std::string_view basis;  // empty: none is wanted
  std::string_view share;
  bool share_left;
  std::string_view scope;
  std::string_view location;
  std::string_view product_table;
  std::string_view product_parent;
  std::string_view product;
};

// What the claims covering any one point (the whole, a location, a product)
// claim together stays within `bound`: a claim of the whole covers every
// point, one of a location that location, one of products each of them.
struct ClaimsWithin {
  std::span<const ShareClaimant> claimants;
  std::string_view bound;
  std::string_view whole_scope;
  std::string_view location_scope;
  std::string_view product_scope;
  std::string_view unit;     // how a share is written after its figure: "%"
  std::string_view refusal;  // the command's text; the claims' names follow
};

// The profit the earning plans of a profit share with a basis claim, and
// the active profit pools all they do not retain.
inline constexpr std::array<ShareClaimant, 2> kProfitClaimants = {
    ShareClaimant{"investment_earning_plans", "display_name", "status", "active", "method",
                  "profit_share", "profit_basis", "profit_share_percent", false, "scope",
                  "location_id", "investment_plan_products", "investment_plan_id", "product_id"},
    ShareClaimant{"investment_profit_pools", "name", "status", "active", "", "", "",
                  "retained_percent", true, "scope", "location_id",
                  "investment_profit_pool_products", "pool_id", "product_id"}};

// No more than the whole profit of any place of the business is shared out.
inline constexpr ClaimsWithin kProfitSharesWithinWhole{
    kProfitClaimants,
    "100",
    "company",
    "location",
    "product",
    "%",
    "Total active profit share cannot exceed 100%"};

inline constexpr std::array<ClaimsWithin, 1> kClaimsRules = {kProfitSharesWithinWhole};

// Every declared claims limit.
inline std::span<const ClaimsWithin> claims_rules() {
  return kClaimsRules;
}

// What a record's credit settles stays within the credit. The credit is the
// amount of its credit note: the oldest live row of `money_table` naming the
// record (its `reference_type` is `reference`, its `reference_id` the
// record), of `credit_type` and in `counted_state`. What settles it is the
// note's live allocations (rows of `allocation_table` naming the note by
// `allocation_money`, each its `allocation_amount`) and the record's other
// live money of `settle_type` in `counted_state` (refunds, deductions).
struct CreditSettled {
  std::string_view reference;  // the money's reference type naming the record
  std::string_view money_table;
  std::string_view reference_type;
  std::string_view reference_id;
  std::string_view type;  // the column of the money's direction
  std::string_view credit_type;
  std::string_view settle_type;
  std::string_view state;  // the column of the money's state
  std::string_view counted_state;
  std::string_view amount;
  std::string_view allocation_table;
  std::string_view allocation_money;
  std::string_view allocation_amount;
  std::string_view record;  // the record's name in texts: "sales return"
};

// What a sales return's credit note is applied to orders, refunded and
// deducted never exceeds the note.
inline constexpr CreditSettled kSalesReturnCreditSettled{"sales_return",
                                                         "transactions",
                                                         "reference_type",
                                                         "reference_id",
                                                         "tx_type",
                                                         "in",
                                                         "out",
                                                         "status",
                                                         "posted",
                                                         "amount",
                                                         "transaction_allocations",
                                                         "transaction_id",
                                                         "amount",
                                                         "sales return"};

inline constexpr std::array<CreditSettled, 1> kCreditRules = {kSalesReturnCreditSettled};

// Every declared credit limit.
inline std::span<const CreditSettled> credit_rules() {
  return kCreditRules;
}

// What the live rows of `table` in one of `states` give a record (their
// `figure` counted for the record they name in `column` and against the one
// they name in `less_column`), for each value of `per`, is never taken below
// nothing: a row that takes from a record (names it in `less_column`) is
// refused where what the record holds, by the rows before it, does not
// cover it, by the command on one device and by the server at push alike
// (shares of one holder bought back or transferred on two devices apart,
// each within what that device held). `record` and `what` word the refusal
// (`taken_refusal`).
struct TakenWithin {
  std::string_view record_table;
  std::string_view table;
  std::string_view column;
  std::string_view less_column;
  std::string_view figure;
  std::string_view per;
  std::string_view state_column;
  std::span<const std::string_view> states;
  std::string_view record;  // "giving holder"
  std::string_view what;    // "posted shares of this class"
  // Where named, the column of a row's kind: a row of `less_kind` takes from
  // the record it names in `less_column`, a row of any other kind gives to
  // the one it names in `column` (a salesman's commission taken back of an
  // order and earned on it, both naming the order). Empty: a row gives by
  // `column` and takes by `less_column`.
  std::string_view kind = {};
  std::string_view less_kind = {};
  // Why the server holds too little, as its refusal ends.
  std::string_view why = "another device took them first";
};

// The equity transactions that count: posted ones.
inline constexpr std::array<std::string_view, 1> kPostedShares = {"posted"};

// A holder's shares of a class are what its posted issues and transfers to
// it give, less what its posted transfers from it and buybacks take.
inline constexpr TakenWithin kSharesWithinHolding{"equity_holders", "equity_transactions",
                                                  "to_holder_id",   "from_holder_id",
                                                  "shares",         "share_class_id",
                                                  "status",         kPostedShares,
                                                  "giving holder",  "posted shares of this class"};

// A salesman's commission taken back of an order (by a return of its goods,
// or its debt written off) is what his entries of it earned, less what was
// taken back before: one device takes back no more than he still holds on
// the order, and the server holds him to what it holds, so a taking back
// counted against an entry the server never took (a delivery refused with
// the commission it earned, waiting in review on its device) is refused.
inline constexpr TakenWithin kClawbackWithinEarned{"sales_orders",
                                                   "commission_entries",
                                                   "sales_order_id",
                                                   "sales_order_id",
                                                   "amount",
                                                   "employee_id",
                                                   "",
                                                   {},
                                                   "salesman",
                                                   "of commission earned on this order",
                                                   "entry_type",
                                                   "clawback",
                                                   "what it takes back was never earned there"};

inline constexpr std::array<TakenWithin, 2> kTakenWithinRules = {kSharesWithinHolding,
                                                                 kClawbackWithinEarned};

// Every declared taken-within limit.
inline std::span<const TakenWithin> taken_within_rules() {
  return kTakenWithinRules;
}

// The refusal of `taken` taken from a record holding `held`: "the giving
// holder holds 40 posted shares of this class, fewer than 60".
inline std::string taken_refusal(const TakenWithin& rule, std::string_view held,
                                 std::string_view taken) {
  return "the " + std::string(rule.record) + " holds " + std::string(held) + " " +
         std::string(rule.what) + ", fewer than " + std::string(taken);
}

// A figure a record sets rather than moves (a stock counted and set by
// hand, a stock take's counted line): the record's row keeps the balance it
// sets (`balance`) and is linked to the movement it posted for it, a row of
// `entry_table` whose `entry_quantity` is the difference from the balance
// the device held, so the row says what it was set from: the figure its
// `from` column keeps, or, where it keeps none, its balance less that
// difference. The devices hold a balance as the sum of the live movements
// of one value of the movement's `per` columns (a product at a location). A
// record of `kind_value` (a set, not an add or a remove; every record where
// the rule names no kind) is taken only while the movements counted against
// it (`against`) give the balance it was set from: a count set from a stock
// another device changed meanwhile (a sale, another count) would add its
// difference to the wrong figure, and is counted again.
//
// Which movements a record set from a balance is judged against.
enum class CountedAgainst : unsigned char {
  // Every live movement but its own and those its device wrote after its
  // movement: it was set at one instant, from what its device held then,
  // and a movement of another device had not reached it whenever it was
  // made (a stock set by hand).
  EverythingHeld,
  // The live movements written before the record was (by their creation
  // instant, whichever device wrote them): it was counted against the
  // stock of that instant, and what moves after it stays moved on top of
  // the count, as on one device (a stock take's line, whose system
  // quantity is the stock when the stock take was created and whose
  // completion adds the difference to whatever moved since).
  WrittenBeforeIt,
};

// A column of the movement and the record's column holding the same value;
// together a rule's links find the movement of a record (and the record of
// a movement). "id" is the movement's own id: a record naming its movement
// is written with it, and the server never holds it before its movement.
struct SetFromLink {
  std::string_view movement;
  std::string_view record;
};

struct SetFrom {
  std::string_view table;
  std::string_view kind;  // the column of the record's kind; empty: every record
  std::string_view kind_value;
  std::string_view balance;
  std::string_view from;  // empty: the balance less the movement's difference
  std::span<const SetFromLink> entry;
  std::string_view entry_table;
  std::string_view entry_kind;  // the movement's column of its kind; empty: every movement
  std::string_view entry_kind_value;
  std::string_view entry_quantity;
  std::span<const std::string_view> per;  // the movement's
  CountedAgainst against;
  // The document the record is a line of (its `document_column`, a table
  // of `document_table`), completed as one step with the movements of all
  // its lines: refused with the record, it takes its pushed row and every
  // movement the push carries for it along, so the server never holds half
  // of it. Empty: the record stands alone.
  std::string_view document_table;
  std::string_view document_column;
  std::string_view refusal;  // the figures and what to do follow
  // The record is set again by each movement of its key its device writes
  // (a purchase order line corrected twice), so the balance a movement set
  // it from is the record's balance as pushed less that movement's
  // difference and the differences of the movements its device wrote after
  // it. Otherwise the record keeps the one balance its movement set.
  bool running = false;
  // What the record is in the refusal ("count") and what to do about it.
  std::string_view what = "count";
  std::string_view again = "count it again";
  // The refusal of a record the push changes on a copy older than the
  // server's, which loses to the server's copy: its movement, taken alone,
  // would move goods its record never says it moved (an order line priced
  // again on another device, then corrected here from the copy before).
  std::string_view changed;
};

// The stock of a product at a location.
inline constexpr std::array<std::string_view, 2> kStockOfAProductHere = {"product_id",
                                                                         "location_id"};

// A manual adjustment that sets the stock to a counted figure is set from the
// stock its device held when it was counted; it names its ledger entry.
inline constexpr std::array<SetFromLink, 1> kAdjustmentsEntry = {
    SetFromLink{"id", "ledger_entry_id"}};
inline constexpr SetFrom kStockSetFromCount{
    "manual_adjustments",
    "adjustment_type",
    "set",
    "balance_after",
    "",
    kAdjustmentsEntry,
    "inventory_ledger",
    "",
    "",
    "quantity",
    kStockOfAProductHere,
    CountedAgainst::EverythingHeld,
    "",
    "",
    "The stock changed on another device since it was counted",
    false,
    "count",
    "count it again",
    "The count changed on another device since it was made"};

// A stock take's counted line is set from its system quantity, the stock
// its device held when the stock take was created; its completion's
// correction names the stock take and the line's product. The completion
// is one step: a line counted from a stock the server no longer held then
// refuses the stock take's completion with every correction.
inline constexpr std::array<SetFromLink, 2> kStockTakeLineEntry = {
    SetFromLink{"reference_id", "stock_take_id"}, SetFromLink{"product_id", "product_id"}};
inline constexpr SetFrom kStockTakeSetFromCount{
    "stock_take_items",
    "",
    "",
    "counted_quantity",
    "system_quantity",
    kStockTakeLineEntry,
    "inventory_ledger",
    "reference_type",
    "stock_take",
    "quantity",
    kStockOfAProductHere,
    CountedAgainst::WrittenBeforeIt,
    "stock_takes",
    "stock_take_id",
    "The stock changed on another device before this stock take began",
    false,
    "count",
    "count it again",
    "The stock take's line changed on another device since it was counted"};

// A purchase order line that received anything is corrected to a new
// quantity received in full, bringing in the difference from what its
// device held received of it: the order's movements of the line's product
// (its receipts and corrections), which its correction names with the
// product. A correction made from what another device's correction or
// receipt had already changed would add its difference to the wrong figure,
// and is made again. Its order's row, written with it, goes with it.
inline constexpr std::array<SetFromLink, 2> kPurchaseLineEntry = {
    SetFromLink{"reference_id", "po_id"}, SetFromLink{"product_id", "product_id"}};
inline constexpr std::array<std::string_view, 2> kGoodsOfAnOrder = {"reference_id", "product_id"};
inline constexpr SetFrom kPurchaseLineSetFromCorrection{
    "purchase_order_items",
    "",
    "",
    "stock_quantity",
    "",
    kPurchaseLineEntry,
    "inventory_ledger",
    "movement_type",
    "correction",
    "quantity",
    kGoodsOfAnOrder,
    CountedAgainst::EverythingHeld,
    "purchase_orders",
    "po_id",
    "The order line's receipts changed on another device since it was corrected",
    true,
    "correction",
    "correct it again",
    "The order line changed on another device since it was corrected"};

inline constexpr std::array<SetFrom, 3> kSetFromRules = {kStockSetFromCount, kStockTakeSetFromCount,
                                                         kPurchaseLineSetFromCorrection};

// Every declared set-from rule.
inline std::span<const SetFrom> set_from_rules() {
  return kSetFromRules;
}

// The refusal of a record set from a copy of it older than the server's:
// "The order line changed on another device since it was corrected:
// correct it again".
inline std::string set_from_changed_refusal(const SetFrom& rule) {
  return std::string(rule.changed) + ": " + std::string(rule.again);
}

// The refusal of a record set from `based_on` where `held` is held now
// (figures written without trailing zeros).
inline std::string set_from_refusal(const SetFrom& rule, std::string_view based_on,
                                    std::string_view held) {
  return std::string(rule.refusal) + " (this " + std::string(rule.what) + " was set from " +
         std::string(based_on) + ", and the server holds " + std::string(held) +
         "): " + std::string(rule.again);
}

// Stock a record's move takes back out, which must still be there: a
// production order cancelled takes its output back out of its place, and
// one device cancels none whose place no longer holds all of it
// (InsufficientStock). A move of a `table` record to `to` (its `state`)
// whose movements (rows of `entry_table` naming it in `reference_column`,
// with `reference_type_column` `reference_type` and `kind_column` `kind`)
// take stock out is judged against the stock of each movement's `per` as
// the server holds it, with the movements its device wrote before it.
struct TakesBackHeld {
  std::string_view table;
  std::string_view state;
  std::string_view to;
  std::string_view entry_table;
  std::string_view reference_column;
  std::string_view reference_type_column;
  std::string_view reference_type;
  std::string_view kind_column;
  std::string_view kind;
  std::string_view quantity;
  std::span<const std::string_view> per;
  std::string_view what;  // "production order"
};

inline constexpr TakesBackHeld kProductionCancelTakesBackOutput{
    "production_orders", "status",         "cancelled",          "inventory_ledger",
    "reference_id",      "reference_type", "production_order",   "movement_type",
    "production_in",     "quantity",       kStockOfAProductHere, "production order"};

inline constexpr std::array<TakesBackHeld, 1> kTakesBackRules = {kProductionCancelTakesBackOutput};

// Every declared take-back rule.
inline std::span<const TakesBackHeld> takes_back_rules() {
  return kTakesBackRules;
}

// The refusal of a move taking `taken` back out of a stock the server holds
// `held` of (figures written without trailing zeros).
inline std::string takes_back_refusal(const TakesBackHeld& rule, std::string_view taken,
                                      std::string_view held) {
  return "The server holds " + std::string(held) + " of this " + std::string(rule.what) +
         "'s goods at its place, and this change takes " + std::string(taken) +
         " back out: another device moved them first, and a " + std::string(rule.what) +
         " takes back only what is still there";
}

}  // namespace ferrovane::domain::shared::limits
