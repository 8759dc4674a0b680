#pragma once
// The rules of a pushed change that both row stores of the stand-in apply (the
// in-memory store and the PostgreSQL one): which tables may be pushed, the
// form of a change (table, action, id, base version, data) and its tenant, the
// document number a table carries, and the shape of each push result.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "domain/shared/record_lifecycles.hpp"

namespace ferrovane::standin::sync_rules {

// Every synchronised table, parents first.
std::span<const std::string_view> sync_tables();
bool is_sync_table(std::string_view name);
// The tables whose rows come only from the administration state (tenant,
// users, roles and their assignments and grants); a pushed change is refused.
std::span<const std::string_view> server_owned_tables();
bool is_server_owned(std::string_view name);
// The column that names a record: "id", or "product_id" for the one table
// keyed by its product.
std::string key_column(std::string_view table);
// The document number (or code) column of the tables that carry one; each
// number is held once per tenant among live rows.
std::optional<std::string_view> number_column(std::string_view table);

// A change that passed every check that needs no stored row.
struct Change {
  std::string change_id;
  std::string table;
  std::string action;  // create, update or delete
  std::string id;      // lower-case UUID
  std::int64_t base_version = 0;
  nlohmann::json data;  // an object, or null for a delete without data
  std::string step;     // the device's step the change was written in, or empty
};

struct Refusal {
  std::string code;
  std::string message;
};

// The change id of a change, or none when it has none (answered
// MISSING_REQUIRED_FIELD with an empty change id).
std::optional<std::string> change_id_of(const nlohmann::json& change);

// The checks in their order: the change's own tenant_id, the table (known and
// not server-owned), the action (audit rows are never deleted), the id, the
// base version, the data (an object unless deleting) and the data's tenant_id.
std::variant<Change, Refusal> check_change(const nlohmann::json& change,
                                           const std::string& change_id,
                                           const std::string& tenant_id);

// The number the change's data carries for its table's number column, when
// its row holds it: a deleted row holds none where the server's unique
// index counts live rows only.
std::optional<std::string> number_of(const Change& change);

// Result rows of a push answer.
nlohmann::json result_row(std::size_t index, const std::string& change_id, const char* status);
nlohmann::json accepted_result(std::size_t index, const std::string& change_id,
                               std::int64_t version, nlohmann::json server_row);
nlohmann::json error_result(std::size_t index, const std::string& change_id,
                            const std::string& code, const std::string& message);
nlohmann::json conflict_result(std::size_t index, const std::string& change_id,
                               std::int64_t version, nlohmann::json server_row);
Refusal duplicate_number(const std::string& number);

// What a record's version says, on both stores: the copy of the record a
// device holds at that version is the server's, its row and the rows saved
// with it that name it (a payroll run and its items, an order and its lines
// and charges, written by one save of a device and sent in one push). Every
// check made by version (a conflict, a move made on an out-of-date copy,
// stale_move_refusals) relies on it. So a change the server takes gives its
// record the tenant's next version, with one exception: a row pushed holding
// what the server holds of it but for its version and time stamps
// (`holds_as_pushed`), that no other row of the same push names
// (`named_by_push`), changes nothing a device could see; it is not written
// and keeps its version, and another device's copy at that version stays
// current (a record saved again unchanged makes no conflict elsewhere). A
// row pushed unchanged that rows of the push name (a run generated again,
// its items changed and its own row not) takes a new version all the same:
// the record changed, and a copy made before that save must not look
// current. A delete is always written. The PostgreSQL store compares the
// typed row in sync_upsert_row and writes a new version over its answer
// where the push names the row; the memory store compares the stored form.
bool holds_as_pushed(const nlohmann::json& held, const nlohmann::json& pushed);
// The records (table, id) the push's rows name through the server's foreign
// keys to a record's key (the run of an item, the order of a line): a row
// of one of them pushed unchanged still takes a new version. A delete sent
// without its row names none.
std::set<std::pair<std::string, std::string>> named_by_push(const std::vector<Change>& changes);
// A step record (a within limit's `step_table`: a payroll run, whose pay
// step carries its money, its recoveries and the advances they lower), or a
// record whose items a within limit judges (its `parent_table`: a delivery,
// whose dispatch's stock names it by its reference alone), whose number the
// server holds on another record is answered
// SYNC_DUPLICATE_NUMBER, and its device gives it a new number and sends the
// step again: the rest of its step waits for it, each of the step's rows
// answered SYNC_STEP_WAITING, which the device retries with it, so that
// nothing of the step reaches the server ahead of the record, which may be
// refused once renumbered (as when another device's run of the month got
// there first). So does a step record's step holding another record whose
// number is taken that any other row of the step names (an advance's
// expense, the advance given and recovered by the run's payment in one
// step; a run's payment's transaction, named by its allocation to the run;
// a damage case's credit, named by its allocation to the order): each such
// record is renumbered and the rest of the step waits, where the step
// record's move went on ahead of the recovery or the money that could not
// go without it. So does a record made with another's move
// (`Lifecycle::made_into`: the order of a quotation's conversion), and the
// push's move of the record it is made of waits with it, with that move's
// step: the quotation is not converted on the server naming an order it never
// took, which, renumbered, may lose to another device's conversion by its
// one-order limit. So does the step of such a move whose record's own
// number is taken (an expense paid by its step, drawn the number another
// device's expense holds: its payment names it by its reference alone), and
// the step of money allocated to a document whose number is taken (a receipt
// allocated to such an order), the money and its allocation together: the
// server pays out or settles nothing for a document it does not hold, which
// would stay so were the document given up once renumbered. `number_taken` says whether the server
// holds a change's number on another record (never for a record a rule refuses: its refusal takes
// its step as the rule says). The refusals of the waiting rows, by (table, id).
inline constexpr std::string_view kStepWaiting = "SYNC_STEP_WAITING";
std::map<std::pair<std::string, std::string>, Refusal> waiting_step_refusals(
    const nlohmann::json& changes, const std::string& tenant_id,
    const std::function<bool(const Change&)>& number_taken);
// The push's changes but its rows of a within limit's lines that wait for a
// record of their step to be renumbered (`waiting_step_refusals`): the
// server takes none of them now, so what the push leaves of a line is
// judged on the server's row (a line's shipped figure raised by a delivery
// that waits, which a return of the line is not judged on). The items of a
// waiting record still count, as taking from the line. Nor are the push's
// rows of a within limit's records or lines refused already (`refused`):
// the server keeps its own copy, so what their items take is judged by its
// state (a return another device completed, cancelled here from the
// approved copy the server no longer holds, still takes back what it took)
// and by its line's figures (a line's shipped figure raised by a dispatch
// the server refused, which a return of the line is not judged on).
std::vector<Change> lines_taken_now(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& waiting,
    const std::function<bool(const Change&)>& refused = {});
// The push's rows of a within limit's lines that `lines_taken_now` left
// out as waiting with their step, where the limits then refused (`refused`)
// a record of the rule that the step moved into taking the items the server
// holds of it (a draft damage case completed past what its line received):
// the limits take such a record's line along with it, but this one they
// never saw, and the step, refused, waits no longer. The line goes with the
// record, under its refusal: sent on its own, it would write over the
// server's line the figure the refused record's take was part of (the
// line saying damaged what this case, not another device's, wrote off).
// A record whose items the push carries is left as before. By (table, id).
std::map<std::pair<std::string, std::string>, Refusal> waiting_lines_refused(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& waiting,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused);
// The push's rows a rule judged once the others have spoken
// (`lines_total_refusals`, `paid_short_refusals`) leaves out, the server
// taking none of them now: those refused so far (`refused`, read as it
// stands when asked), those waiting for a record of their step renumbered
// (`waiting_step_refusals` over the changes, worked out here from `refused`
// as it stands at the call, so each rule sees what waits after the rules
// before it) and those bearing a number another record holds
// (`number_taken`, the store's look-up as `waiting_step_refusals` takes it).
std::function<bool(const Change&)> left_out_now(
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>&
        refused,
    const nlohmann::json& changes, const std::string& tenant_id,
    const std::function<bool(const Change&)>& number_taken);

// The natural keys (besides the tenant) a row of the table holds once per
// tenant: the server schema's unique keys (persistence/schema/server_keys.inc)
// other than the record's id and its document number, each with the
// condition of its index: a row that does not meet it holds nothing of the
// key (a product's non-stock unit, a deleted row where the index counts live
// rows only). Empty for tables without one.
struct NaturalKey {
  std::vector<std::string_view> columns;
  std::string_view condition;  // the index's condition; empty: every row
  std::string_view words;      // the key's own refusal (server_key_words); empty: none
};
std::span<const NaturalKey> natural_keys(std::string_view table);
// The comparable form of a key value: decimal texts by value ("1.0000" and
// "1" are one key), every other value as its JSON text.
std::string key_value_text(const nlohmann::json& value);
// A natural key a row holds: its index text (table, key and values by
// value) and the text of the refusal a push of the row meets where another
// record the key counts holds it (duplicate_key_text).
struct HeldKey {
  const NaturalKey* key = nullptr;
  std::string text;
  std::string refusal;
};
// The natural keys a row holds, in natural_keys() order, the order either
// store judges them in: a key with a missing or null column is left out, and
// so is a key whose condition the row does not meet (`live`: the row is not
// deleted, whatever its deleted_at says).
std::vector<HeldKey> held_keys(std::string_view table, const nlohmann::json& data, bool live);
// held_keys() as (index text, refusal text).
std::vector<std::pair<std::string, std::string>> natural_key_texts(std::string_view table,
                                                                   const nlohmann::json& data,
                                                                   bool live);
// The one place a key's refusal gets its text, on either store: the key's
// own words where it declares them, else the row's values of it ("Another
// products record already holds sku \"A-1\" on the server"); none when the
// row lacks one of its columns.
std::optional<std::string> duplicate_key_text(std::string_view table, const NaturalKey& key,
                                              const nlohmann::json& data);
// The refusal of a change whose natural key another live record holds, in
// the text duplicate_key_text gave it.
Refusal duplicate_key(std::string text);
// The text of such a refusal that names what the record holds.
std::string duplicate_key_text(const std::string& table, const std::string& what);
// An error result that carries the server's copy of the record (null when
// the server holds none).
nlohmann::json error_result_with_row(std::size_t index, const std::string& change_id,
                                     const Refusal& refusal, nlohmann::json server_row);
Refusal tenant_mismatch_of_row();

// A parent record a row names through one of its naming columns
// (sync_outbox::naming_columns: the server's keys, the references the
// schema leaves undeclared, the PC's keys the server's leaves out), among
// the synchronised tables the devices write (the tenant and the accounts
// are the server's own). A row that keeps a life of its own names none
// here.
struct ParentRef {
  std::string column;         // the row's column
  std::string parent_table;   // the parent's table
  std::string parent_column;  // the parent's column the value names
  std::string value;          // lower-case when a UUID
  // Named through one of the server's foreign keys, not a column only the
  // PC's schema keys or no schema does.
  bool server_key = true;
};
std::vector<ParentRef> named_parents(std::string_view table, const nlohmann::json& data);
// Whether rows of the table are kept live with a deleted parent, as the
// devices keep them (persistence/local/sync_outbox/dependants.hpp): money,
// shares and stock movements, and the records such rows are booked on
// directly (an equity holder, a sales order with its commission).
bool keeps_a_life_of_its_own(std::string_view table);
// Whether a change leaves its row live (not a delete, no deletion time).
bool leaves_row_live(const Change& change);
// The records (table, id) a push deletes (its deletes and the rows it sends
// with their deletion time). A row of the same push naming one by its key
// is not refused for that parent's delete: on the device it was changed
// before the delete (an order's line a cancel touched, the order then
// deleted before it synced), and pushed one after the other the server
// takes it first.
std::set<std::pair<std::string, std::string>> deleted_records(const std::vector<Change>& changes);
// Whether a parent's stored row (its data) of `parent_table` counts as
// deleted for its children: deleted, and not kept as an archived record,
// whose history a live row may go on naming (the stock or a sale of an
// archived product); a record that its delete archives (archived_by_delete)
// as the declaration keeps it: a product as history, a unit of measure
// deleted all the same, as on the device, which counts nothing new in an
// archived unit.
bool holds_children_back(std::string_view parent_table, const nlohmann::json& parent_row);
// The (column, state) a delete leaves a record of `table` in where its
// delete archives it (a unit of measure, a product: status "archived"), as
// the device that deleted it holds it, or none: its delete comes without
// the row, so both stores set it themselves.
std::optional<std::pair<std::string, std::string>> archived_by_delete(const std::string& table);
// A deleted row (its data) of such a table in that state.
void leave_archived(const std::string& table, nlohmann::json& deleted_row);
// Whether the server's live copy of a row (`held_row`) already names the
// parent as the pushed row does, the parent being a record kept from its
// delete only while in use (domain::shared::lifecycle::InUse: a place its
// employees do not keep), or named through a column the server's keys do
// not hold (a price's level): deleted since, the row goes on
// naming it, as the devices let it, and takes its other changes. A new row,
// or one that now names such a record in place of another, is refused as
// before.
bool names_as_held(const ParentRef& parent, const nlohmann::json& held_row);
// The refusal of a live row whose parent the server holds deleted: every
// parent and child of the schema, on both stores.
Refusal parent_deleted(const std::string& table, const ParentRef& parent);
// Its code. Given by one of the push's rules (a row that would keep in use
// a record the server holds deleted, and the rows of its step), its result
// carries the server's copy, as a conflict's does.
inline constexpr std::string_view kParentDeleted = "SYNC_PARENT_DELETED";
// Whether a change is of a deleted row (a delete, or a row sent with its
// deletion time) that the server never held (`held` false), naming a
// parent the store does not hold live (`parent_live`: never had it, or
// holds it deleted): the child of a parent deleted before the server had
// either, both sent as deletions after a push that never arrived. It is
// gone with its parent, accepted with nothing kept, on both stores; kept,
// it would be a row no device can hold beside its parent.
bool gone_with_its_parent(const Change& change, bool held,
                          const std::function<bool(const ParentRef&)>& parent_live);
// The records (table, id) a push carries a change of.
std::set<std::pair<std::string, std::string>> carried_records(const std::vector<Change>& changes);
// The first parent a live row newly names through a key the PC's schema
// keeps and the server's leaves out (sync_outbox::keys_the_server_leaves_out:
// a sales order's customer, a line's product) that the push carries
// (`carried`) and the store does not hold (`held`: live or deleted) as the
// row is written, in the words a foreign key of the server's refuses a
// missing parent in; none otherwise. A device writes no row naming a record
// it does not hold, so a push carrying such a parent and the server not
// holding it means the server refused it or left it out (its code held by
// another customer): the row waits for it, as the server's own keys hold
// theirs back, never taken for a record the server does not hold. A row the
// server holds naming the record so already (`stored`) is not refused for it.
std::optional<std::string> missing_parent_of_device_key(
    const Change& change, const nlohmann::json& stored,
    const std::set<std::pair<std::string, std::string>>& carried,
    const std::function<bool(const std::string& table, const std::string& id)>& held);

// The balances the server keeps over rows devices write apart: a
// customer's points never go below zero. The customer a live change of a
// points entry is for (none for any other change).
std::optional<std::string> points_customer(const Change& change);
// The refusal of that change, given the points of the customer's other live
// entries and the entry as the server holds it (null when it holds none, or
// holds it deleted): a redemption or expiry that lowers the balance below
// zero, as another device's redemption or expiry of the same points did
// first. An adjustment may take it there, as on one device.
std::optional<Refusal> points_balance_refusal(const Change& change,
                                              const std::vector<nlohmann::json>& other_points,
                                              const nlohmann::json& held_row);
// A step that gives back points of an expiry with the redemption that used
// them: a device that pulls an expiry another device ran apart, and holds a
// redemption of its own recorded before it that the server has not taken
// (refused as below zero, or not sent yet), gives back what the expiry took
// of the redemption's points in the redemption's step (a return: an
// adjustment naming the expiry, reference type "loyalty_expiry"). The
// server takes the step's points entries of one customer together or
// refuses them together: its redemptions and expiries are judged in the
// push's order against the server's other live entries of the customer
// with the step's returns counted first, and where one would take the
// balance below zero, all of them, the returns too, are refused with it
// (SYNC_BALANCE_CONFLICT naming the step, which the device retries whole).
// A return is thus never taken without the redemption it makes room for,
// whichever comes first in the push. A step without both a return and a
// redemption or expiry of the same customer is judged row by row as above.
struct PointsStep {
  std::string step;
  std::string customer;
  std::vector<Change> members;  // in the push's order
};
// The push's points steps, by the index of each member in `changes`.
using PointsSteps = std::map<std::size_t, std::shared_ptr<const PointsStep>>;
PointsSteps points_steps(const nlohmann::json& changes, const std::string& tenant_id);
// The step's refusal given the server's live entries of its customer (id,
// row or points), its members' own rows among them or not.
std::optional<Refusal> points_step_refusal(
    const PointsStep& step, const std::vector<std::pair<std::string, nlohmann::json>>& held);

// An investment's balance over rows devices write apart: a payout stays
// within the balance (its principal and accruals less its payouts and
// offsets), and is made on an active investment only, as one device checks
// it. A payout is three rows written together: its ledger entry, the
// money-out transaction the entry names and the transaction's allocation.
//
// What the server holds of one investment: its status (none when it holds
// no live row of it) and its live ledger entries (id, row).
struct HeldInvestment {
  std::optional<std::string> status;
  std::vector<std::pair<std::string, nlohmann::json>> entries;
};
// The investments whose payouts or plan accruals a push makes (the ids
// `payout_refusals` asks about), in key order: the order a store takes their
// locks in.
std::set<std::string> payout_investments(const std::vector<Change>& changes);
// The refusals of one push's payouts, every row of a refused payout under
// one SYNC_BALANCE_CONFLICT, in the push's order: a new payout (a ledger
// entry of type payout naming its transaction, that the server does not
// hold live) is refused when the investment the server holds is not active
// (unless the push changes the investment itself: the device made the
// payout before its own close), or when the balance, the server's entries
// as the push's earlier changes leave them (a period accrued again after
// the payout deletes and rewrites its entries later in the push), would go
// below zero. A new accrual of an earning plan is refused alike, on its own,
// while the investment the server holds is not active: one device accrues
// nothing for a closed or cancelled investment.
// The push's rows `left_out` names count for nothing, as the server does not
// take them (the rows of a step the store took back).
std::map<std::pair<std::string, std::string>, Refusal> payout_refusals(
    const std::vector<Change>& changes,
    const std::function<HeldInvestment(const std::string& investment_id)>& held,
    const std::function<bool(const Change&)>& left_out = {});
// The payouts a pass of the store wrote that the investments could not pay
// once the push's rows it did not write count for nothing: those answered
// other than accepted in the pass (`results`, by index of the push) and
// those taken back with their step (`taken_back`: an activation whose money
// drew a number another record holds, the principal's entry with it). Such
// a payout was judged on a balance the server does not hold (a draft paying
// out of a principal it never took), and is taken back as well, every row
// of it, SYNC_APPLY_FAILED: its device sends it again, once what it was paid
// out of is taken or after it on its own. `held` reads the investments as
// they stood before the push.
std::map<std::pair<std::string, std::string>, Refusal> payouts_taken_back(
    const std::vector<Change>& changes, const std::vector<nlohmann::json>& results,
    const std::map<std::pair<std::string, std::string>, Refusal>& taken_back,
    const std::function<HeldInvestment(const std::string& investment_id)>& held);
// A record's life (domain/shared/record_lifecycles.hpp) over rows devices
// write apart: a pushed change moves the record the server holds only as
// one device may move it, so a stale delete or cancel (or an edit of a draft
// another device confirmed), retried after it lost, is refused as one device
// refuses it, not taken by the last writer.
//
// The code of such a refusal; its result carries the server's copy.
inline constexpr std::string_view kStateConflict = "SYNC_STATE_CONFLICT";
// A row answered as meeting a newer copy on the server, as a conflict is.
inline constexpr std::string_view kConflict = "SYNC_CONFLICT";
// What the server holds of one record: none when it holds no row of it.
struct HeldState {
  bool deleted = false;
  std::string state;         // the value of the life's column
  std::int64_t version = 0;  // the server's version of the row
  std::string names;         // the record made of it it names (MadeInto::names), or empty
};
// The column of a record's life naming the record made of it
// (MadeInto::names: a quotation's converted_to_so_id), or empty.
std::string_view made_names_column(std::string_view table);
// The records (table, id) of the push whose life is declared, those its
// rows name whose life closes them (the stock take of a counted line) and
// those its live rows keep from a delete (the plan of a posted accrual,
// `Lifecycle::kept_by`) or hold back from a move (the order of a line
// shipped in part, `Lifecycle::held_back`), and the document of each of its
// payments' allocations, of every allocation kind (an order, an expense, a
// payroll run, an investment), in key order: the order a store reads and
// locks them in, before it reads any other row, so a move and a row that
// forbids it (a cancel and a payment of the document), pushed at once, are
// judged one after the other.
std::set<std::pair<std::string, std::string>> lifecycle_records(const std::vector<Change>& changes);
// A step record's move (a within limit's `step_table`: a payroll run
// approved, paid or cancelled) made on a copy the server holds no longer,
// another device having changed the record since this one read it (approved
// it, generated it again), is refused as one device refuses a move of a run
// changed since it was read: SYNC_STATE_CONFLICT with the server's copy,
// and its step with it (the step refusals take the payment's money,
// recoveries and the advances they lower along), where the version answer
// alone left the money it booked taken. The same device sending a change
// again on the base of the change that wrote the row (an answer it lost)
// makes no such move. So is a move that makes another record
// (`Lifecycle::made_into`: a quotation converted) made on such a copy, with
// the push's made rows and the rows naming them. And a record the server
// holds in a state that closes its lines (`Lifecycle::lines_closed`: a paid
// payroll run), whose row no device writes once it is there, takes no
// change built on the server's version (a copy kept over the server's).
// `held` gives the server's row of a record.
struct HeldWrite {
  std::int64_t version = 0;
  std::string state;        // the value of the life's column
  std::string last_device;  // the device of the change that wrote the row
  std::int64_t last_base = 0;
};
std::map<std::pair<std::string, std::string>, Refusal> stale_move_refusals(
    const std::vector<Change>& changes, const std::string& device,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held);
// The refusals of one push's changes that leave live a row of a record of no
// declared life that the server holds deleted (an order's charge another
// device took off, edited apart on an older copy or retried over the
// server's deleted copy), each SYNC_STATE_CONFLICT in the words a declared
// life's record so refused takes ("The server holds this row of sales order
// charges deleted: another device deleted it first, and a deleted row of
// sales order charges is not brought back"), with the push's rows naming it
// (a charge's order row, whose total it raised). A deletion is final for
// every record (the declared lives are state_refusals' to judge), but one a
// device's own write brings back by its key
// (domain::shared::lifecycle::kBroughtBackByKey: an employee's day of
// attendance marked again); a computed row's create (a derived identity) is
// left to the version answer, which the device takes as the same change.
// `held_deleted` says whether the server holds the row, deleted.
std::map<std::pair<std::string, std::string>, Refusal> revived_refusals(
    const std::vector<Change>& changes,
    const std::function<bool(const std::string& table, const std::string& id)>& held_deleted);
// The refusals of one push's changes that move a record where its life does
// not lead from the state the server holds, each SYNC_STATE_CONFLICT with
// the states; the push's rows that name a refused record (through the
// server's foreign keys, or as the `reference_id` of the stock and money it
// booked, unless the server holds that row live already: the other
// device's booking of the same step, under the same computed identity) go
// with it, and so do the rows of records made with the refused move
// (`Lifecycle::made_into`: the order of a quotation converted), unless the
// server holds the record so moved already (another device's conversion,
// whose second order its one-order limit judges); a made row new to the
// server that comes without that move (an order saved again while its
// quotation's conversion waits in review) is refused while the server holds
// the record it is made of in another state. A record held in a state its life
// closes takes no change at all, nor does a row naming it (a line of a
// completed count). A new live row that would keep a record from its
// delete (`Lifecycle::kept_by`: a plan's posted accrual) is refused when the
// server holds the record deleted. A change whose state the life does not
// know is the column's to refuse, and is left to it.
std::map<std::pair<std::string, std::string>, Refusal> state_refusals(
    const std::vector<Change>& changes,
    const std::function<std::optional<HeldState>(const std::string& table, const std::string& id)>&
        held,
    const std::function<bool(const std::string& table, const std::string& id)>& holds_live);

// A delete the rows naming a record forbid
// (domain::shared::lifecycle::KeptBy, a plan's posted accruals), as one
// device refuses it: `live` gives the ids of the live rows of the kept
// declaration naming the record that the server holds, the push's own
// changes of such rows standing in for the store's copy. The refusals,
// each SYNC_STATE_CONFLICT with the command's text, of the push's deletes
// (or rows sent with their deletion time) of a record some live row keeps.
using KeptRows = std::function<std::vector<std::string>(
    const domain::shared::lifecycle::KeptBy& kept, const std::string& id)>;
std::map<std::pair<std::string, std::string>, Refusal> kept_refusals(
    const std::vector<Change>& changes, const KeptRows& live);

// The states a change moves a record of the life to: the state its row is
// pushed in; for a delete, deleted, and then the state the device deleted
// it from where the delete carries its row in one the life deletes from (an
// order cancelled and then deleted on one device before it synced, whose
// queue keeps the delete alone), so the move to that state is judged by the
// rules of that move as well as the delete by its own, the delete's first.
// A delete without its row (an older device's) moves it to deleted alone.
std::vector<std::string> moved_through(const domain::shared::lifecycle::Lifecycle& life,
                                       const Change& c);

// A move the lines' figures forbid (domain::shared::lifecycle::HeldBack: an
// order line shipped in part keeps its order from a cancel), as one device
// refuses it: `held` gives the ids of the live rows of the declaration's
// table naming the record whose figure the server holds above zero. The
// refusals, each SYNC_STATE_CONFLICT with the command's text, of the push's
// changes that move a record to such a state (or delete it) while the
// server's lines or the push's own hold goods moved, or a row of the
// record's goods rows that a state moves goods holds it so on the server or
// in the push (a delivery of the order dispatched: `naming` and `row` as for
// `filled_refusals`), with the push's rows naming them.
using HeldBackRows = std::function<std::vector<std::string>(
    const domain::shared::lifecycle::HeldBack& held, const std::string& id)>;
using NamingRows = std::function<std::vector<std::string>(
    std::string_view table, std::string_view column, const std::string& id)>;
// The server's live row of a table's record (none when it is missing or
// deleted).
using LiveRow =
    std::function<std::optional<nlohmann::json>(std::string_view table, const std::string& id)>;
std::map<std::pair<std::string, std::string>, Refusal> held_back_refusals(
    const std::vector<Change>& changes, const HeldBackRows& held, const NamingRows& naming,
    const LiveRow& row);

// A move to a state the lines' figures bring a record to
// (domain::shared::lifecycle::FilledBy: a purchase order received once every
// line is received in full), as one device makes it: `naming` gives the ids
// of the server's live rows of a table naming the record in a column, `row`
// the server's live row of a record. The refusals, each SYNC_STATE_CONFLICT
// with the declaration's text, of the push's changes that move a record to
// such a state while a line of it, as the push leaves the lines, holds less
// than its whole (or one of its declared rows is not final), with the rest
// of the step the move was made in and the push's rows naming them. A
// pushed line built on an older copy than the server's (its `version`)
// loses to it, and the server's line is judged. A record with no line is
// not judged.
std::map<std::pair<std::string, std::string>, Refusal> filled_refusals(
    const std::vector<Change>& changes, const NamingRows& naming, const LiveRow& row);

// A later rule's refusal of a row the filled rule refused first (`filled`)
// tells the user more (a correction set from receipts another device
// changed is to be made again, rather than its order waiting for its
// lines): it replaces the filled rule's; any other row keeps the first
// refusal it was given. `refusals` maps (table, id) to (code, message).
void tell_instead(
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& refusals,
    const std::set<std::pair<std::string, std::string>>& filled,
    const std::pair<std::string, std::string>& key, Refusal refusal);

// The goods of a record's lines moved while the server holds the record in a
// state its lines' figures keep it from (domain::shared::lifecycle::HeldBack
// and MovesGoods: a cancelled or deleted order takes no dispatch, a cancelled
// purchase order no receipt) or in one its life moves no goods in
// (`Lifecycle::no_goods`: a draft purchase order, whose confirm lost to
// another device's save, takes no receipt, unless the push moves it on from
// the server's copy with them), as one device refuses it, whichever push of
// a split queue the step's rows come in, the record's own row or not. `row`
// gives the server's live row of a record (a line's figure, a delivery's
// state and order, a movement the server holds already); the push's own row
// of a `through` record stands in for it. The records (table, id) whose
// lines' goods the push moves, in key order: a store reads and locks them
// with the push's records of a declared life, so a cancel and a dispatch
// pushed at once are judged one after the other.
std::set<std::pair<std::string, std::string>> goods_records(const std::vector<Change>& changes,
                                                            const LiveRow& row);
// The refusals, each SYNC_STATE_CONFLICT naming the state the server holds,
// of the push's rows that move such goods (a line whose figure rises above
// the server's, a delivery moved to dispatched, a stock movement new to the
// server), with the push's rows naming them; a row naming a record the
// server holds deleted through a foreign key (a line of a deleted order) is
// left to the parent rule, which refuses it SYNC_PARENT_DELETED. `held` gives
// the record's state as for `state_refusals`.
std::map<std::pair<std::string, std::string>, Refusal> goods_refusals(
    const std::vector<Change>& changes,
    const std::function<std::optional<HeldState>(const std::string& table, const std::string& id)>&
        held,
    const LiveRow& row);

// Adds to `out` the push's rows that name a refused record through the
// server's foreign keys or the references the schema leaves undeclared
// (sync_outbox/dependants.hpp: a delivery's charge names its delivery), the
// rows of the refused step, and those naming them;
// and for a refused line or charge of a document (an order's delivery
// charge; persistence/schema/totalled_lines.hpp), the push's row of its
// document, whose stored total the step wrote with it, and of the record
// whose own save writes it, where it names one (a delivery's charge: the
// delivery).
void with_rows_naming(const std::vector<Change>& changes,
                      std::map<std::pair<std::string, std::string>, Refusal>& out);

// The push's rows naming a record of the push that a natural key another
// record of the server holds keeps out (a unit coded as one another device
// made first, which the record's own check refuses SYNC_DUPLICATE_KEY),
// and the rest with_rows_naming takes with them (a stock take's line
// counted in it), each refused with the record's refusal, rather than
// taken naming a record the server never holds. The record itself is left
// to its own check, and so is a row naming one of them through a key of
// the server's, which refuses it on its own (a product's box of the unit).
// `held_by` gives the server's record (its id) holding one of a change's
// keys as the row's own check finds it, with the refusal's text, or none;
// a holder the push changes too is left to those checks (the push may free
// its key first).
using KeyHeldBy =
    std::function<std::optional<std::pair<std::string, std::string>>(const Change& change)>;
std::map<std::pair<std::string, std::string>, Refusal> held_key_refusals(
    const std::vector<Change>& changes, const KeyHeldBy& held_by);

// The push's rows of the documents whose lines a rule refused changed in
// place in what they add to the sums (a line's total, or a column its
// document's sums read, other than the server's copy holds:
// persistence/schema/totalled_lines.hpp; an order line refused for the
// dispatch whose shipped figure its row carries, which carries the same
// device's cut too), each
// with its line's refusal, and the rest of that save (`with_rows_naming`):
// the rule judged the line for its own reasons, and the document's total,
// written with the cut, would be taken alone under the line the server
// keeps. A line added or taken off, or a charge, takes its document along
// where it is refused (`with_rows_naming`). `refused`: the push's refusals
// so far; `row` gives the server's live row of a line. A line built on
// another version than the one `held` gives (its figure the other device's)
// is left out. The refusals it adds.
std::map<std::pair<std::string, std::string>, Refusal> moved_total_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused, const LiveRow& row,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held);
// The push's lines and charges of a document that its save adds to it,
// takes off it or changes in what they add to its sums (a line's total, or
// a column its document's sums read such as its tax rate, other than the
// server's copy holds: persistence/schema/totalled_lines.hpp; a dispatch's
// raise of what a line shipped adds nothing), where the push's
// row of that document meets a newer copy on the server
// (built on another version than the one `held` gives, and not `device`'s
// own change sent again on the base it last wrote, as the store answers it
// SYNC_CONFLICT): the document's total was written with
// them in that save, on the copy the server no longer holds, so they go with
// it, each refused SYNC_STATE_CONFLICT with the server's copy, rather than
// being taken under a total another device's save wrote (an order saved on
// each PC without one of its lines, left with no line under the total of the
// first one's save). The document's own row is left to meet its conflict,
// which its user may keep his save over; sent again with it, they are taken.
// A line that meets a newer copy of its own meets its own conflict, and
// where it is taken off or changed in what it adds (a tax rate changed
// alone among it, its total the same), its document's row in
// the push (built on the server's copy) meets it with it, answered
// kConflict with the server's copy, which its user may keep his save over
// as he keeps the line's, and the save's other lines and charges go with it
// as with a document built on an older copy (a line the save added, taken
// alone, would stand under the total of the other device's save, whose
// document's row the server holds at the version this one read where that
// save left it the same but for its times): the total the save wrote is
// never taken over lines it did not change, nor its lines under another
// save's total. A refused row another record's own save writes (a
// delivery's charge) takes that record's row along, and the rows naming
// either (the delivery's activity and stock, a charge's freight expense),
// its documents left to their conflict. A record's move to another state than
// the server holds, made on an older copy than the server's in a step that
// moves goods through it (a dispatch's stock, beside its line's shipped
// figure) or books money for it by its reference (an investment's activation,
// its principal), is refused with that whole step, each row
// SYNC_STATE_CONFLICT with one text, which its device retries or gives up
// together (a document, whose save is judged above, and a record whose goods
// move with its own moves alone, judged by its goods rule, left out); a
// record's change alone in its step meets its conflict alone, and a move the
// record's life does not lead to from the server's state (another device
// moved it on first: a delivery cancelled) is the life's and the limits' to
// refuse, in their words.
// `row` gives the server's live row of a line or record.
std::map<std::pair<std::string, std::string>, Refusal> stale_save_refusals(
    const std::vector<Change>& changes, const std::string& device,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held,
    const LiveRow& row);
// The push's allocations naming a document of a kind that keeps a total
// (domain::finance::transaction::AllocationRule::total: an order), written
// in the step of the push's row of that document, where that row is
// refused (`refused`): a save that raises an order's total tops its
// payments' allocations up to it in the same step, judged by the total the
// save brings, so they go with the row, each with its refusal, rather than
// being taken under the total the server keeps (an order saved at a higher
// price whose row meets a newer copy of its line, left paid past its total).
std::map<std::pair<std::string, std::string>, Refusal> refit_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused);

// The limits of records over rows devices write apart
// (domain/shared/record_limits.hpp): one live sales order per quotation.
// The code of a refusal of a change that breaks one.
inline constexpr std::string_view kLimitConflict = "SYNC_LIMIT_CONFLICT";
// The value a change claims of a one-per rule: (rule index, value, the
// values of the rule's group columns, empty for none) of a change that
// leaves its row live with the rule's column set (a keyed value: its key,
// not empty); none otherwise.
struct OnePerClaim {
  std::size_t rule = 0;
  std::string value;
  std::vector<std::string> group;
};
std::optional<OnePerClaim> one_per_claim(const Change& change);
// The refusals of one push's changes that claim a value another live record
// holds (the server's, given by `holders`: the ids of the live rows of the
// rule's table holding the value in the claim's group, other than the
// change's record, of which those the push deletes or moves to another
// value hold it no more; or an earlier change of the same push), each
// SYNC_LIMIT_CONFLICT; the push's rows that name a refused record go with
// it. A keyed value (a phone's key) is judged only for a row that `row`
// does not give live with the same key (old data may hold a key twice), and
// its refusal names the holder ("Phone already used by customer Northside
// Hardware: ...").
std::map<std::pair<std::string, std::string>, Refusal> one_per_refusals(
    const std::vector<Change>& changes,
    const std::function<std::vector<std::string>(const OnePerClaim& claim, const std::string& id)>&
        holders,
    const LiveRow& row);

// A shares limit's group a push's rows name: (rule index, the values of
// its group columns). The groups of one push, in key order: the order a
// store locks them in.
using SharesGroup = std::pair<std::size_t, std::vector<std::string>>;
std::set<SharesGroup> shares_groups(const std::vector<Change>& changes);
// One live row of a group as the server holds it: whether it is in the
// state that gives its share, and its share as text (empty for none).
struct HeldShare {
  std::string id;
  bool counted = false;
  std::string share;
};
using HeldShares =
    std::function<std::vector<HeldShare>(std::size_t rule, const std::vector<std::string>& group)>;
// The refusals of one push's rows that take a group's shares past the
// rule's bound, the server's rows the push leaves alone and the push's
// together (and further than the server's alone go), each
// SYNC_LIMIT_CONFLICT with the figures: every row of the group the push
// carries (one save of them), and the push's rows naming those.
std::map<std::pair<std::string, std::string>, Refusal> shares_refusals(
    const std::vector<Change>& changes, const HeldShares& held);

// The claims limits (domain::shared::limits::claims_rules: the profit shares
// of plans and pools). The rules (by index) whose tables a push's rows
// touch: a store locks each such rule's claims of the workspace.
std::vector<std::size_t> claims_touched(const std::vector<Change>& changes);
// The server's live rows of one claimant of a rule, each (id, row): its
// records' and its product rows'.
struct HeldClaimRows {
  std::vector<std::pair<std::string, nlohmann::json>> records;
  std::vector<std::pair<std::string, nlohmann::json>> products;
};
using ClaimRowsOf = std::function<HeldClaimRows(std::size_t rule, std::size_t claimant)>;
// The refusals of one push's claims that take a point's claims past the
// bound, the server's and the push's as it leaves them (and further than the
// server's alone go), each SYNC_LIMIT_CONFLICT with the figures: the pushed
// rows of every claim the push changes that covers the point (its record,
// its product rows), and the push's rows naming those, through the server's
// foreign keys or as their reference (an accrual of a refused plan). A
// claim of products sent again without them (its product rows left failed
// on the device) is refused as it was, if it was (`refused_before`); what
// each pushed claim's record was judged goes into `judged`, for the store to
// remember.
std::map<std::pair<std::string, std::string>, Refusal> claims_refusals(
    const std::vector<Change>& changes, const ClaimRowsOf& held,
    const std::function<std::optional<Refusal>(const std::string& table, const std::string& id)>&
        refused_before,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged);

// One record of a one-per-period limit (a payroll run) as the server holds
// it, and the server's other live records whose period overlaps it that hold
// a value among its items' (an employee already paid for those days).
struct HeldPeriodRecord {
  bool deleted = false;
  std::string start;
  std::string end;
  std::string state;
  std::vector<std::pair<std::string, std::string>> items;  // live items: (id, value)
};
struct PeriodHolders {
  // The held record of the rule's table, or none.
  std::function<std::optional<HeldPeriodRecord>(std::size_t rule, const std::string& id)> record;
  // The label (number, else id) of another live record, not void, whose
  // period overlaps start..end and that has a live item holding the value.
  std::function<std::optional<std::string>(std::size_t rule, const std::string& value,
                                           const std::string& start, const std::string& end,
                                           const std::string& except)>
      overlapping;
  // The refusal the store keeps for a record refused before, which the
  // device may send again without its items (its number redrawn meanwhile).
  std::function<std::optional<Refusal>(std::size_t rule, const std::string& id)> refused_before;
};
// The records (rule, id) a push's changes touch: its record rows and the
// records its item rows name.
std::set<std::pair<std::size_t, std::string>> period_records(const std::vector<Change>& changes);
// The refusals of one push's records that hold a value another live record
// of an overlapping period holds on the server (an employee in two payroll
// runs of one month), or that another live item of the record itself holds
// (an employee twice in one run), each SYNC_LIMIT_CONFLICT: the record's row and its
// items, the rows naming them, and the money of the step (an allocation
// naming a refused record, its transaction, the record that transaction is
// for, and the advance a refused recovery lowers).
// `judged` gets each record whose items were judged: (rule, id) -> whether
// it was refused (a store keeps the refused ones for `refused_before`).
std::map<std::pair<std::string, std::string>, Refusal> period_refusals(
    const std::vector<Change>& changes, const PeriodHolders& held,
    std::map<std::pair<std::size_t, std::string>, std::optional<Refusal>>& judged);

// A transaction's allocation names a document it can settle, as one device
// checks it: its applies_to_type is one of the allocation kinds, the
// document of that kind is live in the workspace, not held in a state that
// takes no money (domain::finance::transaction::takes_no_allocation, read
// from the state column its life declares; a push that moves the document
// on judges the allocation with it), and the transaction it belongs to
// has the type and party the document takes
// (domain::finance::transaction::allocation_rule). `row` gives the live row
// of a table's record (none when it is missing or deleted), the push's own
// last change of it standing in for the store's copy, but for a document
// the server holds deleted (`held_deleted`): a delete is final, so the
// push's copy of it (a device's confirm of an order another device deleted
// as a draft) is refused, and an allocation naming it settles nothing, as
// one device allocates nothing to an order it no longer holds. The refusals, each
// SYNC_ALLOCATION_INVALID (SYNC_STATE_CONFLICT beside a move of the
// document its life refuses), of the push's live allocation changes that
// name no such document, by (table, id); and of the push's posts of a draft
// the server holds whose allocations, as the server holds them (`held`)
// and the push leaves them, name one, with the rows naming the draft.
//
// The code of such a refusal; its result carries the server's copy of the
// record, where it holds one.
inline constexpr std::string_view kAllocationInvalid = "SYNC_ALLOCATION_INVALID";
// The live allocations the server holds of a transaction, each (id, row).
using AllocationsOf = std::function<std::vector<std::pair<std::string, nlohmann::json>>(
    const std::string& transaction)>;
// Whether the server holds the record deleted (as a parent holds its
// children back: holds_children_back).
using HeldDeleted = std::function<bool(std::string_view table, const std::string& id)>;
std::map<std::pair<std::string, std::string>, Refusal> allocation_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held,
    const HeldDeleted& held_deleted);
// The documents of a declared life (an order, a payroll run, an
// investment) that the server's allocations (`held`) of a draft the push
// posts name, by (table, id): the post is judged against them as an
// allocation pushed with it is, so a store locks them with the records of
// lifecycle_records, and a post sent without its allocations and another
// device's cancel of their order, pushed at once, are judged one after the
// other.
std::set<std::pair<std::string, std::string>> posted_draft_records(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held);
// What the live allocations of posted transactions settle of a document
// stays within its total, where its kind keeps one
// (domain::finance::transaction::AllocationRule::total, or its live items'
// shares, AllocationRule::items, as a payroll run's items' net pay), as one
// device checks it, beside the posted transactions naming it by the
// reference its own money names it by, where its rule declares one
// (AllocationRule::paid_by_reference: an expense's payment by its pay
// step). The documents (table, id) a push's live allocations name, of such
// kinds, and those its live transactions name so, in key order: the order a
// store locks them in.
std::set<std::pair<std::string, std::string>> allocated_documents(
    const std::vector<Change>& changes);
// The documents (table, id) of kinds that keep a total whose own rows the
// push carries, where a pay step moves them (AllocationRule::pay_step) or
// a save may lower their own total (AllocationRule::under_total), or
// whose total its rows of their items change (AllocationRule::items), in
// key order: a store locks them with the allocated ones, so the items it
// reads for a total are not written meanwhile by another push, nor the
// document paid by its step, nor paid as its total is lowered.
std::set<std::pair<std::string, std::string>> totalled_documents(
    const std::vector<Change>& changes);
// The server's live rows of a table naming a record in a column, each (id,
// row): the items of a document whose total they hold (a payroll run's), the
// rows keeping a record in use.
using RowsNaming = std::function<std::vector<std::pair<std::string, nlohmann::json>>(
    std::string_view table, std::string_view column, const std::string& id)>;
// The documents (table, id) of kinds that keep a total that the server's live
// allocations of a transaction name, where the push posts it from a state
// the server holds it in that settles nothing (a draft another device
// allocated while this one posted it as it held it): posted, they settle
// them. `naming` gives the server's live rows naming a record; in key
// order, for a store to lock with the allocated ones.
std::set<std::pair<std::string, std::string>> posted_documents(const std::vector<Change>& changes,
                                                               const LiveRow& row,
                                                               const RowsNaming& naming);
// The live allocations the server holds naming a document of the kind
// (its allocation type text), each (id, row).
using AllocatedTo = std::function<std::vector<std::pair<std::string, nlohmann::json>>(
    std::string_view kind, const std::string& document)>;
// The server's version of a record it holds (deleted or not), by table and
// id.
using HeldVersion =
    std::function<std::optional<std::int64_t>(const std::string& table, const std::string& id)>;
// The refusals of one push's allocations that take a document's settled sum
// past its total, the server's allocations and the push's together (and
// further than the server's alone take it), each SYNC_LIMIT_CONFLICT: the
// push's allocations naming the document that the server does not count so
// (new, raised, or of a transaction the push posts). A post of a
// transaction whose allocations the server holds (`posted_documents`) and
// does not count so, as the draft it holds, that takes a document past its
// total is refused itself, with its step's allocations: posted as one
// device posts it, with the allocations it then holds, each counts. Else
// the transaction stays the device's to send: money taken is kept,
// unallocated, as a receipt or payment that settles nothing (a supplier's
// credit from a damage case that another device's case already set against
// the order). Where the
// document's own money settles it (AllocationRule::paid_by_reference, the
// server's such transactions read through `items` by their reference), a
// transaction of it that the server does not count so is refused itself. A
// document's move by its own pay step beside such an allocation or money
// (AllocationRule::pay_step: a payroll run's, or an expense's, which books
// what the device saw open) is refused with it, and a step record's refusal
// takes its step's money along (`step_refusals`); sent again without that money (its
// refused rows retried one by one), the move is refused again while what is
// settled of the document stays below its total, and taken once it is
// settled. A document's own row lowering its total below what the
// server's payments settle, where the server's total held them (an order
// saved with fewer pieces on a device that had not seen another's
// payment), is refused SYNC_LIMIT_CONFLICT with the command's text
// (AllocationRule::under_total), with the rest of the step that lowered it
// (a line's correction's goods, which name it only by their reference) and
// the push's rows naming it; the push's money is then judged against the
// server's total. A document's own row written off as bad debt
// (AllocationRule::written_off) that the server holds not written off,
// where what is written off and what the server's payments settle come to
// more than its total (an order paid in full on one device and written off
// for the balance another still saw unpaid), is refused so too, with the
// command's text (AllocationRule::written_off_refusal), the rest of the
// write-off's step (the commission it clawed back) and the push's rows
// naming it. `row`
// gives the server's live row of a record (the document, a transaction);
// the push's own last change of one stands in for it, but for a document's
// total where that change is built on an older copy than the server's (by
// `held_version`), which loses to it (an order another device cut, whose
// dispatch the push carries on this device's stale copy): the server's
// total then holds, and for an allocation the server holds, whose change
// so built loses to it likewise (its removal, with a receipt's money moved
// on this device, after another's save of the order raised it): the
// server's allocation is counted; `items` the server's
// live rows naming a record (the items of a document whose total they hold,
// a document's own money by its reference), the push's own rows of them
// standing in for the server's. `refused_before` gives the refusal of
// a pay step refused so before (a store keeps them); `judged` is given the
// documents whose pay step this push refuses so, and those whose pay step
// it judged and let go (nothing), for the store to keep or forget.
using RefusedBefore =
    std::function<std::optional<Refusal>(const std::string& table, const std::string& id)>;
std::map<std::pair<std::string, std::string>, Refusal> total_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocatedTo& allocated,
    const RowsNaming& items, const RefusedBefore& refused_before, const HeldVersion& held_version,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged);
// A move the record's payments forbid (domain::shared::lifecycle::PaidBack:
// an order its customer paid for in part, cancelled or deleted), as one
// device refuses it. The records (table, id) a push moves to a state a
// payments rule names, and those its allocations name as a document of a
// rule's kind, in key order: the order a store locks them in, so a cancel
// and a payment pushed at once are judged one after the other.
std::set<std::pair<std::string, std::string>> paid_records(const std::vector<Change>& changes);
// The refusals, each SYNC_STATE_CONFLICT with the command's text, of the
// push's moves of a record the server holds live, in another state, to a
// state its payments rule names while live allocations of posted
// transactions settle it, the server's and the push's together (its
// transactions as the push leaves them); with the rows naming it. `row`
// gives the server's live row of a record, `allocated` its live
// allocations naming a document. A change of a transaction or of an
// allocation built on an older copy than the server's (by `held_version`)
// loses to it, so the server's is counted: a payment reversed on a device
// that had not seen another allocate it to the order it then cancelled
// still keeps the order.
std::map<std::pair<std::string, std::string>, Refusal> paid_back_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocatedTo& allocated,
    const HeldVersion& held_version);
// What one transaction's live allocations settle together stays within its
// amount, whatever its status (domain::finance::transaction::
// kAllocatedWithinAmount), as one device checks it. The transactions whose
// allocations a push changes, and those it carries, in key order: the
// order a store locks them in.
std::set<std::string> allocating_transactions(const std::vector<Change>& changes);
// The refusals of one push's changes that take a transaction's allocations
// past its amount, the server's and the push's together (and further past
// than the server's alone are, by more allocated or a lower amount), as a
// receipt kept on account that two devices apart each applied whole to an
// order, each SYNC_LIMIT_CONFLICT: the step as one, the push's row of the
// transaction and every change of its allocations, with the rows naming
// them. `row` gives the server's live row of the transaction; the push's own
// last change of it stands in for it, but a change of the transaction or of
// one of the server's allocations built on an older copy than the server's
// (by `held_version`) loses to it, so the server's is counted.
std::map<std::pair<std::string, std::string>, Refusal> amount_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const AllocationsOf& held,
    const HeldVersion& held_version);
// A record kept from its delete while rows name it (domain::shared::
// lifecycle::InUse: a customer its sales orders name, live or deleted; a
// driver its deliveries on their way name; a location whose stock its
// movements hold), as one device refuses the delete. `named` tells whether
// the server holds a row of the declaration naming the record, deleted ones
// among them (for a declaration without states); `naming` gives the
// server's live rows of a table naming the record in a column, by id. The
// records (table, id) a push deletes under such a rule or names through
// such rows (in any state), in key order: the order a store locks them in,
// so a delete and a row naming the record pushed at once are judged one
// after the other.
using NamedRows =
    std::function<bool(const domain::shared::lifecycle::NamedBy& by, const std::string& id)>;
std::set<std::pair<std::string, std::string>> in_use_records(const std::vector<Change>& changes);
// The refusals, each SYNC_STATE_CONFLICT with the command's text where the
// declaration gives it, of the push's deletes (or rows sent with their
// deletion time) of a record the server holds live that a row names or
// whose rows hold something, the server's rows and the push's together as
// the push leaves them. And the other order, each SYNC_PARENT_DELETED: a
// live row of such a declaration, new to it, or naming such a record by one
// of its naming columns (sync_outbox::naming_columns: a sales order's shop,
// which the server's schema leaves unkeyed, a sales order keeping a life of
// its own otherwise), naming a record the server holds deleted (and the
// push does not delete), with the push's rows of the documents it names
// (sync_outbox::documents_named) or moves the goods of, and the rows naming
// them. `row` gives the server's live row of a record. A change `refused` otherwise counts for
// nothing: the server's row stands (a posted issue whose delete the server
// refuses still keeps its holder, deleted in the same push). Nor, in what a
// delete is judged by, does one the server will not take with this push: one
// `left_out` (waiting for its step, bearing a number another record holds),
// one its copy wins over (`held_write`: built on another version than the
// server's, but for `device`'s own change sent again), and one naming,
// through the server's keys, such a row the server does not hold either: a
// unit whose edge was removed on a copy older than the server's still has a
// product counting in it, and a shop emptied by a transfer whose number
// another device's transfer took still holds its stock.
std::map<std::pair<std::string, std::string>, Refusal> in_use_refusals(
    const std::vector<Change>& changes, const std::string& device, const LiveRow& row,
    const NamedRows& named, const RowsNaming& naming, const HeldDeleted& held_deleted,
    const std::function<bool(const Change& change)>& refused,
    const std::function<bool(const Change& change)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write);

// What a record holds by the rows of a taken-within limit (domain::shared::
// limits::TakenWithin: a holder's posted shares of a class, a salesman's
// commission on an order), never taken
// below nothing: the records (record table, id) the push takes from, in key
// order (a store judges each under its lock), and the refusals, each
// SYNC_LIMIT_CONFLICT with the command's text, of the push's rows, in its
// order, that take a record's holding below nothing and lower than the rows
// before them left it (the server's, and the push's before it that are not
// `refused` otherwise: by another judgement, for a number the server holds
// on another record, which refuses the row as it is written, or waiting for
// a record of its step renumbered).
// `naming` gives the server's live rows of the limit's table naming a
// record.
std::set<std::pair<std::string, std::string>> taken_within_records(
    const std::vector<Change>& changes);
std::map<std::pair<std::string, std::string>, Refusal> taken_within_refusals(
    const std::vector<Change>& changes, const RowsNaming& naming,
    const std::function<bool(const Change& change)>& refused);

// The within limits over rows devices write apart (what the deliveries of an
// order line ship stays within what is ordered, what its returns take back
// within what was delivered or received, what the payroll runs recover of a
// salary advance within its amount). What the server holds of
// one line: its quantity (none when it holds no live line) and the live items
// naming it, each with its record and whether that record takes its share
// (live and not void).
struct HeldWithinItem {
  std::string id;
  std::string parent;
  std::string quantity;
  bool parent_counts = false;
};
struct HeldWithinLine {
  std::optional<std::string> limit;
  std::string less;          // what is taken off the quantity (the rule's `line_less`)
  std::string kept;          // the line's kept figure of what is taken
  std::string state;         // the line's state (the rule's `line_state`), where it keeps one
  std::string fixed;         // its column a kept figure fixes (the rule's `line_fixed`)
  std::string document;      // the document it is a line of (the rule's `line_document`)
  std::int64_t version = 0;  // the server's version of its live line (0 when none)
  std::vector<HeldWithinItem> items;
};
struct WithinHolders {
  std::function<HeldWithinLine(std::size_t rule, const std::string& line)> line;
  // Whether the server's record takes its items' share: none when it holds
  // no row of it.
  std::function<std::optional<bool>(std::size_t rule, const std::string& parent)> parent_counts;
  // The refusal the store keeps for a record refused before, which the
  // device may send again without its items (its number redrawn meanwhile).
  std::function<std::optional<Refusal>(std::size_t rule, const std::string& parent)> refused_before;
  // For a rule whose records a step record wrote (a payroll item's run):
  // the step of the server's record (none when it holds none), and the
  // refusal the store keeps for a step refused before.
  std::function<std::optional<std::string>(std::size_t rule, const std::string& parent)> step_of;
  std::function<std::optional<Refusal>(std::size_t rule, const std::string& step)>
      step_refused_before;
  // For a rule whose records take their share in one state alone: the
  // lines the server's live items of a record name.
  std::function<std::vector<std::string>(std::size_t rule, const std::string& parent)> lines_of;
  // For a rule whose line's kept figure counts its records in some states
  // alone (`kept_states`): the state of the server's live record, none when
  // it holds none.
  std::function<std::optional<std::string>(std::size_t rule, const std::string& parent)>
      parent_state;
};
// The lines (rule, line id) a push's items name, the lines it carries (those
// it removes too, where the rule keeps a line from its removal), and,
// given `lines_of`, those the server's items of a record it moves to the
// one state that takes their share name, each line also under the rule
// whose records' take is taken off its quantity (`less_taken_by`), in key
// order: the order a store locks them in.
std::set<std::pair<std::size_t, std::string>> within_lines(
    const std::vector<Change>& changes,
    const std::function<std::vector<std::string>(std::size_t rule, const std::string& parent)>&
        lines_of = {});
// The refusals of one push's items that take a line past its quantity, the
// server's items and the push's together (and further than the server's
// alone take it), each SYNC_LIMIT_CONFLICT: the items, their records and
// their step records, the rows naming them and the stock and money their
// step moved; a pushed line whose kept figure says more is taken than its
// quantity, or less is left than its items leave (and further than the
// server's says); a record or step refused before and sent again without
// its items is refused again. Where the line keeps a state, each
// SYNC_STATE_CONFLICT: the push's items new to the server (or raised) that
// name a line the server holds void, with their records, steps and money,
// and the line's row taking it out of that state; a line's move to the void
// state while its items (the server's and the push's) take anything, with
// the command's text, and the push's row of the record that move wrote (the
// advance's expense) with the money naming it.
// A pushed line that the server's line, not yet past its quantity, holds
// by its kept figure (an order line another device shipped 4 of): cut below
// the figure (the server's or the line's own, whichever says more),
// SYNC_LIMIT_CONFLICT; removed, or its fixed column changed while the
// server's figure says anything taken (for the fixed column, the figure or
// the server's records as it held them before the push: the push's own
// records took of the line after any change of it the push carries),
// SYNC_STATE_CONFLICT; each with the command's text, and with the push's
// row of the line's document and the rows naming either (the rest of the
// save). A pushed line cut below what
// its items take as the push leaves them, where the server's line held
// more (`Within::cut_refusal`: a purchase order line corrected below what
// another device's return sends back), SYNC_LIMIT_CONFLICT with the
// command's text, with the push's row of its document and the push's items
// of the line whose records are that document (the correction's movement).
// `judged` gets each record (table, id) the push settled: whether it was
// refused (a store keeps the refused ones for `refused_before`). A store
// gives it the push's changes but the lines that wait (`lines_taken_now`).
std::map<std::pair<std::string, std::string>, Refusal> within_refusals(
    const std::vector<Change>& changes, const WithinHolders& held,
    std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged);

// The credit limits over rows devices write apart (what a sales return's
// credit note is applied, refunded and deducted stays within the note).
// What the server holds of one record's settlement: its live money rows and
// the live allocations of any of them, each (id, row).
struct HeldCredit {
  std::vector<std::pair<std::string, nlohmann::json>> money;
  std::vector<std::pair<std::string, nlohmann::json>> allocations;
};
struct CreditHolders {
  // The record a live money row the server holds is for, under the rule's
  // reference (none for another row).
  std::function<std::optional<std::string>(std::size_t rule, const std::string& money)> record_of;
  std::function<HeldCredit(std::size_t rule, const std::string& record)> held;
};
// The records (rule, id) whose settlement a push touches, through its money
// rows and the allocations of their credit notes, in key order: the order a
// store locks them in.
std::set<std::pair<std::size_t, std::string>> credit_records(const std::vector<Change>& changes,
                                                             const CreditHolders& held);
// The refusals of one push's settlements that take a record's credit past
// its note, the server's and the push's together (and further than the
// server's alone take it), each SYNC_LIMIT_CONFLICT: the push's allocations
// and money that settle it and the server does not hold so, the note's row
// that a refused allocation bumped, and the rows naming them.
std::map<std::pair<std::string, std::string>, Refusal> credit_refusals(
    const std::vector<Change>& changes, const CreditHolders& held);

// The refusals, each SYNC_PARENT_DELETED, of the push's live items of a
// within limit naming a line the server holds deleted (and the push does
// not delete): a delivery's item of an order line another device removed.
// Each takes along its record where the push moves that to the state that
// takes the items' share (the delivery's dispatch), with the record's step
// and the rows and stock naming them, so that step is refused whole as one
// device refuses it. `held_deleted` as for `in_use_refusals`.
std::map<std::pair<std::string, std::string>, Refusal> deleted_line_refusals(
    const std::vector<Change>& changes, const HeldDeleted& held_deleted);

// A live row of the push naming a parent the server holds deleted through
// one of its naming columns (`named_deleted`, as the store finds them
// before writing anything: a parent the push carries is left to the row's
// own write, and a row whose server copy names the parent so already
// names it anew nowhere, names_as_held) is refused SYNC_PARENT_DELETED
// with the rest of what its step wrote that names it, as every refusal of
// a deleted parent takes it: the record of a life it is a row of, that
// record's goods, and the money of the step (a damage case counted in a
// unit another device deleted, with the write-off and the supplier's
// credit its completion booked). Judged at write, row by row, the rest of
// the step would be taken: money and stock movements keep a life of their
// own and name their record by reference alone.
std::map<std::pair<std::string, std::string>, Refusal> deleted_parent_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, ParentRef>& named_deleted);

// A line whose kept figure is what its records take (a purchase line's
// damaged figure) pushed with an item of it whose record the push refused
// on any count (a damage case past what the line received, its step held
// back meanwhile for its number): the line says taken what the device's
// record took, so it goes with that record's refusal, never taken alone.
// So does a line whose kept figure counts its records in some states alone
// (an order line's shipped figure) that the push raises over the server's
// line, pushed with an item of it whose record the push moves into such a
// state and refuses (a delivery another device cancelled first, dispatched
// apart): the line would say shipped what no movement took out. `row` gives
// the server's live row of a line.
std::map<std::pair<std::string, std::string>, Refusal> taken_by_refused_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>&
        refusals,
    const LiveRow& row);

// The rows of the refused steps that the rules one by one leave out, once
// every rule has refused what it refuses (`refused`: the push's refusals so
// far, by (table, id)): for a step record (a within limit's `step_table`,
// a payroll run) refused for its life, a limit or a balance, the money its
// step booked (an allocation naming the run, its transaction and the
// expense it is for, the advance a recovery lowers) and the push's rows
// naming a record of that step (a commission entry or a recovery naming
// one of the run's items, and where the server holds no such item, one
// refused at an earlier push, a row naming it that the device wrote in the
// step of a refused step record's change: a recovery sent with its run's
// payment); each with its step's refusal. `step_of` gives
// the step of a record the server holds (none when it holds none).
std::map<std::pair<std::string, std::string>, Refusal> step_refusals(
    const std::vector<Change>& changes,
    const std::map<std::pair<std::string, std::string>, Refusal>& refused,
    const std::function<std::optional<std::string>(std::size_t rule, const std::string& record)>&
        step_of);

// A line that keeps its entry in its own unit
// (domain::trading::kEnteredLineTables) holds it as one device writes it
// (domain::trading::entry_refusal, entered_figures): both figures or none, on
// a line of a product, in one of the product's units, with the stock
// quantity, price per stock unit and line total worked from it. `factor` gives the factor of a
// product's unit the server holds (none when it holds no such unit), the
// push's own unit rows standing in for the store's copy. The refusals, each
// SYNC_ENTRY_INVALID, of the push's live lines that break it, with the
// push's row of the line's document and the rows naming either (the rest of
// the step that wrote it). A line without an entry is not judged.
inline constexpr std::string_view kEntryInvalid = "SYNC_ENTRY_INVALID";
using UnitFactor =
    std::function<std::optional<std::string>(const std::string& product, const std::string& unit)>;
std::map<std::pair<std::string, std::string>, Refusal> entry_refusals(
    const std::vector<Change>& changes, const UnitFactor& factor);

// A figure a record sets rather than moves (domain::shared::limits::
// SetFrom: a stock counted and set by hand, a stock take's counted line) is
// taken only while the balance is the one its device set it from (the
// figure the record keeps, or its balance less its movement's difference).
// The balance (the sum of the live movements of one value of the rule's
// `per` columns: a product at a location) is the server's movements as the
// push leaves them, other than the record's own, and, as the rule counts
// them, either all but those of the push its device wrote after its
// movement (a sale made after the count, pushed with it, is a later change
// of the counted stock), or those written before the record (what moved
// after a stock take began stays moved on top of its count). The keys
// (rule, per values) of the push's movements and records of each rule, in
// key order: the order a store locks them in, so a count and another
// device's movement of the same stock pushed at once are judged one after
// the other.
using SetFromKey = std::pair<std::size_t, std::vector<std::string>>;
std::set<SetFromKey> set_from_keys(const std::vector<Change>& changes);
// The server's live rows (id, row) of `table` whose id columns `columns`
// hold `values`.
using RowsWhere = std::function<std::vector<std::pair<std::string, nlohmann::json>>(
    std::string_view table, std::span<const std::string_view> columns,
    const std::vector<std::string>& values)>;
// The refusals, each SYNC_STATE_CONFLICT with the figures
// (domain::shared::limits::set_from_refusal), of the push's movements new
// to the server whose record (the push's, or else the server's) is of the
// rule's kind and set from a balance other than the one held: the movement,
// the record where the push carries it, the rest of its document's step
// where the rule names one (the stock take and all its corrections), and
// the push's rows naming any of them. A record whose movement the server
// took in an earlier push (a queue pushed in parts) is left as it was: the
// stock has moved already, and refusing the record would leave its
// movement without it. A record the push carries built on a copy older
// than the server's (by `held_version`) loses to the server's copy, so it
// is refused so too, with `SetFrom::changed`, however its figures stand: a
// line corrected from the copy before another device priced it again, or
// from a copy of its order older than the server's (the rule's document,
// pushed with it), which its line goes with.
// `row` gives the server's live row of a record.
std::map<std::pair<std::string, std::string>, Refusal> set_from_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsWhere& rows,
    const HeldVersion& held_version);

// The refusals, each SYNC_STATE_CONFLICT, of the push's moves that take
// stock back out past what the server holds of it
// (domain::shared::limits::TakesBackHeld: a production order cancelled
// after another device moved its output): the record, every movement the
// push carries for it, and the push's rows naming them. A store judges it
// under the stock's lock (set_from_keys).
std::map<std::pair<std::string, std::string>, Refusal> takes_back_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsWhere& rows);

// A row a step of another record pays once (domain::shared::limits::
// PaidOnce: a commission entry paid by one payroll run's item). The rows
// (rule, id) the push links to a paying record, in key order: the order a
// store locks them in, so two payments linking one entry pushed at once are
// judged one after the other.
std::set<std::pair<std::size_t, std::string>> paid_once_keys(const std::vector<Change>& changes);
// The refusals, each SYNC_LIMIT_CONFLICT with the rule's text, of the push's
// live rows that link a row the server holds linked to another (an entry
// another device's run paid first), and of the push's paying records moved
// to the rule's paid state that the server does not hold so, one of whose
// items (the server's rows naming it, the push's standing in) such a row
// links, or, for a record the server holds in another state, pays other
// than what the rows linked to it add up to as the push leaves them (a
// push's link over the server's link to another item counting for
// nothing): a run whose payment linked an entry paid first elsewhere, sent
// with its entries or again without them. The rest of a refused record's
// step goes with it (`step_refusals`). `row` gives the server's live row of
// a record, `naming` the server's live rows of a table naming a record. A
// linking row the push refuses on another count is no link another run paid
// first: the payment it leaves short is `paid_short_refusals`' to judge. So
// a run paid on a copy older than the server's, overwritten onto it, whose
// recoveries add up to less than its items deduct there, is refused
// (kAdvanceRecoveredOnPayment); an item the push deletes pays nothing.
std::map<std::pair<std::string, std::string>, Refusal> paid_once_refusals(
    const std::vector<Change>& changes, const LiveRow& row, const RowsNaming& naming);

// The refusals, each SYNC_LIMIT_CONFLICT with the rule's `short_refusal`, of
// the push's paying records moved to the rule's paid state that the server
// does not hold so, one of whose items (the server's rows naming it, the
// push's standing in) pays other than what the rows linked to it add up to
// (the server's and the push's; a row refused at an earlier push and not
// sent again with its step counting for nothing) once the
// push's rows `left_out` (refused on another count, waiting for
// their step, bearing a number another record holds), those the server's
// copy wins over (`held_write`: built on another version than the server
// holds, as a commission entry another device wrote first under the same
// id) and the push's rows naming those through the server's keys are left
// out, the server's copy of each standing: a run paid with an entry whose
// delivery another device cancelled first. Judged once every other rule has
// spoken; the rest of a refused record's step goes with it
// (`step_refusals`).
std::map<std::pair<std::string, std::string>, Refusal> paid_short_refusals(
    const std::vector<Change>& changes, const std::string& device, const LiveRow& row,
    const RowsNaming& naming, const std::function<bool(const Change&)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write);

// The documents (table, id) whose sums `lines_total_refusals` judges: the
// push's rows of them and those its lines and charges name, as pushed and as
// the server holds them (`row`), in key order: a store locks them with the
// records of a declared life, so a line sent without its document and
// another device's save of that document pushed at once are judged one
// after the other.
std::set<std::pair<std::string, std::string>> lines_total_records(
    const std::vector<Change>& changes, const LiveRow& row);

// A document's stored sums are those its lines and charges make
// (persistence/schema/totalled_lines.hpp, kTotalledDocuments), to the last
// place, as its save writes them: a device of another build, or a push made
// by hand, would otherwise leave the server an order whose total is not its
// lines, which every balance, report and payment limit then reads. Judged on
// the document as the push leaves it: its row as pushed, or the server's
// where the push carries none or its row meets a newer copy (the store
// answers it SYNC_CONFLICT, its copy standing), and its lines and charges,
// the server's live ones with the push's written over them in the push's
// order (`held_write` as for `stale_save_refusals`), but the rows
// `left_out` (refused on another count, waiting for a record of their
// step, bearing a number another record holds), which the server does not
// take now. A document the push leaves deleted or does not leave the
// server holding, or whose rows hold a figure the store cannot read, is
// not judged; nor is one the server holds already with sums its own lines
// do not make (an older build's): only a document the server holds right,
// or a new one, that the push would leave wrong is refused.
// The refusal is SYNC_LIMIT_CONFLICT, with the server's copy, as a limit's
// is, and not a refusal of the row's form: the lines make the total its
// limit, a device's queue keeps the refused save for its user to settle,
// and a document retried over the server's copy goes with the amounts its
// lines make on that device (the text names the first sum that differs,
// what the row holds and what the lines make). Refused: the push's rows of
// the document, of its lines and charges, the rest of their steps and the
// push's rows naming those (`with_rows_naming`); never a row `left_out`.
std::map<std::pair<std::string, std::string>, Refusal> lines_total_refusals(
    const std::vector<Change>& changes, const std::string& device, const LiveRow& row,
    const RowsNaming& naming, const std::function<bool(const Change&)>& left_out,
    const std::function<std::optional<HeldWrite>(const std::string& table, const std::string& id)>&
        held_write);

// The checked changes of a push (those that fail a check are left out).
std::vector<Change> checked_changes(const nlohmann::json& changes, const std::string& tenant_id);

// Settles what a rule keeping refusals of its own judged in a push
// (`judged`: each record it refused again, or let go): `keep(key, refusal)`
// remembers one refused; one let go is named in `let_go` and forgotten by
// `forget(key)`, unless the push refuses it on another count (`refused`).
template <class Refused, class Keep, class Forget>
void settle_remembered(
    const std::map<std::pair<std::string, std::string>, std::optional<Refusal>>& judged,
    const Refused& refused, std::set<std::pair<std::string, std::string>>& let_go, Keep&& keep,
    Forget&& forget) {
  for (const auto& [key, refusal] : judged) {
    if (refusal) {
      keep(key, *refusal);
      continue;
    }
    let_go.insert(key);
    if (!refused.contains(key)) forget(key);
  }
}

// A record refused as one row of a step (a receipt's order refused with its
// stock movement): its refusal, the change as it was refused (its base and
// data), the server's version of the record then (that of the copy the
// refusal carries back, which the device may build its retry on), the
// step's other records and the step's name, which every refusal of the step
// carries ("step" in the error) so that a device sends its rows again
// together. A store keeps them from push to push.
struct RefusedPiece {
  Refusal refusal;
  std::int64_t base_version = 0;
  std::optional<std::int64_t> server_version;
  nlohmann::json data;
  std::set<std::pair<std::string, std::string>> step;
  std::string step_id;
};
using RefusedPieces = std::map<std::pair<std::string, std::string>, RefusedPiece>;
// change id -> the step its record was refused as one row of, and the
// refusal's code: what the answer to the change names (name_refused_step).
struct NamedStep {
  std::string step_id;
  std::string code;
};
using NamedSteps = std::map<std::string, NamedStep>;
// A step refused whole stays refused for each of its records: of a push's
// rows the rules let go (not in `refusals`), one of a record `kept` holds,
// sent again as it was refused without every other record of its step, is
// refused again with the first refusal's code and text; one changed, or sent
// with the whole of its step, is judged afresh. As it was refused: the same
// data but for its number (which a device redraws for a create whose number
// the server gave another record meanwhile), on the base it was refused on
// or on a server copy of the record (the one the refusal carried back, or the
// one the server holds now, which a device's pull brings to the entry): a
// device retrying a refused change builds it on the server's copy, with its
// own data as it was.
// The rows the rules refused together with the same refusal, with every row
// refused with the same code that names one of them or that one of them
// names (a damage case's order line, refused in words of its own), two or
// more, form a step, which `kept` takes, each row with its own refusal, and
// which every refusal of it names; `given` are the refusals given before any
// rule (a permission, a store's own) and the branch wall's of rows kept at
// another branch, left out, as are the audit log's rows, none of which is a
// step. A rule that
// keeps its own refusals judges its records sent again itself (a document's
// move to paid, refused with its payment, taken once another payment settles
// it): those it judged and let go (`let_go`) are not held. Every step rule's
// refusals pass through here once, after the last rule. Answered: the name
// of the step each of the push's refused rows belongs to, which a device
// retries whole (the step's rows, as `kept` holds them), or the name a row
// held again was first refused under.
NamedSteps hold_refused_steps(
    const std::vector<Change>& changes, const std::set<std::pair<std::string, std::string>>& given,
    const std::set<std::pair<std::string, std::string>>& let_go,
    std::map<std::pair<std::string, std::string>, std::pair<std::string, std::string>>& refusals,
    const HeldVersion& held_version, RefusedPieces& kept);
// Names in the answer to one change (a result of the push) the step its
// record was refused as one row of ("step" in its error), where `named`
// holds the change and the answer is that refusal.
void name_refused_step(nlohmann::json& result, const NamedSteps& named);

// The audit log holds only what the server took. An audit row written in a
// step with other rows (the command's own record of that step's write: the
// clerk's "customer:delete" beside his delete of the customer) is answered
// once every other row of the push has been: where a row of its step is
// refused, on whatever count (a right or a branch, a rule, a version
// conflict, a row the store cannot write; not a conflict whose server copy
// holds what the row wrote, which its device takes as taken), the audit row
// is refused with it and is not written, in the code and words of the
// step's refusal (the first of its rows refused as one row of a step the
// server holds refused, else the first refused), naming that step (or the
// device's). A refusal the device settles by itself holds nothing back: a
// number drawn again (SYNC_DUPLICATE_NUMBER, the step's rows waiting for it,
// SYNC_STEP_WAITING, the audit row among them) and points its own reconcile
// gives back (SYNC_BALANCE_CONFLICT). The device keeps the audit row in its
// queue with its write, which it retries or gives up together; their retry
// taken, the audit row is written then, once. An audit row alone in its
// step, one of a step the server takes whole, one refused on its own count
// and one the server holds already (written once) are judged as ever.
struct StepAudit {
  std::string step;
  std::string change_id;
  std::string id;
};
// The push's audit rows written in a step holding other rows, by index.
std::map<std::size_t, StepAudit> audit_rows_of_steps(const nlohmann::json& changes,
                                                     const std::string& tenant_id);
// The answer to such an audit row (`index`) where a row of its step is
// refused, given the answers to the rest of the push by index, or none where
// every other row of its step was taken.
std::optional<nlohmann::json> refused_with_its_step(const nlohmann::json& changes,
                                                    const std::vector<nlohmann::json>& results,
                                                    std::size_t index, const StepAudit& audit);

// A device's write (the rows of one `step` of its push) is taken whole or
// not at all. A row the store could not write (SYNC_APPLY_FAILED: a parent
// it names the server does not hold, or a value the database refuses; a key
// another record holds; a parent deleted as it was written; a row the
// push's checks refuse) beside rows of its step the store wrote in the same
// pass takes them back with it: each of those is answered in its code and
// words and named with the step ("step" in the error), as the failed row
// is, so that the device sends them again, or gives them up, together. A
// rule's refusal (`judged`: the rows a rule answered before the store wrote
// anything) takes its step as that rule says, and a refusal the device
// settles by itself holds nothing back (a number drawn again and the rows
// waiting for it, points given back); nor does a conflict, nor a row alone
// in its step. `written_now` says whether the store wrote a row (by index)
// in this pass, not one a change applied before answers again. The store
// undoes the pass and writes the push again without the steps refused here,
// each failed row answered as it was (`failed`), until no step fails in
// part: a row of another step naming a row refused so fails in turn, and
// takes its own step along.
struct UnappliedSteps {
  std::map<std::pair<std::string, std::string>, Refusal> refusals;
  std::map<std::size_t, nlohmann::json> failed;
  NamedSteps named;
  bool empty() const { return refusals.empty(); }
};
UnappliedSteps unapplied_steps(const nlohmann::json& changes,
                               const std::vector<nlohmann::json>& results,
                               const std::string& tenant_id,
                               const std::function<bool(std::size_t)>& judged,
                               const std::function<bool(std::size_t)>& written_now);

// Two data objects equal apart from their "version" member.
bool same_content(nlohmann::json a, nlohmann::json b);

}  // namespace ferrovane::standin::sync_rules
