// The filter clauses of the order lists, shared by the sales-order page, its
// status counts and its options, and meant for the purchase-order lists too:
// a statement under construction (its text and its bound values, placeholders
// numbered in binding order), the equality filters, and the free-text search
// over header columns and the bill references of the order's live lines.
//
// The search text is only ever bound as a value: trimmed, lower-cased,
// with "\", "%" and "_" escaped, between two "%" (LIKE ... ESCAPE '\').
#pragma once

#include <array>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "domain/shared/uuid.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/value.hpp"

namespace ferrovane::persistence::trading {

struct SqlUnderConstruction {
  std::string sql;
  db::Values values;
  // Set by a search limited to the candidates of the search index: the
  // statement reads the matches alone, and is best ordered after reading them.
  bool by_index = false;
  // "$n" for the next value to bind.
  [[nodiscard]] std::string next_placeholder() const {
    return "$" + std::to_string(values.size() + 1);
  }
  // Appends "<prefix>$n" and binds `value` as $n.
  void bind(std::string_view prefix, db::Value value);
};

// " AND <column> = $n" with the id, when given.
void push_id_filter(SqlUnderConstruction& q, db::BackendKind backend, std::string_view column,
                    const std::optional<domain::shared::Uuid>& id);

// The order's lines for the search: the table, its alias `i` and the column
// that names the order aliased `s`.
struct SearchLines {
  std::string_view table;
  std::string_view parent_column;
};
inline constexpr SearchLines kSalesOrderLines{"sales_order_items", "so_id"};
inline constexpr SearchLines kPurchaseOrderLines{"purchase_order_items", "po_id"};

// The desktop's trigram index of the texts an order search compares: one
// entry per row of each source table, its text in `local_order_search`
// (FTS5, trigram, case folded) under the rowid `key` of its entry in
// `local_order_search_keys` (kind, source_id = the row's id, document_id =
// the row the text leads to). Triggers keep it (migrations/local); it is only
// ever a list of candidates: the search's own LIKE condition still decides.
inline constexpr std::string_view kOrderSearchTable = "local_order_search";
inline constexpr std::string_view kOrderSearchKeys = "local_order_search_keys";

struct OrderSearchSource {
  std::string_view table;
  int kind;
  // The indexed text, over the row written "@.".
  std::string_view text;
  // The column whose value the entry leads to.
  std::string_view document;
  // Every column `text` and `document` read (the update trigger's columns).
  std::string_view columns;
};

inline constexpr int kSalesOrderNumberKind = 1;
inline constexpr int kSalesOrderLineKind = 2;
inline constexpr int kCustomerKind = 3;
inline constexpr int kQuotationKind = 4;

inline constexpr std::array<OrderSearchSource, 4> kOrderSearchSources{{
    {"sales_orders", kSalesOrderNumberKind, "COALESCE(@.so_number, '')", "id", "so_number"},
    {"sales_order_items", kSalesOrderLineKind, "COALESCE(@.bill_reference, '')", "so_id",
     "bill_reference, so_id"},
    {"customers", kCustomerKind,
     "COALESCE(@.name, '') || char(10) || COALESCE(@.code, '') || char(10) || "
     "COALESCE(@.phone, '') || char(10) || COALESCE(@.mobile, '')",
     "id", "name, code, phone, mobile"},
    {"quotations", kQuotationKind, "COALESCE(@.quote_number, '')", "id", "quote_number"},
}};

// A row the order points to whose texts the search compares (its customer,
// its quotation): the index kind of those rows and the order's column that
// names one.
struct SearchReference {
  int kind;
  std::string_view column;
};

// The party an order names (its customer): a row whose texts, when they
// match, match every one of its orders alike. Its table, the columns of it
// the search compares (the same as the header columns of its alias), its
// index kind and the order's column that names it.
struct SearchParty {
  std::string_view table;
  std::span<const std::string_view> columns;
  SearchReference reference;
};

// What a search of one kind of order compares: the header columns (of the
// order aliased `s` and its joined rows), the bill references of its live
// lines, and where the index finds candidates: the kinds whose entries name
// the order itself (its number, its lines), its party and the other rows it
// points to.
struct OrderSearch {
  std::string_view table;
  std::span<const std::string_view> columns;
  SearchLines lines;
  std::span<const int> own_kinds;
  SearchParty party;
  std::span<const SearchReference> references;
};

// The header columns a sales-order search looks at (customers c, quotations q).
inline constexpr std::array<std::string_view, 6> kSalesOrderSearchColumns{
    "s.so_number", "c.name", "c.code", "c.phone", "c.mobile", "q.quote_number"};
inline constexpr std::array<std::string_view, 4> kCustomerSearchColumns{"name", "code", "phone",
                                                                        "mobile"};
inline constexpr std::array<int, 2> kSalesOrderOwnKinds{kSalesOrderNumberKind, kSalesOrderLineKind};
inline constexpr std::array<SearchReference, 1> kSalesOrderReferences{
    {{kQuotationKind, "quotation_id"}}};
inline constexpr OrderSearch kSalesOrderSearch{
    "sales_orders",
    kSalesOrderSearchColumns,
    kSalesOrderLines,
    kSalesOrderOwnKinds,
    {"customers", kCustomerSearchColumns, {kCustomerKind, "customer_id"}},
    kSalesOrderReferences};

// Whether the search index exists.
bool order_search_index_ready(db::Executor& db);

// " AND (LOWER(c1) LIKE $n ESCAPE '\' OR ... OR EXISTS (SELECT 1 FROM <lines>
// i WHERE i.tenant_id = s.tenant_id AND i.<parent> = s.id AND i.deleted_at IS
// NULL AND LOWER(i.bill_reference) LIKE $n ESCAPE '\'))", one value for all;
// nothing for an absent or blank search. With `indexed_tenant` (the caller
// found the index; the tenant of the statement) a search of three characters
// or more also limits `s.id` to the orders the index names, so that the
// statement reads those alone instead of every order of the tenant.
void push_order_search(SqlUnderConstruction& q, const std::optional<std::string>& search,
                       const OrderSearch& what,
                       const std::optional<db::Value>& indexed_tenant = std::nullopt);

// Every order of `where` (a list's clause on `what.table` aliased `s`, " WHERE
// s.tenant_id = $1 ...", without the search) that a search of three
// characters or more matches, as one statement of their ids in the list's
// order (latest change first, then id), for a caller that found the index:
// its count and any page of it in one reading. The orders of a party whose
// texts match come from the orders' index by party alone, none of them read
// or compared on its own (a customer's name matches all of its orders); only
// the other orders the index names are compared, each by the whole search
// clause over `joins` (which join the aliases it names). Nothing for a
// shorter or blank search.
std::optional<SqlUnderConstruction> order_search_matches(const OrderSearch& what,
                                                         SqlUnderConstruction where,
                                                         std::string_view joins,
                                                         const std::optional<std::string>& search,
                                                         const db::Value& tenant);

}  // namespace ferrovane::persistence::trading
