#pragma once
// Which records are kept at a branch: declared once here, from the server's
// schema, for the branch wall of the desktop's commands
// (desktop/commands/context/branch_wall.hpp) and for the cloud's check of
// a pushed change by a user bound to one branch.
//
// A table is a branch kind when one of its columns places its rows at a
// location (`places_at_branch`), read from the server's column rules
// (generated from the shared migrations), so a table that gains a branch
// column is a kind at once. A record kept under another (a payroll run's
// item, an employee's attendance) is decided by its parent, through
// `kBranchChildren`.
#include <array>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "domain/finance/transaction.hpp"
#include "domain/shared/finance_vocabularies.hpp"

namespace ferrovane::persistence::schema {

// The text of every refusal of the wall, on the desktop and at push.
inline constexpr std::string_view kOtherBranchText =
    "You can only create records for your own branch.";

// A table of the schema whose rows are kept at a branch, and the columns
// that place them (a transfer belongs to the branch it leaves and to the one
// it reaches: either column may hold the caller's branch).
struct BranchKind {
  std::string table;
  std::vector<std::string> columns;
};

// Whether a column of a business table places its row at a location: the
// row's `location_id`, or a movement's `from_location_id` / `to_location_id`.
// A user's `default_location_id` is where the person works, not where a
// record is kept.
bool places_at_branch(std::string_view column);

// Every table of the schema with a column that places its rows at a branch,
// sorted by table; read once from the server's column rules. An earning
// plan's or a profit pool's location is the location whose profit it
// shares, and the plan stays the company's record: no kind.
const std::vector<BranchKind>& branch_kinds();
const BranchKind* find_branch_kind(std::string_view table);

// A table whose rows are kept under a row of a branch kind: decided by the
// parent the column `parent_column` names.
struct BranchChild {
  std::string_view table;
  std::string_view parent_column;
  std::string_view parent_table;
};

inline constexpr std::array kBranchChildren{
    BranchChild{"payroll_items", "payroll_run_id", "payroll_runs"},
    BranchChild{"stock_take_items", "stock_take_id", "stock_takes"},
    BranchChild{"employee_attendance", "employee_id", "employees"},
    BranchChild{"employee_evaluations", "employee_id", "employees"},
    BranchChild{"salary_advances", "employee_id", "employees"},
};

// A record of another branch that a record of the caller's branch writes
// all the same, as one step of its command: a row of `by_table` whose
// `by_column` names the record (`table`, id) opens it, and the rows kept
// under it, to the change that step makes. Where `through_table` is named,
// the row names the record through a row of that table: the one its
// `by_column` names, whose `through_column` names the record (a returned
// line's order line, of its order).
struct OpenedAcrossBranches {
  std::string_view table;
  std::string_view by_table;
  std::string_view by_column;
  std::string_view reason;
  std::string_view through_table = {};
  std::string_view through_column = {};
};

inline constexpr std::string_view kSaleReturnsAnywhere =
    "a sale returns at any branch: the return gives back what its salesmen earned on the returned "
    "goods, on the sale's own order";

inline constexpr std::array kOpenedAcrossBranches{
    OpenedAcrossBranches{"purchase_orders", "damage_cases", "purchase_order_id",
                         "goods bought are found damaged at any branch: the case books them on "
                         "its purchase order's lines, and may receive the order"},
    OpenedAcrossBranches{"sales_orders", "sales_returns", "sales_order_id", kSaleReturnsAnywhere},
    OpenedAcrossBranches{"sales_orders", "sales_return_items", "sales_order_item_id",
                         kSaleReturnsAnywhere, "sales_order_items", "so_id"},
};

// A type a row's type column takes and the table whose record it picks.
struct TypeTerm {
  std::string_view type;
  std::string_view table;
};

// The documents an allocation settles, by its type.
inline constexpr auto kAllocationTypeTerms = [] {
  namespace tx = domain::finance::transaction;
  std::array<TypeTerm, tx::kAllocationRules.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i)
    out[i] = {domain::shared::kAllocationKindTexts[i], tx::kAllocationRules[i].table};
  return out;
}();
// The documents a transaction's reference names, by its type.
inline constexpr auto kReferenceTypeTerms = [] {
  const auto& references = domain::finance::transaction::kDocumentReferences;
  std::array<TypeTerm, references.size()> out{};
  for (std::size_t i = 0; i < out.size(); ++i) out[i] = {references[i].type, references[i].table};
  return out;
}();

// A row that names a record of the table its type column picks: an
// allocation the document it settles, a transaction the document its
// reference names. The types and their tables are the money's own
// declarations (domain/finance/transaction.hpp), which the desktop's
// requests read too; a type that picks no table is the user's own text and
// names no record. A user bound to a branch names no such record of another
// branch: his PC's wall refuses the command, and the cloud the row at push.
// The PC's queue reads them too (sync_outbox::typed_references): such a row
// is given up with the record it names, and not retried while the server
// never had that record.
struct NamedByType {
  std::string_view table;
  std::string_view type_column;
  std::string_view id_column;
  std::span<const TypeTerm> terms;
  // A record of another branch the row may name all the same: when the row
  // its `opened_by` column names (of `opened_by_table`) refers to a record
  // of the type `opened_by_type` (a return's credit note settles the sale
  // it returns, at whatever branch that sale was made).
  std::string_view opened_by = {};
  std::string_view opened_by_table = {};
  std::string_view opened_by_type = {};
  std::string_view reason = {};
};

inline constexpr std::array kNamedByType{
    NamedByType{"transaction_allocations", "applies_to_type", "applies_to_id", kAllocationTypeTerms,
                "transaction_id", "transactions", "sales_return",
                "a return's credit goes back to the sale it returns, at whatever branch that sale "
                "was made"},
    NamedByType{"transactions", "reference_type", "reference_id", kReferenceTypeTerms},
};

// The table `type` picks; empty for a type that names no record.
constexpr std::string_view table_named_by_type(const NamedByType& named, std::string_view type) {
  for (const auto& term : named.terms)
    if (term.type == type) return term.table;
  return {};
}

}  // namespace ferrovane::persistence::schema
