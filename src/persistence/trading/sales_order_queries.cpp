/*
 * Reads a tenant's sales orders as a page, a list of options, counts by status, and a customer's
 * sales summary and order lines. The functions hold no state between calls: each builds its SQL
 * text and bound values together, with the tenant as $1 and later values numbered in the order
 * they are added. The page and the options read their orders first, then call
 * credit_applied_by_order for the customers found, which spreads unallocated receipts over open
 * orders. That step needs net_receipts first and then open_orders, whose order by customer it
 * depends on. Amounts are added up here as Decimal, not in SQL.
 */
#include "persistence/trading/sales_order_queries.hpp"

#include <algorithm>
#include <utility>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/white_space.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/local_tables.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/repository.hpp"
#include "persistence/trading/order_search.hpp"
#include "persistence/trading/sales_order_repository.hpp"
#include "persistence/utils/scaled_decimal.hpp"

namespace ferrovane::persistence::trading {

namespace {

using domain::errors::TradingError;
using domain::shared::BusinessDate;
using domain::shared::Decimal;
using domain::shared::SalesOrderStatus;
using domain::shared::Timestamp;
using domain::shared::Uuid;
namespace rt = records::trading;

// Gives the body to repo_call with TradingError as the area's error. decltype(auto) passes on
// whatever the body returns, which may be nothing, as in credit_applied_by_order.
template <class Body>
decltype(auto) sales_order_queries_guarded(Body&& body) {
  return repo_call<TradingError>(std::forward<Body>(body));
}

constexpr std::string_view kEmDash = "\xE2\x80\x94";

// The rows an order's page row and its search read beside it.
constexpr std::string_view kOrderJoins =
    " LEFT JOIN customers c ON c.tenant_id = s.tenant_id AND c.id = s.customer_id AND "
    "c.deleted_at IS NULL LEFT JOIN locations l ON l.tenant_id = s.tenant_id AND l.id = "
    "s.location_id AND l.deleted_at IS NULL LEFT JOIN quotations q ON q.tenant_id = s.tenant_id "
    "AND q.id = s.quotation_id AND q.deleted_at IS NULL ";
// LEFT JOINs keep an order whose customer, location or quotation is missing or soft-deleted; its
// joined columns are then null. The aliases s, c, l and q are fixed here, and the select lists and
// filters below rely on them.
const std::string kPageJoins = " FROM sales_orders s" + std::string(kOrderJoins);

// Placeholders for an IN list, numbered from `first`: in_list(2, 3) gives "$2, $3, $4", leaving $1
// for the tenant. A count of zero gives an empty text, and "IN ()" is not valid everywhere, so
// callers return early when they have no ids.
std::string in_list(std::size_t first, std::size_t count) {
  std::string out;
  for (std::size_t i = 0; i < count; ++i) {
    if (i > 0) out += ", ";
    out += "$" + std::to_string(first + i);
  }
  return out;
}

// " WHERE s.tenant_id = $1 AND s.deleted_at IS NULL" with the customer, status
// and location filters and the search (compared with every order: a caller
// that found the search index reads order_search_matches instead).
SqlUnderConstruction page_where(db::BackendKind b, const Uuid& tenant_id,
                                const rt::SalesOrderPageFilter& f, bool with_search) {
  // The text and its values grow together from here, the tenant being $1. A caller that adds more
  // placeholders has to push their values in the same order.
  SqlUnderConstruction q{" WHERE s.tenant_id = $1 AND s.deleted_at IS NULL",
                         {db::uuid_value(b, tenant_id)}};
  push_id_filter(q, b, "s.customer_id", f.customer_id);
  if (f.status) {
    q.bind(" AND s.status = ", db::Value::text(std::string(domain::shared::to_text(*f.status))));
  }
  push_id_filter(q, b, "s.location_id", f.location_id);
  if (with_search) {
    push_order_search(q, f.search, kSalesOrderSearch);
  }
  return q;
}

rt::OrderAmounts amounts_of(const SalesOrder& o) {
  return {o.subtotal,        o.tax_amount,   o.discount_amount,
          o.shipping_amount, o.total_amount, o.paid_amount};
}

// What the live lines of one order add up to. Only lines that accumulate_line_summary counts as
// deliverable can be delivered, so `delivered` never exceeds `deliverable`.
struct LineSummary {
  std::vector<std::string> bill_references;
  std::uint64_t deliverable = 0;
  std::uint64_t delivered = 0;
  bool any_shipped = false;
};

void accumulate_line_summary(LineSummary& m, const db::Row& row) {
  // Bill references are taken before the quantity test below, so a line without a product still
  // gives its reference. They are compared trimmed and kept at their first appearance: "A1", " A1
  // " and "B2" give A1, B2.
  if (auto bill = row.optional_text("bill_reference")) {
    const std::string trimmed(domain::shared::trim_white_space(*bill));
    if (!trimmed.empty() && std::find(m.bill_references.begin(), m.bill_references.end(),
                                      trimmed) == m.bill_references.end()) {
      m.bill_references.push_back(trimmed);
    }
  }
  const Decimal quantity = db::decimal_column(row, "stock_quantity");
  // A line without a product, or with a quantity of zero or less, has nothing to deliver. Counting
  // it would keep an order from ever having all its deliverable lines delivered.
  if (!db::optional_uuid_column(row, "product_id") || !quantity.is_positive()) return;
  const Decimal shipped = db::decimal_column(row, "shipped_quantity");
  ++m.deliverable;
  // A line shipped beyond its quantity counts as delivered too. Lines of 10 with 10 shipped and of
  // 5 with 2 shipped give deliverable 2, delivered 1 and any_shipped true.
  if (shipped >= quantity) ++m.delivered;
  if (shipped.is_positive()) m.any_shipped = true;
}

// The customers of the rows, each once, so that the credit query binds one value per customer
// however many orders they have. The sort has to come first, since std::unique removes only equal
// neighbours.
template <class Row>
std::vector<Uuid> distinct_sorted(const std::vector<Row>& rows) {
  std::vector<Uuid> ids;
  for (const auto& r : rows) ids.push_back(r.customer_id);
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  return ids;
}

}  // namespace

// Pages count from 1, and page 0 is read as the first. Without this, the unsigned `page - 1` in
// the offsets would wrap around to a huge number.
std::uint32_t normal_page(std::uint32_t page) {
  return page == 0 ? 1 : page;
}

// With a maximum of 100, a size of 0 becomes 1 and a size of 500 becomes 100. `max_size` must be
// at least 1, as std::clamp needs its bounds in order.
std::uint32_t normal_page_size(std::uint32_t size, std::uint32_t max_size) {
  return std::clamp<std::uint32_t>(size, 1, max_size);
}

// Works in steps: the ids and the total, then the full rows of those ids, then their line
// summaries and credit. The page and size returned are the normalized ones, not those asked for. A
// page past the end has no items but still carries the total.
rt::SalesOrderPage list_sales_order_page(db::Executor& db, const Uuid& tenant_id,
                                         const rt::SalesOrderPageFilter& filter) {
  rt::SalesOrderPage page;
  page.page = normal_page(filter.page);
  page.page_size = normal_page_size(filter.page_size, 100);
  return sales_order_queries_guarded([&] {
    const auto b = db.backend();
    // A search of white space alone counts as no search, which spares the count and the ids their
    // joins.
    const bool searching =
        filter.search && !domain::shared::trim_white_space(*filter.search).empty();
    const bool indexed = searching && order_search_index_ready(db);
    // Widened to 64 bits before the multiplication, so a high page number does not overflow. Page
    // 3 of 50 starts at offset 100.
    const std::int64_t offset = static_cast<std::int64_t>(page.page - 1) * page.page_size;
    std::vector<Uuid> ids;
    const auto matches =
        indexed ? order_search_matches(kSalesOrderSearch, page_where(b, tenant_id, filter, false),
                                       kOrderJoins, filter.search, db::uuid_value(b, tenant_id))
                : std::nullopt;
    // `matches` is empty when there is no search, when the index is not ready, or when
    // order_search_matches gives nothing for this search. All three take the plain statements in
    // the else branch.
    if (matches) {
      // A search the index answers: every match read once, in the list's
      // order, gives both the count and the page (counting them and then
      // walking the change-time index past the pages before read each match
      // twice, and the orders between them once more).
      std::uint64_t n = 0;
      for (const auto& row : db.fetch_all(matches->sql, matches->values)) {
        // Keeps the rows from the offset until the page is full, while `n` goes on counting to the
        // last match. For page 2 of 50, rows 50 to 99 are kept, and with 130 matches the total is
        // still 130.
        if (n >= static_cast<std::uint64_t>(offset) && ids.size() < page.page_size)
          ids.push_back(db::uuid_column(row, "id"));
        ++n;
      }
      page.total = n;
    } else {
      // Without a search the count needs none of the joins.
      const auto count_where = page_where(b, tenant_id, filter, searching);
      const std::string count_from =
          searching ? kPageJoins + count_where.sql : " FROM sales_orders s" + count_where.sql;
      const auto count =
          db.fetch_optional("SELECT COUNT(*) AS total" + count_from, count_where.values);
      if (!count) throw db::Error::custom("COUNT(*) returned no row");
      // A negative count is raised to zero first, since the cast to unsigned would turn it into a
      // very large total.
      page.total = static_cast<std::uint64_t>(std::max<std::int64_t>(count->i64("total"), 0));

      // The page's ids first, from the change-time index (or a customer's or
      // a branch's orders) without any join unless a search needs them; the
      // rows and their joins are then read for those ids alone.
      auto ids_q = page_where(b, tenant_id, filter, searching);
      // Equal change times are ordered by id, so that an order does not move between pages from
      // one read to the next. Each placeholder is taken just before its value is pushed: with no
      // filters set, LIMIT is $2 and OFFSET $3. Swapping these steps would make the numbers point
      // at the wrong values.
      std::string ids_sql =
          "SELECT s.id" + (searching ? kPageJoins : std::string(" FROM sales_orders s")) +
          ids_q.sql + " ORDER BY s.updated_at DESC, s.id DESC LIMIT " + ids_q.next_placeholder();
      ids_q.values.push_back(db::Value::i64(page.page_size));
      ids_sql += " OFFSET " + ids_q.next_placeholder();
      ids_q.values.push_back(db::Value::i64(offset));
      for (const auto& row : db.fetch_all(ids_sql, ids_q.values)) {
        ids.push_back(db::uuid_column(row, "id"));
      }
    }
    // The total is already set, and the IN lists below need at least one id.
    if (ids.empty()) return page;

    db::Values keys{db::uuid_value(b, tenant_id)};
    for (const auto& id : ids) keys.push_back(db::uuid_value(b, id));
    // customer_phone falls back to the mobile number when the phone is null or blank, and is null
    // when both are. The statement has no ORDER BY, so its rows may come in any order and are
    // collected by id first.
    const std::string sql = "SELECT s.*, " + std::string(creator_name_column(b)) + ", " +
                            allocated_amounts_column(b) +
                            ", c.name AS customer_name, c.code AS customer_code, "
                            "COALESCE(NULLIF(TRIM(c.phone), ''), NULLIF(TRIM(c.mobile), '')) AS "
                            "customer_phone, l.name AS location_name, q.quote_number AS "
                            "quotation_number" +
                            std::string(kPageJoins) + creator_join(b) +
                            " WHERE s.tenant_id = $1 AND s.id IN (" + in_list(2, ids.size()) + ")";
    std::unordered_map<Uuid, rt::SalesOrderPageRow> by_id;
    for (const auto& row : db.fetch_all(sql, keys)) {
      const SalesOrder o = sales_order_from_row(row);
      rt::SalesOrderPageRow r;
      r.id = o.id;
      r.version = o.version;
      r.so_number = o.so_number;
      r.status = o.status;
      r.order_date = o.order_date;
      r.delivery_date = o.delivery_date;
      r.updated_at = o.updated_at;
      r.customer_id = o.customer_id;
      r.customer_name = row.optional_text("customer_name");
      r.customer_code = row.optional_text("customer_code");
      r.customer_phone = row.optional_text("customer_phone");
      r.location_id = o.location_id;
      r.location_name = row.optional_text("location_name");
      r.quotation_id = o.quotation_id;
      r.quotation_number = row.optional_text("quotation_number");
      r.amounts = amounts_of(o);
      // An order without a creator's name shows a dash instead of an empty text.
      r.created_by_name = row.optional_text("creator_name").value_or(std::string(kEmDash));
      by_id.emplace(o.id, std::move(r));
    }
    // Walks the ids again to restore the order in which they were selected. An id for which no row
    // came back is left out, so a page can hold fewer items than ids.
    for (const auto& id : ids) {
      if (auto found = by_id.find(id); found != by_id.end()) {
        page.items.push_back(std::move(found->second));
      }
    }
    if (page.items.empty()) return page;

    std::unordered_map<Uuid, LineSummary> summaries;
    db::Values values{db::uuid_value(b, tenant_id)};
    for (const auto& id : ids) values.push_back(db::uuid_value(b, id));
    for (const auto& row : db.fetch_all(
             "SELECT so_id, product_id, stock_quantity, shipped_quantity, bill_reference FROM "
             "sales_order_items WHERE tenant_id = $1 AND so_id IN (" +
                 in_list(2, ids.size()) + ") AND deleted_at IS NULL ORDER BY created_at, id",
             values)) {
      // The first line of an order creates its summary. Lines arrive by creation time, then id,
      // which is what fixes the order of the bill references. An order without live lines gets no
      // summary and keeps the defaults of its row.
      accumulate_line_summary(summaries[db::uuid_column(row, "so_id")], row);
    }
    // The credit is worked out over all the open orders of these customers, not just those on the
    // page. An order's credit therefore does not change with the page, filter or search it is seen
    // through.
    const auto credit = credit_applied_by_order(db, tenant_id, distinct_sorted(page.items));
    for (auto& r : page.items) {
      if (auto c = credit.find(r.id); c != credit.end()) r.credit_applied = c->second;
      if (auto m = summaries.find(r.id); m != summaries.end()) {
        r.bill_references = std::move(m->second.bill_references);
        r.deliverable_line_count = m->second.deliverable;
        r.delivered_line_count = m->second.delivered;
        r.any_shipped = m->second.any_shipped;
      }
    }
    return page;
  });
}

rt::SalesOrderStatusCounts sales_order_status_counts(db::Executor& db, const Uuid& tenant_id,
                                                     const std::optional<Uuid>& location_id,
                                                     const std::optional<Uuid>& customer_id) {
  rt::SalesOrderPageFilter filter;
  filter.customer_id = customer_id;
  filter.location_id = location_id;
  return sales_order_queries_guarded([&] {
    // Shares page_where with the list, so that for the same customer and location the counts cover
    // the same orders. The search is left out, so no joins are needed.
    const auto q = page_where(db.backend(), tenant_id, filter, false);
    rt::SalesOrderStatusCounts counts;
    for (const auto& row : db.fetch_all("SELECT s.status, COUNT(*) AS count FROM sales_orders s" +
                                            q.sql + " GROUP BY s.status",
                                        q.values)) {
      const auto n = static_cast<std::uint64_t>(std::max<std::int64_t>(row.i64("count"), 0));
      const std::string status = row.text("status");
      // The total takes in each group, whatever its status, while the four fields take only their
      // own. A status without orders has no row, and its field stays as it was initialized.
      counts.total += n;
      if (status == "draft") counts.draft = n;
      if (status == "confirmed") counts.confirmed = n;
      if (status == "completed") counts.completed = n;
      if (status == "cancelled") counts.cancelled = n;
    }
    return counts;
  });
}

std::vector<rt::SalesOrderOption> list_sales_order_options(
    db::Executor& db, const Uuid& tenant_id, const rt::SalesOrderOptionsFilter& filter) {
  return sales_order_queries_guarded([&] {
    const auto b = db.backend();
    // The same text serves as the has_shipped column and as the has_shipped_only condition, so the
    // two cannot disagree. The cast forces a comparison of numbers: as text, '0.0000' would sort
    // after '0' and an unshipped line would count as shipped.
    const std::string shipped =
        "EXISTS (SELECT 1 FROM sales_order_items si WHERE si.tenant_id = s.tenant_id AND "
        "si.so_id = s.id AND si.deleted_at IS NULL AND CAST(si.shipped_quantity AS NUMERIC) > 0)";
    SqlUnderConstruction q{
        "SELECT s.id, s.version, s.so_number, s.status, s.order_date, s.updated_at, "
        "s.customer_id, s.location_id, s.total_amount, c.name AS customer_name, c.code AS "
        "customer_code, c.phone AS customer_phone, " +
            allocated_amounts_column(b) + ", " + shipped +
            " AS has_shipped FROM sales_orders s LEFT JOIN customers c ON c.tenant_id = "
            "s.tenant_id AND c.id = s.customer_id AND c.deleted_at IS NULL LEFT JOIN quotations "
            "q ON q.tenant_id = s.tenant_id AND q.id = s.quotation_id AND q.deleted_at IS NULL "
            "WHERE s.tenant_id = $1 AND s.deleted_at IS NULL",
        {db::uuid_value(b, tenant_id)}};
    push_id_filter(q, b, "s.customer_id", filter.customer_id);
    push_id_filter(q, b, "s.location_id", filter.location_id);
    // No statuses given means no condition, hence orders of any status. With only the tenant bound
    // before them, two statuses give "IN ($2, $3)", the separator going in before each value but
    // the first.
    if (!filter.statuses.empty()) {
      q.sql += " AND s.status IN (";
      for (std::size_t i = 0; i < filter.statuses.size(); ++i) {
        q.bind(i == 0 ? "" : ", ",
               db::Value::text(std::string(domain::shared::to_text(filter.statuses[i]))));
      }
      q.sql += ")";
    }
    if (filter.balance_due_only) {
      // This condition and the shipped one belong in the statement, ahead of LIMIT. Dropping rows
      // after the read would return fewer options than the limit even when more orders qualify.
      q.sql += " AND " + sales_order_balance_due_condition(b);
    }
    if (filter.has_shipped_only) q.sql += " AND " + shipped;
    // The tenant's value is handed over only when there is a search and its index is ready;
    // otherwise the search compares the joined rows. When `by_index` is set, the unary plus in the
    // ORDER BY below stops SQLite from walking an index for the order, so it sorts the matches
    // instead.
    push_order_search(q, filter.search, kSalesOrderSearch,
                      filter.search && order_search_index_ready(db)
                          ? std::optional(db::uuid_value(b, tenant_id))
                          : std::nullopt);
    // No limit given means 500. A limit of 0 becomes 1, and one of 5000 becomes 2000.
    const std::uint32_t limit =
        filter.limit ? std::clamp<std::uint32_t>(*filter.limit, 1, 2000) : 500;
    // The matches of an indexed search are read and sorted (see the list page).
    q.bind(q.by_index ? " ORDER BY +s.updated_at DESC, +s.id DESC LIMIT "
                      : " ORDER BY s.updated_at DESC, s.id DESC LIMIT ",
           db::Value::i64(limit));

    std::vector<rt::SalesOrderOption> out;
    for (const auto& row : db.fetch_all(q.sql, q.values)) {
      rt::SalesOrderOption o;
      o.id = db::uuid_column(row, "id");
      o.version = row.i64("version");
      o.so_number = row.optional_text("so_number");
      o.status = domain::trading::status_from_text(row.text("status"));
      o.order_date = BusinessDate(row.date("order_date"));
      o.updated_at = Timestamp::from_sys_time(row.timestamp("updated_at").utc);
      o.customer_id = db::uuid_column(row, "customer_id");
      o.customer_name = row.optional_text("customer_name");
      o.customer_code = row.optional_text("customer_code");
      o.customer_phone = row.optional_text("customer_phone");
      o.location_id = db::uuid_column(row, "location_id");
      o.total_amount = db::decimal_column(row, "total_amount");
      // Paid is what the allocations add up to, and the balance is the total less that. Credit is
      // not taken off: a total of 100 with 30 allocated gives a balance of 70, even if
      // credit_applied is later set to 20.
      o.paid_amount = finance::sum_joined_amounts(row.optional_text("allocated_amounts"));
      o.balance_due = o.total_amount - o.paid_amount;
      o.has_shipped = row.i64("has_shipped") != 0;
      out.push_back(std::move(o));
    }
    const auto credit = credit_applied_by_order(db, tenant_id, distinct_sorted(out));
    for (auto& o : out) {
      if (auto c = credit.find(o.id); c != credit.end()) o.credit_applied = c->second;
    }
    return out;
  });
}

// Reads one row per order that is neither draft nor cancelled and adds the totals here, so the sum
// is exact and an overflow can be noticed. A customer without such orders gets the summary's
// initial values.
rt::CustomerSalesSummary customer_sales_summary(db::Executor& db, const Uuid& tenant_id,
                                                const Uuid& customer_id,
                                                const std::optional<Uuid>& location_id) {
  const auto b = db.backend();
  SqlUnderConstruction q{
      "SELECT s.total_amount, (SELECT COUNT(*) FROM sales_order_items i WHERE i.tenant_id = "
      "s.tenant_id AND i.so_id = s.id AND i.deleted_at IS NULL) AS line_count FROM sales_orders "
      "s WHERE s.tenant_id = $1 AND s.deleted_at IS NULL AND s.status NOT IN ('draft', "
      "'cancelled')",
      {db::uuid_value(b, tenant_id)}};
  push_id_filter(q, b, "s.customer_id", customer_id);
  push_id_filter(q, b, "s.location_id", location_id);
  const auto rows = sales_order_queries_guarded([&] { return db.fetch_all(q.sql, q.values); });
  rt::CustomerSalesSummary summary;
  for (const auto& row : rows) {
    // Only the column reads are guarded. The addition stays outside, so the Internal error below
    // reaches the caller just as it is thrown, without passing through repo_call.
    const auto [lines, total] = sales_order_queries_guarded([&] {
      return std::pair{row.i64("line_count"), db::decimal_column(row, "total_amount")};
    });
    // checked_add gives no value when the sum leaves the decimal range. The whole summary then
    // fails instead of returning a partial or wrong figure.
    auto sum = Decimal::checked_add(summary.gross_sales, total);
    if (!sum) {
      throw TradingError(TradingError::Variant::Internal,
                         "Customer sales total exceeds decimal range");
    }
    summary.gross_sales = *sum;
    summary.line_item_count += static_cast<std::uint64_t>(std::max<std::int64_t>(lines, 0));
    ++summary.order_count;
  }
  return summary;
}

// The customer's orders come from the orders-by-customer index and their
// lines by order. A line's tenant is its order's (the lines' key names both),
// so the lines take no tenant condition of their own: one would let the
// planner start from every line of the tenant instead.
std::vector<rt::PartyLineItemRecord> list_customer_line_items(
    db::Executor& db, const Uuid& tenant_id, const rt::PartyLineItemFilter& filter) {
  const auto b = db.backend();
  // Products are joined without a test for deletion, so a line keeps showing the SKU and name of a
  // product deleted since. A custom name wins over the product's, and the final '' keeps
  // product_name from being null, as it is read below with text and not optional_text.
  SqlUnderConstruction q{
      "SELECT i.id, s.id AS document_id, s.so_number AS document_number, s.order_date, "
      "i.product_id, p.sku AS product_sku, COALESCE(i.custom_name, p.name, '') AS product_name, "
      "i.unit_id, i.stock_quantity, i.unit_price, i.line_total FROM sales_orders s INNER JOIN "
      "sales_order_items i ON i.so_id = s.id LEFT JOIN products p ON p.tenant_id = i.tenant_id "
      "AND p.id = i.product_id WHERE s.tenant_id = $1 AND "
      "s.customer_id = $2 AND i.deleted_at IS NULL AND s.deleted_at IS NULL AND s.status <> "
      "'cancelled'",
      {db::uuid_value(b, tenant_id), db::uuid_value(b, filter.party_id)}};
  push_id_filter(q, b, "s.location_id", filter.location_id);
  if (filter.search) {
    const std::string trimmed(domain::shared::trim_white_space(*filter.search));
    if (!trimmed.empty()) {
      // One placeholder is named three times, for the SKU, the shown name and the order number, so
      // its value is pushed once. Taking a new number for each would leave two of them without a
      // value.
      const std::string n = q.next_placeholder();
      q.sql += " AND (LOWER(COALESCE(p.sku, '')) LIKE LOWER(" + n +
               ") OR LOWER(COALESCE(i.custom_name, p.name, '')) LIKE LOWER(" + n +
               ") OR LOWER(COALESCE(s.so_number, '')) LIKE LOWER(" + n + "))";
      q.values.push_back(db::Value::text("%" + trimmed + "%"));
    }
  }
  const std::uint32_t page = normal_page(filter.page);
  const std::uint32_t size = normal_page_size(filter.page_size, 200);
  // Newest orders come first, but the lines within an order stay in the order they were created.
  // The line's id settles ties, so that consecutive pages neither repeat nor skip a line.
  q.bind(" ORDER BY s.order_date DESC, s.so_number DESC, i.created_at ASC, i.id ASC LIMIT ",
         db::Value::i64(size));
  q.bind(" OFFSET ", db::Value::i64(static_cast<std::int64_t>(page - 1) * size));
  return sales_order_queries_guarded([&] {
    std::vector<rt::PartyLineItemRecord> out;
    for (const auto& row : db.fetch_all(q.sql, q.values)) {
      rt::PartyLineItemRecord r;
      r.id = db::uuid_column(row, "id");
      r.document_id = db::uuid_column(row, "document_id");
      r.document_number = row.optional_text("document_number");
      r.order_date = BusinessDate(row.date("order_date"));
      r.product_id = db::optional_uuid_column(row, "product_id");
      r.product_sku = row.optional_text("product_sku");
      r.product_name = row.text("product_name");
      r.unit_id = db::optional_uuid_column(row, "unit_id");
      r.stock_quantity = db::decimal_column(row, "stock_quantity");
      r.unit_price = db::decimal_column(row, "unit_price");
      r.line_total = db::decimal_column(row, "line_total");
      out.push_back(std::move(r));
    }
    return out;
  });
}

namespace {

// The customers' net receipts: posted, live money in, less the posted, live
// money out that an opening balance, a manual charge or a sales return sent
// back; one row per customer with its amounts joined, added exactly here.
std::unordered_map<Uuid, Decimal> net_receipts(db::Executor& db, const db::Values& values,
                                               const std::string& in) {
  // `values` holds the tenant and then the customers, and `in` names those customers from $2 on. A
  // row that fits neither CASE gives NULL and so adds no amount: money out with another reference
  // type leaves the pool alone.
  const auto b = db.backend();
  std::unordered_map<Uuid, Decimal> pool;
  for (const auto& row : db.fetch_all(
           "SELECT party_id, " +
               finance::joined_amounts(b, "CASE WHEN tx_type = 'in' THEN amount END") +
               " AS received, " +
               finance::joined_amounts(
                   b,
                   "CASE WHEN tx_type = 'out' AND reference_type IN ('opening_balance', "
                   "'manual_charge', 'sales_return') THEN amount END") +
               " AS returned FROM transactions WHERE tenant_id = $1 AND party_type = 'customer' "
               "AND party_id IN (" +
               in + ") AND status = 'posted' AND deleted_at IS NULL GROUP BY party_id",
           values)) {
    // Receipts of 500 and 200 with 50 returned give 650. The result is negative when more went
    // back than came in, and a customer without matching transactions has no entry at all.
    pool[db::uuid_column(row, "party_id")] =
        finance::sum_joined_amounts(row.optional_text("received")) -
        finance::sum_joined_amounts(row.optional_text("returned"));
  }
  return pool;
}

// One order as the credit calculation sees it. `allocated` may exceed `total`, so the amount due,
// their difference, can be zero or negative.
struct OpenOrder {
  Uuid id;
  Uuid customer;
  Decimal total;
  Decimal allocated;
};

// The open orders (live, neither draft nor cancelled) of the customers, each
// customer's by order date, then creation time, with what is allocated to
// them. On the desktop their payments come from the kept paid amounts, read
// per customer, and the orders from the index that holds every column read
// here; elsewhere each order's payments are added up as it is read.
std::vector<OpenOrder> open_orders(db::Executor& db, const db::Values& values,
                                   const std::string& in, bool kept) {
  const auto b = db.backend();
  // Both ways of reading share this text, so they select the same orders in the same sequence. The
  // customer comes first in the ORDER BY because credit_applied_by_order takes each customer's
  // orders as one unbroken run.
  const std::string where = " FROM sales_orders s WHERE s.tenant_id = $1 AND s.customer_id IN (" +
                            in +
                            ") AND s.deleted_at IS NULL AND s.status NOT IN ('draft', "
                            "'cancelled') ORDER BY s.customer_id, s.order_date, s.created_at";
  std::vector<OpenOrder> out;
  if (!kept) {
    for (const auto& row : db.fetch_all(
             "SELECT s.id, s.customer_id, s.total_amount, " + allocated_amounts_column(b) + where,
             values)) {
      out.push_back({db::uuid_column(row, "id"), db::uuid_column(row, "customer_id"),
                     db::decimal_column(row, "total_amount"),
                     finance::sum_joined_amounts(row.optional_text("allocated_amounts"))});
    }
    return out;
  }
  // The kept sum in ten-thousandths; an order whose sum could not be kept
  // that way (see kSalesOrderPaidTable) is added up from its allocations.
  std::unordered_map<Uuid, Decimal> paid;
  // The condition is used twice so that at most one of the two columns is filled: `paid` when the
  // kept sum can be trusted as an integer, otherwise `amounts`, joined from the posted, live
  // allocations. The loop below relies on this, taking `paid` whenever it is not null.
  const std::string exact = "p.odd = 0 AND typeof(p.paid) = 'integer'";
  for (const auto& row : db.fetch_all(
           "SELECT p.order_id, CASE WHEN " + exact + " THEN p.paid END AS paid, CASE WHEN " +
               exact + " THEN NULL ELSE (SELECT " + finance::joined_amounts(b, "ta.amount") +
               " FROM transaction_allocations ta JOIN transactions t ON t.tenant_id = "
               "ta.tenant_id AND t.id = ta.transaction_id WHERE ta.tenant_id = p.tenant_id AND "
               "ta.applies_to_type = 'sales_order' AND ta.applies_to_id = p.order_id AND "
               "ta.deleted_at IS NULL AND t.deleted_at IS NULL AND t.status = 'posted') END AS "
               "amounts FROM " +
               std::string(kSalesOrderPaidTable) +
               " p WHERE p.tenant_id = $1 AND p.customer_id IN (" + in + ")",
           values)) {
    Decimal& sum = paid[db::uuid_column(row, "order_id")];
    if (const auto scaled = row.optional_i64("paid")) {
      sum = kept_paid_amount(*scaled);
    } else {
      sum = finance::sum_joined_amounts(row.optional_text("amounts"));
    }
  }
  for (const auto& row :
       db.fetch_all("SELECT s.id, s.customer_id, s.total_amount" + where, values)) {
    // Starts with nothing allocated. An order without a row among the kept sums stays at zero and
    // counts as wholly unpaid.
    OpenOrder o{db::uuid_column(row, "id"), db::uuid_column(row, "customer_id"),
                db::decimal_column(row, "total_amount"), Decimal{}};
    if (auto p = paid.find(o.id); p != paid.end()) o.allocated = p->second;
    out.push_back(std::move(o));
  }
  return out;
}

}  // namespace

// Decides which way open_orders reads payments: from the kept sums when their local table is
// ready, else from the allocations of each order.
bool sales_order_paid_kept(db::Executor& db) {
  return db::local_table_ready(db, kSalesOrderPaidTable);
}

// Turns ten-thousandths back into an amount: 1234500 becomes 123.45, the normalizing having
// dropped the trailing zeros of 123.4500.
Decimal kept_paid_amount(std::int64_t scaled) {
  return utils::decimal_from_scaled(scaled).normalized();
}

// Shows how much of each customer's unallocated money would cover its open orders, oldest first;
// nothing is stored. Say 700 was received, order A totals 600 with 500 allocated, and the later
// order B totals 400 with none. The pool is 700 - 500 = 200: A takes the 100 it lacks, and B the
// remaining 100 of its 400. Orders that get nothing are absent from the result, so callers look
// them up with find.
std::unordered_map<Uuid, Decimal> credit_applied_by_order(db::Executor& db, const Uuid& tenant_id,
                                                          const std::vector<Uuid>& customer_ids) {
  std::unordered_map<Uuid, Decimal> out;
  if (customer_ids.empty()) return out;
  sales_order_queries_guarded([&] {
    const auto b = db.backend();
    db::Values values{db::uuid_value(b, tenant_id)};
    for (const auto& id : customer_ids) values.push_back(db::uuid_value(b, id));
    auto pool = net_receipts(db, values, in_list(2, customer_ids.size()));
    // Allocations are positive (the table's check), so a customer whose net
    // receipts are not above zero has no credit for any order: its orders
    // need not be read.
    db::Values with_credit{values.front()};
    // values[0] is the tenant, so customer i sits at values[i + 1]. The values are copied into a
    // new list, since the IN list for the orders must number only the customers that are left.
    for (std::size_t i = 0; i < customer_ids.size(); ++i) {
      if (auto p = pool.find(customer_ids[i]); p != pool.end() && p->second.is_positive()) {
        with_credit.push_back(values[i + 1]);
      }
    }
    // Only the tenant is in the list, so no customer has credit and the IN list would be empty.
    if (with_credit.size() == 1) return;
    const auto orders =
        open_orders(db, with_credit, in_list(2, with_credit.size() - 1), sales_order_paid_kept(db));
    // The pool of each customer less everything allocated to its open
    // orders, then spread over them in order.
    for (const auto& o : orders) pool[o.customer] -= o.allocated;
    std::size_t first = 0;
    while (first < orders.size()) {
      // [first, end) becomes the run of one customer's orders. If a customer's orders were split
      // into two runs, its whole pool would be handed out twice.
      std::size_t end = first;
      while (end < orders.size() && orders[end].customer == orders[first].customer) ++end;
      // The pool may have gone negative once the allocations were taken off, and then the loop
      // below does not run for this customer.
      Decimal remaining = pool[orders[first].customer];
      for (std::size_t i = first; i < end && remaining.is_positive(); ++i) {
        const Decimal due = orders[i].total - orders[i].allocated;
        // A paid or overpaid order takes no credit, but its allocations have still reduced the
        // pool in full. An order of 100 with 120 allocated lowers it by 120.
        if (!due.is_positive()) continue;
        const Decimal take = remaining < due ? remaining : due;
        out[orders[i].id] = take;
        remaining -= take;
      }
      // `end` is past `first` here, as an order always matches its own customer, so the outer loop
      // moves on each time.
      first = end;
    }
  });
  return out;
}

}  // namespace ferrovane::persistence::trading
