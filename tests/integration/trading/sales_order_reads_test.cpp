// The figures the sales-order reads compute over more than the order itself:
// the customer credit applied to each order, and the text search of the
// order lists.
#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "migrations/local/desktop_indexes.hpp"
#include "persistence/finance/transaction_repository.hpp"
#include "persistence/trading/order_search.hpp"
#include "sales_order_fixture.hpp"

namespace ferrovane::testing {
namespace {

using nlohmann::json;

class SalesOrderReads : public SalesOrderCommands {
 protected:
  // An order written directly, so that dates, creation times, statuses and
  // deletion are exactly the case's.
  std::string seeded_order(const std::string& customer, const std::string& total,
                           const std::string& date, const std::string& created,
                           const std::string& status = "confirmed", bool deleted = false,
                           const std::string& location = "") {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, total_amount, created_by, created_at, updated_at, deleted_at) VALUES ($1, "
        "$2, 'SO-' || substr($1, 1, 8), $3, $4, $5, $6, $7, $8, $9, $9, CASE WHEN $10 = '1' THEN "
        "'2026-03-01T00:00:00Z' END)",
        {id, tenant.to_string(), customer, location.empty() ? branch_a : location, status, date,
         total, user.to_string(), created, deleted ? "1" : "0"});
    return id;
  }
  // A transaction of the customer, with its allocations to orders.
  void money(const std::string& customer, const std::string& type, const std::string& amount,
             const std::string& reference = "payment", const std::string& status = "posted",
             const std::vector<std::pair<std::string, std::string>>& allocations = {},
             bool deleted_allocations = false) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
        "reference_type, status, created_by, location_id) VALUES ($1, $2, $3, '2026-02-01', "
        "'customer', $4, $5, $6, $7, $8, $9)",
        {id, tenant.to_string(), type, customer, amount, reference, status, user.to_string(),
         branch_a});
    for (const auto& [order, share] : allocations) {
      exec(
          "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
          "applies_to_id, amount, deleted_at) VALUES ($1, $2, $3, 'sales_order', $4, $5, CASE "
          "WHEN $6 = '1' THEN '2026-03-01T00:00:00Z' END)",
          {Uuid::new_v4().to_string(), tenant.to_string(), id, order, share,
           deleted_allocations ? "1" : "0"});
    }
  }
  // creditApplied of each order, as the by-ids read answers it.
  std::map<std::string, std::string> credit(const std::vector<std::string>& ids) {
    std::map<std::string, std::string> out;
    for (const auto& o : ok("trading_get_sales_orders_by_ids", {{"ids", ids}})) {
      out[o["id"].get<std::string>()] = o["creditApplied"].get<std::string>();
    }
    return out;
  }
  static std::string zero_trimmed(std::string v) {
    if (v.find('.') == std::string::npos) return v;
    while (v.back() == '0') v.pop_back();
    if (v.back() == '.') v.pop_back();
    return v;
  }
};

// The cases of the credit walk: the pool is what the customer paid net of
// returns and charges, less what is allocated to its open orders, spread over
// those orders oldest first (order date, then creation time), each up to what
// it still owes.
TEST_F(SalesOrderReads, CreditCoversTheOldestOpenOrdersFirst) {
  struct Case {
    const char* name;
    // Orders: total, order date, created, status, deleted, allocated from a
    // posted receipt of that amount.
    struct Order {
      const char* total;
      const char* date;
      const char* created;
      const char* status = "confirmed";
      bool deleted = false;
      const char* allocated = nullptr;
    };
    std::vector<Order> orders;
    // Further money of the customer: (type, amount, reference, status).
    std::vector<std::tuple<const char*, const char*, const char*, const char*>> money;
    std::vector<const char*> expected;  // per order, "0" for none
  };
  const std::vector<Case> cases = {
      {"older order first",
       {{"60", "2026-01-01", "2026-01-01T09:00:00Z"}, {"70", "2026-01-02", "2026-01-01T08:00:00Z"}},
       {{"in", "100", "payment", "posted"}},
       {"60", "40"}},
      {"allocated amounts leave the pool and the order's due",
       {{"60", "2026-01-01", "2026-01-01T09:00:00Z", "confirmed", false, "30"},
        {"70", "2026-01-02", "2026-01-01T08:00:00Z"}},
       {{"in", "70", "payment", "posted"}},
       {"30", "40"}},
      {"no money, no credit", {{"60", "2026-01-01", "2026-01-01T09:00:00Z"}}, {}, {"0"}},
      {"an over-allocated order takes nothing and leaves the rest for later ones",
       {{"50", "2026-01-01", "2026-01-01T09:00:00Z", "completed", false, "80"},
        {"100", "2026-01-02", "2026-01-01T09:00:00Z"}},
       {{"in", "20", "payment", "posted"}},
       {"0", "20"}},
      {"draft, cancelled and deleted orders neither take nor reduce credit",
       {{"40", "2026-01-01", "2026-01-01T09:00:00Z", "draft", false, "40"},
        {"40", "2026-01-01", "2026-01-01T09:00:01Z", "cancelled", false, "40"},
        {"40", "2026-01-01", "2026-01-01T09:00:02Z", "confirmed", true, "40"},
        {"300", "2026-01-03", "2026-01-01T09:00:00Z"}},
       {{"in", "100", "payment", "posted"}},
       {"0", "0", "0", "220"}},
      {"returns, opening balances and manual charges reduce the pool, other payments out do not",
       {{"500", "2026-01-01", "2026-01-01T09:00:00Z"}},
       {{"in", "100", "payment", "posted"},
        {"out", "10", "sales_return", "posted"},
        {"out", "5", "opening_balance", "posted"},
        {"out", "2.5", "manual_charge", "posted"},
        {"out", "50", "refund", "posted"},
        {"in", "1000", "payment", "draft"},
        {"in", "1000", "payment", "reversed"}},
       {"82.5"}},
      {"the same order date goes by creation time",
       {{"10", "2026-01-05", "2026-01-01T10:00:00Z"}, {"10", "2026-01-05", "2026-01-01T09:00:00Z"}},
       {{"in", "15", "payment", "posted"}},
       {"5", "10"}},
      {"exactly used up, then nothing",
       {{"25.5", "2026-01-01", "2026-01-01T09:00:00Z"},
        {"1", "2026-01-02", "2026-01-01T09:00:00Z"}},
       {{"in", "25.5", "payment", "posted"}},
       {"25.5", "0"}},
      {"a pool below zero gives nothing",
       {{"10", "2026-01-01", "2026-01-01T09:00:00Z"}},
       {{"in", "5", "payment", "posted"}, {"out", "8", "sales_return", "posted"}},
       {"0"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string who = customer(std::string("Credit ") + c.name)["id"].get<std::string>();
    std::vector<std::string> ids;
    for (const auto& o : c.orders) {
      ids.push_back(seeded_order(who, o.total, o.date, o.created, o.status, o.deleted));
      if (o.allocated)
        money(who, "in", o.allocated, "payment", "posted", {{ids.back(), o.allocated}});
    }
    for (const auto& [type, amount, reference, status] : c.money) {
      money(who, type, amount, reference, status);
    }
    const auto found = credit(ids);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (c.orders[i].deleted) {
        EXPECT_FALSE(found.contains(ids[i])) << "order " << i;
        continue;
      }
      ASSERT_TRUE(found.contains(ids[i])) << "order " << i;
      EXPECT_EQ(zero_trimmed(found.at(ids[i])), c.expected[i]) << "order " << i;
    }
  }
}

// Allocations that are deleted, or whose transaction is not posted, are not
// paid: they neither leave the pool nor lower the order's due. Customers are
// walked each from their own pool, whatever the branch of their orders, and
// every read of the orders shows the same figure.
TEST_F(SalesOrderReads, CreditIsPerCustomerAndTheSameInEveryRead) {
  const std::string first = customer("First Credit")["id"].get<std::string>();
  const std::string second = customer("Second Credit")["id"].get<std::string>();
  const std::string a = seeded_order(first, "100", "2026-01-01", "2026-01-01T09:00:00Z",
                                     "confirmed", false, branch_b);
  const std::string b = seeded_order(first, "100", "2026-01-02", "2026-01-01T09:00:00Z");
  const std::string c = seeded_order(second, "100", "2026-01-01", "2026-01-01T09:00:00Z");
  money(first, "in", "150", "payment", "posted", {{a, "20"}}, true);  // allocation deleted
  money(first, "in", "500", "payment", "draft", {{a, "500"}});        // not posted
  money(second, "in", "30", "payment", "posted", {{c, "30"}});
  money(second, "in", "45");

  const auto found = credit({a, b, c});
  EXPECT_EQ(zero_trimmed(found.at(a)), "100");
  EXPECT_EQ(zero_trimmed(found.at(b)), "50");
  EXPECT_EQ(zero_trimmed(found.at(c)), "45");

  EXPECT_EQ(zero_trimmed(get(b)["creditApplied"]), "50");
  std::map<std::string, std::string> listed;
  const auto page = ok("trading_list_sales_orders_page", {{"filter", {{"pageSize", 100}}}});
  for (const auto& row : page["items"]) {
    listed[row["id"].get<std::string>()] = zero_trimmed(row["creditApplied"]);
  }
  EXPECT_EQ(listed[a], "100");
  EXPECT_EQ(listed[b], "50");
  EXPECT_EQ(listed[c], "45");
  std::map<std::string, std::string> options;
  for (const auto& o : ok("trading_list_sales_order_options", {{"filter", json::object()}})) {
    options[o["id"].get<std::string>()] = zero_trimmed(o["creditApplied"]);
  }
  EXPECT_EQ(options[b], "50");
  EXPECT_EQ(options[c], "45");
}

// The payments behind the credit change after they are written: an
// allocation's amount, target or deletion, a transaction's status, an order's
// customer. Each change shows in the next read, also after the kept figures
// were lost and rebuilt at start-up.
TEST_F(SalesOrderReads, CreditFollowsChangesToPaymentsAndOrders) {
  const std::string x = customer("Changing Credit")["id"].get<std::string>();
  const std::string y = customer("Other Credit")["id"].get<std::string>();
  const std::string a = seeded_order(x, "100", "2026-01-01", "2026-01-01T09:00:00Z");
  const std::string b = seeded_order(x, "100", "2026-01-02", "2026-01-01T09:00:00Z");
  money(x, "in", "150", "payment", "posted", {{a, "60"}});
  const std::string allocation =
      column("SELECT id AS v FROM transaction_allocations WHERE applies_to_id = $1", {a});
  const std::string receipt =
      column("SELECT transaction_id AS v FROM transaction_allocations WHERE id = $1", {allocation});
  const auto expect = [&](const std::string& step, const std::string& on_a,
                          const std::string& on_b) {
    const auto found = credit({a, b});
    EXPECT_EQ(zero_trimmed(found.at(a)), on_a) << step;
    EXPECT_EQ(zero_trimmed(found.at(b)), on_b) << step;
  };
  expect("allocated 60 to the older order", "40", "50");
  exec("UPDATE transaction_allocations SET amount = '100' WHERE id = $1", {allocation});
  expect("allocation raised to 100", "0", "50");
  exec("UPDATE transactions SET status = 'reversed' WHERE id = $1", {receipt});
  expect("receipt reversed", "0", "0");
  exec("UPDATE transactions SET status = 'posted' WHERE id = $1", {receipt});
  expect("receipt posted again", "0", "50");
  exec(
      "UPDATE transaction_allocations SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = "
      "$1",
      {allocation});
  expect("allocation removed", "100", "50");
  exec("UPDATE transaction_allocations SET deleted_at = NULL, applies_to_id = $2 WHERE id = $1",
       {allocation, b});
  expect("allocation moved to the newer order", "50", "0");
  exec("UPDATE sales_orders SET customer_id = $2 WHERE id = $1", {b, y});
  expect("the newer order moved to another customer", "100", "0");

  // Lost kept figures, with a trigger of an earlier form that no longer keeps
  // them, are rebuilt at start-up.
  exec("DROP TRIGGER local_sales_order_paid_order_update");
  exec(
      "CREATE TRIGGER local_sales_order_paid_order_update AFTER UPDATE OF customer_id ON "
      "sales_orders BEGIN SELECT 1; END");
  exec("DELETE FROM local_sales_order_paid");
  migrations::local::create_desktop_indexes(*pool_);
  expect("rebuilt", "100", "0");
  exec("UPDATE sales_orders SET customer_id = $2 WHERE id = $1", {b, x});
  expect("kept again after the rebuild", "50", "0");
}

// The kept paid amounts equal what they are kept of after every kind of write:
// allocations written, changed, moved, deleted and brought back; transactions
// posted, reversed, deleted, given another id (their allocations follow by the
// cascade) and replaced by a pull's upsert; rows a pull writes out of order
// (an allocation before its transaction or its order, a transaction deleted
// before its allocations); amounts that cannot be kept as ten-thousandths.
// Each kept row is compared with the exact sum of the amounts as stored.
TEST_F(SalesOrderReads, KeptPaidAmountsEqualTheAllocationsAfterEveryWrite) {
  const std::string x = customer("Kept Paid")["id"].get<std::string>();
  const std::string y = customer("Kept Paid Other")["id"].get<std::string>();
  const std::string a = seeded_order(x, "1000", "2026-01-01", "2026-01-01T09:00:00Z");
  const std::string b = seeded_order(x, "1000", "2026-01-02", "2026-01-01T09:00:00Z");
  const auto tx_of = [&](const std::string& allocation) {
    return column("SELECT transaction_id AS v FROM transaction_allocations WHERE id = $1",
                  {allocation});
  };
  const auto allocation_to = [&](const std::string& order, const std::string& amount) {
    return column(
        "SELECT id AS v FROM transaction_allocations WHERE applies_to_id = $1 AND amount = "
        "CAST($2 AS NUMERIC) ORDER BY created_at DESC, id LIMIT 1",
        {order, amount});
  };
  // Kept: order -> "customer paid/odd/n" with paid as a decimal ("?" when the
  // read adds it up from the allocations). Recounted: the same from the
  // allocations, their amounts added exactly from their stored texts.
  const auto kept = [&] {
    std::map<std::string, std::string> out;
    for (const auto& row : pool_->fetch_all(
             "SELECT order_id, customer_id, CASE WHEN odd = 0 AND typeof(paid) = 'integer' THEN "
             "paid END AS paid, odd, n FROM local_sales_order_paid")) {
      const auto paid = row.optional_i64("paid");
      out[row.text("order_id")] =
          row.text("customer_id") + " " +
          (paid ? persistence::db::Decimal::from_parts(static_cast<std::uint64_t>(*paid), 4, false)
                      .normalized()
                      .to_string()
                : std::string("?")) +
          " " + std::to_string(row.i64("n"));
    }
    return out;
  };
  const auto recount = [&] {
    std::map<std::string, std::string> out;
    for (const auto& row : pool_->fetch_all(
             "SELECT s.id, s.customer_id, group_concat(ta.amount, ',') AS amounts, SUM(NOT "
             "(typeof(ta.amount) IN ('integer', 'real') AND abs(ta.amount) < 100000000000 AND "
             "ta.amount = round(ta.amount, 4))) AS odd, COUNT(*) AS n FROM sales_orders s JOIN "
             "transaction_allocations ta ON ta.tenant_id = s.tenant_id AND ta.applies_to_type = "
             "'sales_order' AND ta.applies_to_id = s.id AND ta.deleted_at IS NULL JOIN "
             "transactions t ON t.tenant_id = ta.tenant_id AND t.id = ta.transaction_id AND "
             "t.deleted_at IS NULL AND t.status = 'posted' GROUP BY s.id")) {
      out[row.text("id")] =
          row.text("customer_id") + " " +
          (row.i64("odd") == 0
               ? persistence::finance::sum_joined_amounts(row.optional_text("amounts"))
                     .normalized()
                     .to_string()
               : std::string("?")) +
          " " + std::to_string(row.i64("n"));
    }
    return out;
  };
  const auto check = [&](const std::string& step) { EXPECT_EQ(kept(), recount()) << step; };
  const auto without_keys = [&](const std::string& sql, const std::vector<std::string>& params) {
    auto conn = pool_->acquire();
    conn.execute("PRAGMA foreign_keys = OFF");
    persistence::db::Values values;
    for (const auto& p : params) values.push_back(persistence::db::Value::text(p));
    conn.execute(sql, values);
    conn.execute("PRAGMA foreign_keys = ON");
  };

  money(x, "in", "500", "payment", "posted", {{a, "60"}, {b, "0.1"}});
  money(x, "in", "500", "payment", "draft", {{a, "25.25"}});
  money(x, "in", "500", "payment", "posted", {{a, "7.5"}}, true);
  check("written");
  ASSERT_EQ(kept().at(a), x + " 60 1");
  const std::string sixty = allocation_to(a, "60");
  const std::string receipt = tx_of(sixty);
  const std::string draft = tx_of(allocation_to(a, "25.25"));

  exec("UPDATE transaction_allocations SET amount = '61.0001' WHERE id = $1", {sixty});
  check("amount changed");
  exec("UPDATE transaction_allocations SET applies_to_id = $2 WHERE id = $1", {sixty, b});
  check("moved to another order");
  exec("UPDATE transaction_allocations SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1",
       {sixty});
  check("allocation soft-deleted");
  exec("UPDATE transaction_allocations SET deleted_at = NULL, applies_to_id = $2 WHERE id = $1",
       {sixty, a});
  check("brought back on the first order");
  exec("UPDATE transactions SET status = 'posted' WHERE id = $1", {draft});
  check("draft posted");
  exec("UPDATE transactions SET status = 'reversed' WHERE id = $1", {receipt});
  check("receipt reversed");
  exec("UPDATE transactions SET status = 'posted' WHERE id = $1", {receipt});
  exec("UPDATE transactions SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1", {draft});
  check("reposted, the other deleted");
  const std::string moved = Uuid::new_v4().to_string();
  exec("UPDATE transactions SET id = $2 WHERE id = $1", {receipt, moved});
  ASSERT_EQ(tx_of(sixty), moved);
  check("transaction given another id");
  exec(
      "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
      "status, created_by, location_id, version) VALUES ($1, $2, 'in', '2026-02-01', "
      "'customer', $3, '500', 'draft', $4, $5, 5) ON CONFLICT (id) DO UPDATE SET status = "
      "excluded.status, version = excluded.version",
      {moved, tenant.to_string(), x, user.to_string(), branch_a});
  check("a pull's upsert made it a draft");
  exec("UPDATE transactions SET status = 'posted' WHERE id = $1", {moved});

  // Amounts that cannot be kept as ten-thousandths: more places, 10^11 and
  // more. The read then adds the order up from its allocations.
  money(x, "in", "200000000000", "payment", "posted", {{b, "1.23456"}});
  money(x, "in", "200000000000", "payment", "posted", {{a, "100000000000.5"}});
  check("odd amounts");
  EXPECT_EQ(kept().at(b).substr(x.size()), " ? 2");

  // Rows a pull writes out of order.
  const std::string late_tx = Uuid::new_v4().to_string();
  const std::string early = Uuid::new_v4().to_string();
  without_keys(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount) VALUES ($1, $2, $3, 'sales_order', $4, '3.3')",
      {early, tenant.to_string(), late_tx, b});
  check("an allocation before its transaction");
  without_keys(
      "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, amount, "
      "status, created_by, location_id) VALUES ($1, $2, 'in', '2026-02-01', 'customer', $3, '50', "
      "'posted', $4, $5)",
      {late_tx, tenant.to_string(), x, user.to_string(), branch_a});
  check("its transaction arrived");
  const std::string late_order = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount) VALUES ($1, $2, $3, 'sales_order', $4, '4.4')",
      {Uuid::new_v4().to_string(), tenant.to_string(), late_tx, late_order});
  check("an allocation before its order");
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ($1, $2, 'SO-LATE', $3, $4, 'confirmed', "
      "'2026-01-03', '10', $5)",
      {late_order, tenant.to_string(), y, branch_a, user.to_string()});
  check("its order arrived");
  ASSERT_EQ(kept().at(late_order), y + " 4.4 1");
  exec(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
      "applies_to_id, amount, version) VALUES ($1, $2, $3, 'sales_order', $4, '9.9', 3) ON "
      "CONFLICT (id) DO UPDATE SET amount = excluded.amount, version = excluded.version",
      {early, tenant.to_string(), late_tx, b});
  check("a pull's upsert of an allocation");
  without_keys("DELETE FROM transactions WHERE id = $1", {late_tx});
  check("a transaction deleted before its allocations");
  exec("DELETE FROM transaction_allocations WHERE transaction_id = $1", {late_tx});
  exec("DELETE FROM transaction_allocations WHERE id = $1", {allocation_to(b, "0.1")});
  check("allocations deleted");

  exec("UPDATE sales_orders SET customer_id = $2 WHERE id = $1", {a, y});
  check("order moved to another customer");
  exec("DELETE FROM sales_orders WHERE id = $1", {late_order});
  check("order deleted");

  // Lost and rebuilt at start-up, the same figures.
  const auto before = kept();
  exec("DELETE FROM local_sales_order_paid");
  exec("DROP TRIGGER local_sales_order_paid_allocation_insert");
  migrations::local::create_desktop_indexes(*pool_);
  EXPECT_EQ(kept(), before);
  check("rebuilt");
}

// An order paid with an amount the kept figures cannot add (10^11 and more)
// gets its credit from its allocations' amounts.
TEST_F(SalesOrderReads, CreditOfAnOrderPaidWithALargeAmount) {
  const std::string x = customer("Large Payer")["id"].get<std::string>();
  const std::string a = seeded_order(x, "100000000100", "2026-01-01", "2026-01-01T09:00:00Z");
  money(x, "in", "100000000001", "payment", "posted", {{a, "100000000000.5"}});
  EXPECT_EQ(zero_trimmed(credit({a}).at(a)), "0.5");
}

// The order search: a case-insensitive substring (letter case of ASCII only)
// of the order's number, its customer's name, code, phone or mobile, its
// quotation's number or a bill reference of one of its live lines, with "%"
// and "_" matching themselves. The same answers for texts long enough for the
// search index and for shorter ones, and after the rows change.
TEST_F(SalesOrderReads, SearchFindsOrdersByTheirTextsAndFollowsChanges) {
  const std::string p = product("P-1");
  const auto shop = [&](const std::string& code, const std::string& name, const std::string& phone,
                        const std::string& mobile) {
    const std::string id = Uuid::new_v4().to_string();
    exec(
        "INSERT INTO customers (id, tenant_id, code, name, phone, mobile) VALUES ($1, $2, $3, $4, "
        "NULLIF($5, ''), NULLIF($6, ''))",
        {id, tenant.to_string(), code, name, phone, mobile});
    return id;
  };
  const std::string celik = shop("CUS-0417",
                                 "\xC3\x87"
                                 "elik Steel",
                                 "0300-1112223", "");
  const std::string noor = shop("CUS-0999", "Noor Hardware", "", "0321-9998887");
  const auto order_of = [&](const std::string& who, const std::vector<std::string>& bills) {
    json items = json::array();
    for (const auto& bill : bills) items.push_back(line(p, "1", "10", "0", "0", bill));
    json req = request(items);
    req["customerId"] = who;
    return create(req)["id"].get<std::string>();
  };
  const std::string a = order_of(celik, {"INV-50%", "INV-7"});
  const std::string b = order_of(noor, {"INV-500"});
  const std::string c = order_of(customer_id, {"GATE-12"});
  const std::string quote = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, quote_date, valid_until, "
      "created_by) VALUES ($1, $2, 'QT-2026-0077', $3, '2026-01-01', '2026-02-01', $4)",
      {quote, tenant.to_string(), customer_id, user.to_string()});
  exec("UPDATE sales_orders SET quotation_id = $1 WHERE id = $2", {quote, c});
  const std::string number_b = get(b)["soNumber"].get<std::string>();

  const auto found = [&](const std::string& search) {
    const auto page =
        ok("trading_list_sales_orders_page", {{"filter", {{"search", search}, {"pageSize", 100}}}});
    std::set<std::string> ids;
    for (const auto& row : page["items"]) ids.insert(row["id"].get<std::string>());
    EXPECT_EQ(page["total"], ids.size()) << search;
    std::set<std::string> options;
    for (const auto& o :
         ok("trading_list_sales_order_options", {{"filter", {{"search", search}}}})) {
      options.insert(o["id"].get<std::string>());
    }
    EXPECT_EQ(options, ids) << "the options search the same way: " << search;
    return ids;
  };
  using Ids = std::set<std::string>;
  struct Case {
    std::string search;
    Ids expected;
  };
  std::string lower_number = number_b;
  for (auto& ch : lower_number)
    ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  const std::vector<Case> cases = {
      {lower_number, {b}},
      {"  inv-50  ", {a, b}},
      {"inv-50%", {a}},
      {"50_", {}},
      {"v-7", {a}},
      {"-7", {a}},  // shorter than the index's three characters
      {"noor hard", {b}},
      {"cus-04", {a}},
      {"0300-111", {a}},
      {"9998887", {b}},
      {"qt-2026-0077", {c}},
      {"ELIK STEEL", {a}},
      // Letter case counts beyond ASCII, as it always did.
      {"\xC3\x87"
       "ELIK",
       {a}},
      {"\xC3\xA7"
       "elik",
       {}},
      {"nothing like it", {}},
  };
  for (const auto& c2 : cases) EXPECT_EQ(found(c2.search), c2.expected) << c2.search;

  // A changed bill reference is found by its new text only; a removed line, a
  // deleted customer and a deleted order are not found at all.
  exec("UPDATE sales_order_items SET bill_reference = 'RCPT-881' WHERE so_id = $1", {c});
  EXPECT_EQ(found("gate-12"), Ids{});
  EXPECT_EQ(found("rcpt-88"), Ids{c});
  exec(
      "UPDATE sales_order_items SET deleted_at = '2026-03-01T00:00:00Z' WHERE so_id = $1 AND "
      "bill_reference = 'INV-7'",
      {a});
  EXPECT_EQ(found("inv-7"), Ids{});
  exec("UPDATE customers SET name = 'Noor Paints' WHERE id = $1", {noor});
  EXPECT_EQ(found("noor hard"), Ids{});
  EXPECT_EQ(found("noor paint"), Ids{b});
  exec("UPDATE customers SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1", {noor});
  EXPECT_EQ(found("noor"), Ids{});
  EXPECT_EQ(found("inv-500"), Ids{b}) << "its own texts still match";
  exec("DELETE FROM sales_order_items WHERE so_id = $1", {b});
  exec("UPDATE sales_orders SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1", {b});
  EXPECT_EQ(found("inv-500"), Ids{});
  EXPECT_EQ(found(lower_number), Ids{});
}

// A page deep into a search (a thousand matches and more before it) holds
// the matches after the pages before it in the list's order (latest change
// first, then id), with the same total, as the first pages do; past the last
// match a page is empty and still gives the total.
TEST_F(SalesOrderReads, ADeepPageOfASearchFollowsThePagesBeforeIt) {
  const std::string deep = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, 'CUS-DEEP', 'Deep "
      "Traders')",
      {deep, tenant.to_string()});
  // Three orders a minute: the id decides between orders of one change time.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 1149) INSERT INTO "
      "sales_orders (id, tenant_id, so_number, customer_id, location_id, status, order_date, "
      "total_amount, created_by, created_at, updated_at) SELECT printf('0190f5a2-0000-4000-8000-"
      "%012d', (i * 7919) % 1150), $1, 'SO-DEEP-' || i, $2, $3, 'confirmed', '2026-01-01', '10', "
      "$4, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || (i / 3) || ' minutes'), "
      "strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || (i / 3) || ' minutes') FROM n",
      {tenant.to_string(), deep, branch_a, user.to_string()});
  seeded_order(deep, "10", "2026-01-01", "2026-01-05T00:00:00Z", "confirmed", true);
  seeded_order(customer_id, "10", "2026-01-01", "2026-01-05T00:00:00Z");
  std::vector<std::string> expected;
  for (const auto& row : pool_->fetch_all("SELECT id FROM sales_orders WHERE customer_id = $1 AND "
                                          "deleted_at IS NULL ORDER BY updated_at DESC, id DESC",
                                          {persistence::db::Value::text(deep)}))
    expected.push_back(row.text("id"));
  ASSERT_EQ(expected.size(), 1'150U);
  for (const int page : {1, 10, 11, 12, 13}) {
    const auto answer =
        ok("trading_list_sales_orders_page",
           {{"filter", {{"search", "deep trad"}, {"page", page}, {"pageSize", 100}}}});
    EXPECT_EQ(answer["total"], 1'150) << page;
    std::vector<std::string> ids;
    for (const auto& row : answer["items"]) ids.push_back(row["id"].get<std::string>());
    const std::size_t from = std::min<std::size_t>(expected.size(), (page - 1) * 100);
    const std::size_t to = std::min<std::size_t>(expected.size(), from + 100);
    EXPECT_EQ(ids, std::vector<std::string>(expected.begin() + from, expected.begin() + to))
        << "page " << page;
  }
}

// A search lists the orders of every customer whose texts match beside the
// orders matched by their own number, a live line's bill reference or their
// quotation, merged in the list's order (latest change first, then id, with
// ties between the two kinds): every page, deep ones included, holds the rows
// the options list (which compares each order on its own) gives at its place,
// with its total, under each filter, and after customers are renamed or
// deleted and orders deleted.
TEST_F(SalesOrderReads, EveryPageOfASearchHoldsItsMatchesInTheListsOrder) {
  ASSERT_TRUE(persistence::trading::order_search_index_ready(*pool_));
  const auto shop = [&](const std::string& code, const std::string& name) {
    const std::string id = Uuid::new_v4().to_string();
    exec("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, $3, $4)",
         {id, tenant.to_string(), code, name});
    return id;
  };
  const std::string by_name = shop("CUS-0101", "Harbour Traders");
  const std::string by_code = shop("CUS-HARBOUR", "Noor Paints");
  const std::string other = shop("CUS-0303", "Gulf Steel");
  const std::string quote = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO quotations (id, tenant_id, quote_number, customer_id, quote_date, valid_until, "
      "created_by) VALUES ($1, $2, 'QT-HARBOUR-1', $3, '2026-01-01', '2026-02-01', $4)",
      {quote, tenant.to_string(), other, user.to_string()});
  // 240 orders, four to a minute (the id decides between them): a quarter
  // each of the two matching customers, half of the other one, of which
  // every third has a matching number, every fifth a matching bill on a live
  // line (and every seventh one on a deleted line only), one a matching
  // quotation; two statuses and two branches in turn.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 239) INSERT INTO "
      "sales_orders (id, tenant_id, so_number, customer_id, location_id, status, order_date, "
      "total_amount, created_by, created_at, updated_at, quotation_id) SELECT printf('0190f5a2-"
      "0000-4000-8000-%012d', (i * 7919) % 240), $1, CASE WHEN i % 4 >= 2 AND i % 3 = 0 THEN "
      "'SO-HARBOUR-' ELSE 'SO-PLAIN-' END || i, CASE i % 4 WHEN 0 THEN $2 WHEN 1 THEN $3 ELSE $4 "
      "END, CASE WHEN i % 2 = 0 THEN $5 ELSE $6 END, CASE WHEN i % 3 = 1 THEN 'draft' ELSE "
      "'confirmed' END, '2026-01-01', '10', $7, strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' "
      "|| (i / 4) || ' minutes'), strftime('%Y-%m-%dT%H:%M:%SZ', '2026-01-01', '+' || (i / 4) || "
      "' minutes'), CASE WHEN i = 118 THEN $8 END FROM n",
      {tenant.to_string(), by_name, by_code, other, branch_a, branch_b, user.to_string(), quote});
  const std::string p = product("P-HARBOUR");
  exec(
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_reference, "
      "stock_quantity, unit_price, line_total, deleted_at) SELECT lower(hex(randomblob(16))), "
      "tenant_id, id, $2, CASE WHEN CAST(replace(replace(so_number, 'SO-HARBOUR-', ''), "
      "'SO-PLAIN-', '') AS INTEGER) % 5 = 0 THEN 'Harbour-' ELSE 'Plain-' END || so_number, '1', "
      "'10', '10', NULL FROM sales_orders WHERE "
      "tenant_id = $1 AND customer_id = $3",
      {tenant.to_string(), p, other});
  exec(
      "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_reference, "
      "stock_quantity, unit_price, line_total, deleted_at) SELECT lower(hex(randomblob(16))), "
      "tenant_id, id, $2, 'HARBOUR-GONE', '1', '10', '10', '2026-02-01T00:00:00Z' FROM "
      "sales_orders WHERE tenant_id = $1 AND customer_id = $3 AND CAST(replace(replace(so_number, "
      "'SO-HARBOUR-', ''), 'SO-PLAIN-', '') AS INTEGER) % 7 = 0",
      {tenant.to_string(), p, other});

  struct Filter {
    const char* name;
    json page;     // besides the search and the paging
    json options;  // the same filter as the options list takes it
  };
  const std::vector<Filter> filters = {
      {"none", json::object(), json::object()},
      {"confirmed", {{"status", "confirmed"}}, {{"statuses", {"confirmed"}}}},
      {"branch B", {{"locationId", branch_b}}, {{"locationId", branch_b}}},
      {"the other customer", {{"customerId", other}}, {{"customerId", other}}},
  };
  // Every page of 7 (page ends fall inside the minutes), walked to one past
  // the last, against the options list; the total of the unfiltered list.
  const auto walk = [&](const std::string& step) {
    std::uint64_t all = 0;
    for (const auto& f : filters) {
      SCOPED_TRACE(step + ", filter " + f.name);
      json options = f.options;
      options["search"] = "harbour";
      options["limit"] = 2000;
      std::vector<std::string> expected;
      for (const auto& o : ok("trading_list_sales_order_options", {{"filter", options}}))
        expected.push_back(o["id"].get<std::string>());
      std::vector<std::string> listed;
      const std::uint32_t pages = static_cast<std::uint32_t>(expected.size() / 7 + 2);
      for (std::uint32_t page = 1; page <= pages; ++page) {
        json filter = f.page;
        filter["search"] = "  HARBOUR ";
        filter["page"] = page;
        filter["pageSize"] = 7;
        const auto answer = ok("trading_list_sales_orders_page", {{"filter", filter}});
        EXPECT_EQ(answer["total"], expected.size()) << "page " << page;
        EXPECT_LE(answer["items"].size(), 7U);
        for (const auto& row : answer["items"]) listed.push_back(row["id"].get<std::string>());
      }
      EXPECT_EQ(listed, expected);
      if (std::string(f.name) == "none") all = expected.size();
    }
    return all;
  };
  // Matching: the 60 orders of each matching customer; of the other one's
  // 120, the 40 numbers, the bills of every fifth not already counted by
  // its number, and the quotation's order (by nothing else).
  std::uint64_t bills = 0;
  for (int i = 0; i < 240; ++i) {
    if (i % 4 >= 2 && i % 3 != 0 && i % 5 == 0) ++bills;
  }
  EXPECT_EQ(walk("as seeded"), 60U + 60U + 40U + bills + 1U);

  // Renamed: the code no longer matches, the other customer's name does.
  exec("UPDATE customers SET code = 'CUS-0202' WHERE id = $1", {by_code});
  exec("UPDATE customers SET name = 'Gulf Harbour Steel' WHERE id = $1", {other});
  EXPECT_EQ(walk("renamed"), 60U + 120U);
  // A deleted customer's orders match only by their own texts (none here);
  // a deleted order is not listed at all.
  exec("UPDATE customers SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1", {by_name});
  exec(
      "UPDATE sales_orders SET deleted_at = '2026-03-01T00:00:00Z' WHERE tenant_id = $1 AND "
      "so_number IN ('SO-HARBOUR-3', 'SO-PLAIN-2')",
      {tenant.to_string()});
  EXPECT_EQ(walk("deleted"), 118U);
  // The other customer renamed back: its orders' own texts still match.
  exec("UPDATE customers SET name = 'Gulf Steel' WHERE id = $1", {other});
  EXPECT_EQ(walk("renamed back"), 40U - 1U + bills + 1U);
}

}  // namespace
}  // namespace ferrovane::testing
