// The rows that depend on a synchronised record, in one table used by every
// place that gives up a record the server never accepted: the queue's cancel
// (a create deleted before it was sent, or a sent create turned into a
// delete) and the queue page's discard of a create. A dependant is a row of
// a synchronised table that refers to the record by a foreign key of the
// schema, by one of the references the schema leaves undeclared (a price
// rule names its product, level and unit without a key), or by its type
// and id (an allocation names the order it settles).
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::local::sync_outbox {

struct Dependant {
  std::string table;   // the referring synchronised table
  std::string column;  // its column that holds the record's key
  // For a row naming the record by its type (typed_references): its column
  // of the type and the type that picks the parent's table; empty else.
  std::string type_column = {};
  std::string type = {};
};

// The synchronised tables (and columns) whose rows depend on a record of
// `parent_table`: the declared foreign keys, then the undeclared references,
// the server's keys and the references by type. Throws db::Error when the
// schema cannot be read.
std::vector<Dependant> dependants_of(db::Executor& db, const std::string& parent_table);

// The references the schema leaves undeclared, as (table, column, parent
// table).
struct UndeclaredReference {
  std::string_view table;
  std::string_view column;
  std::string_view parent_table;
};
const std::vector<UndeclaredReference>& undeclared_references();

// The keys of this PC's schema that the server's schema leaves out, as
// (table, column, parent table): a purchase order's supplier and location,
// a sales order's customer, a return's order. The server judges the rows
// naming a record through them as through its own keys (which it takes
// along with a refused record, which it refuses for a parent it holds
// deleted); the reference columns' walk holds the list to this PC's schema.
struct KeyTheServerLeavesOut {
  std::string_view table;
  std::string_view column;
  std::string_view parent_table;
};
const std::vector<KeyTheServerLeavesOut>& keys_the_server_leaves_out();

// The columns a row of `table` names a record by, each with the record's
// table and the column of it the value names: the server's foreign keys
// (persistence/schema/server_keys.inc), then the references the schema
// leaves undeclared, then the keys the server's schema leaves out. The one
// list every judgement of the server's that asks which rows name a record
// reads: the rows it takes along with a record it refuses (one refused for
// a key another record holds among them), the rows it refuses for a parent
// it holds deleted. This PC's places that give up or hold back a row for a
// record the server never had (the discard's take-along, the queue's retry
// check, the push's order of steps) read the rows naming a record by its
// type beside it (typed_references, below). Built once for every table; the
// list lives as long as the program.
struct NamingColumn {
  std::string_view column;
  std::string_view parent_table;
  std::string_view parent_column;
  bool server_key = false;  // one of the server's foreign keys
};
const std::vector<NamingColumn>& naming_columns(std::string_view table);

// A row that names a record by a type column and an id column, the type
// picking the record's table (an allocation's `applies_to_type` and
// `applies_to_id`, a transaction's `reference_type` and `reference_id`, a
// stock movement's `reference_type` and `reference_id`, the freight expense
// of an order's charge its `source_document_type` and `source_document_id`),
// one per type that names a record: the money's own declarations
// (persistence/schema/branch_kinds.hpp, kNamedByType, which the branch wall
// reads too), the charge's freight expense
// (domain::foundation::kChargeExpenseSource) and the stock movements the
// documents' lives declare moving their goods (domain::shared::lifecycle,
// MovesGoods). They stand apart
// from naming_columns: such a column names a record of whichever table its
// row's type picks, row by row, where each naming column names one table,
// and the server's judgements that read naming_columns (a row refused for a
// parent it holds deleted, the rows it takes along with a refused record)
// judge money and goods naming a document by their own rules (the
// allocation rules, the step's money and goods). The places that give up
// or hold back a row for a record the server never had read them beside
// naming_columns: the discard's and the queue cancel's take-along
// (dependants_of), the queue's retry check, and the push's order of steps,
// which holds a step back behind the record it names that another user's
// step waits to create.
struct TypedReference {
  std::string_view table;
  std::string_view type_column;
  std::string_view id_column;
  std::string_view type;
  std::string_view parent_table;
};
const std::vector<TypedReference>& typed_references();

// The documents (records of a declared life: an order, a delivery, a
// return) a row of `table` names by its naming columns, each by its column
// and table: the documents the server takes along with a row it refuses for
// a record kept from its delete while in use that it holds deleted (a
// delivery from a shop gone takes its order). Through one of the server's
// keys the row is one of the document's own, and the push's row of the
// document goes with it; through another column (a return's order, a damage
// case's purchase order) the row is a record of its own made of or against
// the document, as a sales order is of the quotation it was converted from,
// and only what its own step wrote of the document goes (`own_step_only`).
// In the naming columns' order; built once for every table, the list lives
// as long as the program.
struct NamedDocument {
  std::string_view column;
  std::string_view table;
  bool own_step_only = false;
};
const std::vector<NamedDocument>& documents_named(std::string_view table);

// One queued create of a dependant row, found by walking down from a record.
struct DependantCreate {
  std::string table;
  std::string record_id;
  std::string entry_id;  // its sync_outbox row
  bool sent = false;     // sent_at set: it may have reached the server
};

// Every queued create (any status) of the rows that depend on the record
// `table`/`record_id` of the tenant, down the tree, each once, in the order
// found (parents before their own dependants). Throws db::Error.
std::vector<DependantCreate> dependant_creates(db::Executor& db, const std::string& tenant,
                                               const std::string& table,
                                               const std::string& record_id);

// One queue entry (of any action and status) of a row that depends on a
// record, found by walking down from it.
struct DependantEntry {
  std::string table;
  std::string record_id;
  std::string entry_id;
  std::string action;
};

// The queue entries of every row that depends on the record, down the tree
// (through the rows without an entry as well), each once, parents before
// their own dependants; at most 10,000 rows are walked. Throws db::Error.
std::vector<DependantEntry> dependant_entries(db::Executor& db, const std::string& tenant,
                                              const std::string& table,
                                              const std::string& record_id);

// Whether rows of the synchronised table carry money or shares (an
// investment, a ledger entry, a posted transaction and its allocations, an
// equity transaction, loyalty points, an expense, an advance, a payroll or
// commission line): such a row has a life of its own and is never given up
// with a record it depends on.
bool holds_money(std::string_view table) noexcept;

// Whether rows of the synchronised table are kept live with a deleted
// parent: money, shares and stock movements (holds_money, the stock
// ledger), and the records such rows name (naming_columns), booked on them
// directly (an equity holder, a sales order with its commission). Every
// other live row naming a record held deleted through one of its naming
// columns is refused, by the server at push (SYNC_PARENT_DELETED) and by
// the device's capture check before it is written. A record kept from its
// delete while in use (domain::shared::lifecycle::InUse: a place, a
// customer, a unit) holds back every live row naming it all the same,
// these among them: a sales order at a shop deleted is refused as a
// purchase order there is.
bool keeps_a_life_of_its_own(std::string_view table);

// Whether a record of `parent_table` held deleted, in `status` (its status
// column's text; none where it keeps none), holds back the live rows naming
// it: not where its delete archives it as history (a product, whose stock
// and sales go on naming it), nor where it is kept "archived" otherwise; a
// unit of measure its delete archives holds them back all the same.
bool deleted_holds_back(std::string_view parent_table, const std::optional<std::string>& status);

// The first queued create of a row with money in it among the dependants of
// the record, down the tree (dependant_creates), or none. Throws db::Error.
std::optional<DependantCreate> money_dependant(db::Executor& db, const std::string& tenant,
                                               const std::string& table,
                                               const std::string& record_id);

}  // namespace ferrovane::persistence::local::sync_outbox
