// The finance reports over the party ledger, the cash book and the close,
// through reporting_run_report on a real SQLCipher file: aging at the bucket
// edges, the forecast's windows, the cash book's opening and running
// balance, the transaction register's reference cells, the customer
// statement's paid amounts and the closing metrics; and the same fixture
// giving the same cells and figures on PostgreSQL.
#include <gtest/gtest.h>

#include "application/reporting/executor.hpp"
#include "migrations/shared/report_steps.hpp"
#include "persistence/db/pool.hpp"
#include "reporting_fixture.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;

constexpr std::string_view kLgTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
constexpr std::string_view kLgUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";

std::string lg_id(int n) {
  const std::string digits = std::to_string(n);
  return "0190f5a2-6c1e-7a3b-9c4d-5e6f70b2" + std::string(4 - digits.size(), '0') + digits;
}
const std::string kLgBranchA = lg_id(1);
const std::string kLgBranchB = lg_id(2);
const std::string kLgAmin = lg_id(11);
const std::string kLgBano = lg_id(12);
const std::string kLgChand = lg_id(13);
const std::string kLgDar = lg_id(21);

// As of 30 April 2024. Amin owes an order at every aging edge and pays
// nothing; Bano's payment of 150 clears her February order and half of her
// April one; Chand has paid more than he owes; the supplier Dar has three
// purchase orders and a payment. Literal statements for both back ends.
std::vector<std::string> ledger_fixture_rows(bool with_tenant) {
  const std::string t(kLgTenant);
  const std::string u(kLgUser);
  std::vector<std::string> out;
  if (with_tenant) {
    out.push_back(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, status, status_changed_at) VALUES ('" +
        t + "', '" + t +
        "', 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')");
    out.push_back(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('" + u +
        "', '" + t + "', 'o@x.pk', 'x', 'Olive Owner', 'active')");
  }
  out.push_back("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + kLgBranchA +
                "', '" + t + "', 'Branch A', 'A'), ('" + kLgBranchB + "', '" + t +
                "', 'Branch B', 'B')");
  out.push_back("INSERT INTO customers (id, tenant_id, code, name, city, phone) VALUES ('" +
                kLgAmin + "', '" + t + "', 'C-1', 'Amin', 'Lahore', '111'), ('" + kLgBano + "', '" +
                t + "', 'C-2', 'Bano', NULL, NULL), ('" + kLgChand + "', '" + t +
                "', 'C-3', 'Chand', 'Multan', '333')");
  out.push_back("INSERT INTO suppliers (id, tenant_id, code, name, city) VALUES ('" + kLgDar +
                "', '" + t + "', 'S-1', 'Dar', 'Sialkot')");
  out.push_back("INSERT INTO products (id, tenant_id, sku, name) VALUES ('" + lg_id(31) + "', '" +
                t + "', 'P-1', 'Widget')");
  struct Order {
    int n;
    const std::string& customer;
    const char* status;
    const char* day;
    const char* delivery;
    const char* total;
    const std::string& branch;
  };
  const std::vector<Order> orders{
      {101, kLgAmin, "confirmed", "2024-03-31", "NULL", "10.0000", kLgBranchA},
      {102, kLgAmin, "confirmed", "2024-03-30", "NULL", "20.0000", kLgBranchA},
      {103, kLgAmin, "confirmed", "2024-03-01", "NULL", "40.0000", kLgBranchA},
      {104, kLgAmin, "completed", "2024-02-29", "NULL", "80.0000", kLgBranchA},
      {105, kLgAmin, "confirmed", "2024-01-31", "NULL", "160.0000", kLgBranchA},
      {106, kLgAmin, "confirmed", "2024-01-30", "NULL", "320.0000", kLgBranchA},
      {107, kLgAmin, "confirmed", "2024-04-15", "'2024-05-31'", "7.0000", kLgBranchA},
      {108, kLgAmin, "confirmed", "2024-04-16", "'2024-08-28'", "9.0000", kLgBranchA},
      {111, kLgBano, "confirmed", "2024-02-20", "NULL", "100.0000", kLgBranchB},
      {112, kLgBano, "confirmed", "2024-04-20", "'2024-05-30'", "100.0000", kLgBranchB},
      {113, kLgBano, "draft", "2024-04-22", "NULL", "500.0000", kLgBranchB},
      {114, kLgBano, "cancelled", "2024-04-23", "NULL", "60.0000", kLgBranchB},
      {121, kLgChand, "confirmed", "2024-04-01", "NULL", "100.0000", kLgBranchA},
      {122, kLgChand, "confirmed", "2024-05-02", "NULL", "900.0000", kLgBranchA},
  };
  for (const auto& o : orders)
    out.push_back(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, delivery_date, total_amount, created_by) VALUES ('" +
        lg_id(o.n) + "', '" + t + "', 'SO-" + std::to_string(o.n) + "', '" + o.customer + "', '" +
        o.branch + "', '" + o.status + "', '" + o.day + "', " + o.delivery + ", '" + o.total +
        "', '" + u + "')");
  out.push_back(
      "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
      "order_date, expected_date, total_amount, created_by) VALUES ('" +
      lg_id(201) + "', '" + t + "', 'PO-1', '" + kLgDar + "', '" + kLgBranchA +
      "', 'confirmed', '2024-03-01', NULL, '300.0000', '" + u + "'), ('" + lg_id(202) + "', '" + t +
      "', 'PO-2', '" + kLgDar + "', '" + kLgBranchA +
      "', 'received', '2024-04-10', '2024-06-29', '200.0000', '" + u + "'), ('" + lg_id(203) +
      "', '" + t + "', 'PO-3', '" + kLgDar + "', '" + kLgBranchA +
      "', 'confirmed', '2024-04-12', '2024-07-29', '50.0000', '" + u + "'), ('" + lg_id(204) +
      "', '" + t + "', 'PO-4', '" + kLgDar + "', '" + kLgBranchA +
      "', 'draft', '2024-04-13', NULL, '70.0000', '" + u + "')");
  out.push_back("INSERT INTO expense_categories (id, tenant_id, code, name) VALUES ('" + lg_id(41) +
                "', '" + t + "', 'UTIL', 'Utilities')");
  out.push_back(
      "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
      "payee_name, subtotal_amount, tax_amount, total_amount, status, created_by) VALUES ('" +
      lg_id(42) + "', '" + t + "', 'E-1', '2024-04-10', '" + lg_id(41) +
      "', 'Wapda', '30.0000', '0', '30.0000', 'paid', '" + u + "')");
  struct Tx {
    int n;
    const char* party_type;  // SQL
    std::string party;       // SQL
    const char* type;
    const char* at;
    const char* amount;
    const char* status;
    const char* method;
    const char* reference_type;  // SQL
    std::string reference_id;    // SQL
    std::string notes;           // SQL
    const std::string& branch;
  };
  const auto q = [](const std::string& s) { return "'" + s + "'"; };
  const std::vector<Tx> txs{
      {301, "'customer'", q(kLgBano), "in", "2024-04-25T10:00:00Z", "150.0000", "posted", "cash",
       "'sales_order'", q(lg_id(112)), "NULL", kLgBranchB},
      {302, "'customer'", q(kLgBano), "in", "2024-04-26T10:00:00Z", "999.0000", "draft", "cash",
       "NULL", "NULL", "'   '", kLgBranchB},
      {303, "'customer'", q(kLgBano), "in", "2024-05-01T00:00:00Z", "80.0000", "posted", "cash",
       "NULL", "NULL", "NULL", kLgBranchB},
      {304, "'customer'", q(kLgChand), "in", "2024-03-15T10:00:00Z", "200.0000", "posted", "bank",
       "NULL", "NULL", "NULL", kLgBranchA},
      {305, "'supplier'", q(kLgDar), "out", "2024-03-20T10:00:00Z", "100.0000", "posted", "cash",
       "NULL", "NULL", "NULL", kLgBranchA},
      {306, "NULL", "NULL", "out", "2024-04-10T10:00:00Z", "30.0000", "posted", "cash", "'expense'",
       q(lg_id(42)), "'auto_from_expense:" + lg_id(42) + "'", kLgBranchA},
      {307, "'customer'", q(kLgChand), "out", "2024-04-02T10:00:00Z", "10.0000", "posted", "cash",
       "'opening_balance'", "NULL", "NULL", kLgBranchA},
      {308, "'other'", "NULL", "in", "2024-03-31T23:00:00Z", "25.0000", "posted", "cash", "NULL",
       "NULL", "NULL", kLgBranchA},
      {309, "'customer'", q(kLgChand), "in", "2024-04-03T10:00:00Z", "100.0000", "reversed", "cash",
       "NULL", "NULL", "NULL", kLgBranchA},
  };
  for (const auto& x : txs)
    out.push_back(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "party_id, amount, method, reference_type, reference_id, notes, status, location_id, "
        "created_by) VALUES ('" +
        lg_id(x.n) + "', '" + t + "', 'TX-" + std::to_string(x.n) + "', '" + x.type + "', '" +
        x.at + "', " + x.party_type + ", " + x.party + ", '" + x.amount + "', '" + x.method +
        "', " + x.reference_type + ", " + x.reference_id + ", " + x.notes + ", '" + x.status +
        "', '" + x.branch + "', '" + u + "')");
  const auto allocation = [&](int n, int tx, int order, const char* amount) {
    out.push_back(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + lg_id(tx) + "', 'sales_order', '" + lg_id(order) + "', '" +
        amount + "')");
  };
  allocation(401, 301, 111, "100.0000");
  allocation(402, 301, 112, "50.0000");
  allocation(403, 304, 121, "60.0000");
  allocation(404, 309, 121, "100.0000");  // of a reversed payment: not counted
  // Stock takes: one created late on 30 April with a discrepancy (counted),
  // one at midnight of 1 May (not).
  for (const auto& [n, at] :
       {std::pair{501, "2024-04-30T22:00:00Z"}, std::pair{502, "2024-05-01T00:00:00Z"}}) {
    out.push_back(
        "INSERT INTO stock_takes (id, tenant_id, location_id, initiated_by, created_at) "
        "VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + kLgBranchA + "', '" + u + "', '" + at + "')");
    out.push_back(
        "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, "
        "system_quantity, counted_quantity, discrepancy) VALUES ('" +
        lg_id(n + 10) + "', '" + t + "', '" + lg_id(n) + "', '" + lg_id(31) +
        "', '5.0000', '4.0000', '-1.0000')");
  }
  return out;
}

class LedgerReports : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    grant({"report:read", "report:export", "product:cost_read"});
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSeedReports));
    pool_->run_script(
        migrations::shared::seed_report_definitions_sqlite(migrations::shared::kSimpleShopReports));
    for (const auto& sql : ledger_fixture_rows(false)) exec(sql);
  }
  json run(const std::string& code, json parameters) {
    const std::string id = pool_
                               ->fetch_one("SELECT id FROM report_definitions WHERE code = $1",
                                           {persistence::db::Value::text(code)})
                               .text("id");
    return ok("reporting_run_report",
              {{"input", {{"reportId", id}, {"parameters", std::move(parameters)}}}});
  }
  static json tiles(const json& result) {
    json out = json::object();
    for (const auto& t : result["summary"]) out[t["id"].get<std::string>()] = t["value"];
    return out;
  }
};

const json kApril = {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}};

TEST_F(LedgerReports, ReceivablesAgeAtTheBucketEdges) {
  const json r = run("receivables_aging", {{"as_of_date", "2024-04-30"}});
  ASSERT_EQ(r["rows"].size(), 2u) << r.dump(1);  // Chand is in credit
  EXPECT_EQ(r["rows"][0], (json{{"customer_name", "Amin"},
                                {"city", "Lahore"},
                                {"current", "26.0000"},
                                {"days_31_60", "60.0000"},
                                {"days_61_90", "240.0000"},
                                {"days_90_plus", "320.0000"},
                                {"outstanding_balance", "646.0000"},
                                {"customer_id", kLgAmin},
                                {"phone", "111"},
                                {"last_payment_date", nullptr},
                                {"last_payment_amount", nullptr}}));
  // Bano's payment cleared her older order first: only April's half is open.
  EXPECT_EQ(r["rows"][1], (json{{"customer_name", "Bano"},
                                {"city", nullptr},
                                {"current", "50.0000"},
                                {"days_31_60", "0.0000"},
                                {"days_61_90", "0.0000"},
                                {"days_90_plus", "0.0000"},
                                {"outstanding_balance", "50.0000"},
                                {"customer_id", kLgBano},
                                {"phone", nullptr},
                                {"last_payment_date", "2024-04-25"},
                                {"last_payment_amount", "150.0000"}}));
  EXPECT_EQ(
      tiles(r),
      (json{{"outstanding", "696.0000"}, {"overdue", "620.0000"}, {"overdue_percent", "89.0804"}}));

  const json at_a =
      run("receivables_aging", {{"as_of_date", "2024-04-30"}, {"location_id", kLgBranchA}});
  ASSERT_EQ(at_a["rows"].size(), 1u);
  EXPECT_EQ(at_a["rows"][0]["customer_name"], "Amin");

  const json none = run("receivables_aging", {{"as_of_date", "2023-12-31"}});
  EXPECT_EQ(none["rows"], json::array());
  EXPECT_EQ(
      tiles(none),
      (json{{"outstanding", "0.0000"}, {"overdue", "0.0000"}, {"overdue_percent", "0.0000"}}));

  const json payables = run("payables_aging", {{"as_of_date", "2024-04-30"}});
  EXPECT_EQ(payables["columns"].size(), 7u);
  ASSERT_EQ(payables["rows"].size(), 1u);
  EXPECT_EQ(payables["rows"][0], (json{{"supplier_name", "Dar"},
                                       {"city", "Sialkot"},
                                       {"current", "250.0000"},
                                       {"days_31_60", "200.0000"},
                                       {"days_61_90", "0.0000"},
                                       {"days_90_plus", "0.0000"},
                                       {"outstanding_balance", "450.0000"}}));
  EXPECT_EQ(tiles(payables)["overdue_percent"], "44.4444");
}

TEST_F(LedgerReports, AgingListsEqualTotalsByCustomerIdUpToItsCap) {
  // 10,001 further customers owe 5 each, their ids counting down as their
  // names count up; one of them pays 1 of it back, one owes 2 more.
  const std::string t(kLgTenant);
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10001) INSERT "
      "INTO customers (id, tenant_id, code, name) SELECT printf('0190f5a2-6c1e-7a3b-9c4d-%012d', "
      "20000 - i), $1, 'K-' || i, printf('Kin %05d', i) FROM n",
      {t});
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) SELECT printf('0190f5a2-6c1e-7a3b-9c4e-%012d', "
      "rowid), tenant_id, 'SK-' || code, id, $2, 'confirmed', '2024-04-10', '5.0000', $3 FROM "
      "customers WHERE tenant_id = $1 AND code LIKE 'K-%'",
      {t, kLgBranchA, std::string(kLgUser)});
  const auto kin = [](int i) {
    const std::string digits = std::to_string(20000 - i);
    return "0190f5a2-6c1e-7a3b-9c4d-" + std::string(12 - digits.size(), '0') + digits;
  };
  exec(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
      "party_id, amount, method, status, location_id, created_by) VALUES ($1, $2, 'TX-K1', 'in', "
      "'2024-04-12T10:00:00Z', 'customer', $3, '1.0000', 'cash', 'posted', $4, $5)",
      {lg_id(601), t, kin(7), kLgBranchA, std::string(kLgUser)});
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ($1, $2, 'SK-X', $3, $4, 'confirmed', "
      "'2024-02-10', '2.0000', $5)",
      {lg_id(602), t, kin(9000), kLgBranchA, std::string(kLgUser)});
  const json r = run("receivables_aging", {{"as_of_date", "2024-04-30"}});
  ASSERT_EQ(r["rows"].size(), 10'000u);
  EXPECT_EQ(r["capped"], true);
  const auto at = [&](std::size_t i, const char* column) { return r["rows"][i][column]; };
  EXPECT_EQ(at(0, "customer_name"), "Amin");
  EXPECT_EQ(at(1, "customer_name"), "Bano");
  EXPECT_EQ(at(2, "customer_name"), "Kin 09000");
  EXPECT_EQ(at(2, "outstanding_balance"), "7.0000");
  EXPECT_EQ(at(2, "days_61_90"), "2.0000");
  // Then the totals of 5 by customer id (the last name first); the cap
  // leaves out the last three of them and the customer who paid 1 back.
  EXPECT_EQ(at(3, "customer_name"), "Kin 10001");
  EXPECT_EQ(at(3, "customer_id"), kin(10001));
  for (std::size_t i = 3; i + 1 < 10'000; ++i)
    ASSERT_LT(at(i, "customer_id").get<std::string>(), at(i + 1, "customer_id").get<std::string>())
        << i;
  EXPECT_EQ(at(9999, "outstanding_balance"), "5.0000");
  EXPECT_EQ(at(9999, "customer_name"), "Kin 00003");
  EXPECT_EQ(tiles(r)["outstanding"], "50688.0000");
}

TEST_F(LedgerReports, TheForecastFilesOpenItemsByDueDate) {
  const json r = run("cash_flow_forecast", kApril);
  EXPECT_EQ(r["rows"], json::parse(R"([
    {"period": "next_30_days", "expected_inflow": "680.0000", "expected_outflow": "200.0000",
     "net_projection": "480.0000"},
    {"period": "days_31_60", "expected_inflow": "7.0000", "expected_outflow": "200.0000",
     "net_projection": "-193.0000"},
    {"period": "days_61_90", "expected_inflow": "0.0000", "expected_outflow": "50.0000",
     "net_projection": "-50.0000"}
  ])"))
      << r.dump(1);
  EXPECT_EQ(r["summary"][1],
            (json{{"id", "days_31_60"}, {"label", "Days 31\u201360"}, {"value", "-193.0000"}}));
  const json empty =
      run("cash_flow_forecast", {{"date_from", "2023-12-01"}, {"date_to", "2023-12-31"}});
  EXPECT_EQ(empty["rows"], json::array());
  for (const auto& t : empty["summary"]) EXPECT_EQ(t["value"], "0.0000");
}

TEST_F(LedgerReports, TheCashBookRunsFromTheBalanceBeforeTheRange) {
  const json r = run("cash_book", kApril);
  EXPECT_EQ(r["rows"], json::parse(R"([
    {"date": "2024-04-10", "tx_number": "TX-306", "party_name": "Wapda",
     "notes": "auto_from_expense:)" +
                                   lg_id(42) + R"(", "received": "0.0000",
     "paid": "30.0000", "balance": "-105.0000"},
    {"date": "2024-04-25", "tx_number": "TX-301", "party_name": "Bano", "notes": null,
     "received": "150.0000", "paid": "0.0000", "balance": "45.0000"}
  ])"))
      << r.dump(1);
  EXPECT_EQ(tiles(r), (json{{"opening_balance", "-75.0000"},
                            {"total_received", "150.0000"},
                            {"total_paid", "30.0000"},
                            {"closing_balance", "45.0000"}}));
  const json bank = run(
      "cash_book", {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}, {"method", "bank"}});
  EXPECT_EQ(bank["rows"], json::array());
  EXPECT_EQ(tiles(bank)["opening_balance"], "200.0000");
  EXPECT_EQ(tiles(bank)["closing_balance"], "200.0000");
  EXPECT_EQ(failed("reporting_run_report",
                   {{"input",
                     {{"reportId", pool_
                                       ->fetch_one("SELECT id FROM report_definitions WHERE code = "
                                                   "'cash_book'")
                                       .text("id")},
                      {"parameters", {{"method", "credit"}}}}}}),
            error("VALIDATION", "validation error: cash_book method must be cash, bank, or card"));
}

TEST_F(LedgerReports, TheTransactionRegisterAndItsReferences) {
  const json r = run("transaction_register", kApril);
  ASSERT_EQ(r["rows"].size(), 5u) << r.dump(1);
  json brief = json::array();
  for (const auto& row : r["rows"])
    brief.push_back({row["date"], row["tx_number"], row["amount"], row["status"], row["notes"]});
  EXPECT_EQ(brief, json::parse(R"([
    ["2024-04-02", "TX-307", "10.0000", "posted", "\u2014"],
    ["2024-04-03", "TX-309", "100.0000", "reversed", "\u2014"],
    ["2024-04-10", "TX-306", "30.0000", "posted", "auto_from_expense:E-1"],
    ["2024-04-25", "TX-301", "150.0000", "posted", "Sales order SO-112"],
    ["2024-04-26", "TX-302", "999.0000", "draft", "\u2014"]
  ])"));
  // The draft, the reversed payment and the opening balance are listed but
  // add nothing.
  EXPECT_EQ(tiles(r), (json{{"received", "150.0000"}, {"paid", "30.0000"}, {"transactions", "5"}}));
  const json in =
      run("transaction_register",
          {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}, {"type", "payment_received"}});
  EXPECT_EQ(in["rows"].size(), 3u);
  const json out_cash = run("transaction_register", {{"date_from", "2024-04-01"},
                                                     {"date_to", "2024-04-30"},
                                                     {"type", "out"},
                                                     {"method", "cash"}});
  EXPECT_EQ(out_cash["rows"].size(), 2u);
  EXPECT_EQ(tiles(out_cash)["received"], "0.0000");
}

TEST_F(LedgerReports, TheCustomerStatementReport) {
  const json r = run("customer_statement", kApril);
  json brief = json::array();
  for (const auto& row : r["rows"])
    brief.push_back({row["customer_name"], row["reference"], row["amount"], row["paid_amount"],
                     row["balance"], row["status"]});
  EXPECT_EQ(brief, json::parse(R"([
    ["Amin", "SO-107", "7.0000", "0.0000", "7.0000", "confirmed"],
    ["Amin", "SO-108", "9.0000", "0.0000", "9.0000", "confirmed"],
    ["Bano", "SO-112", "100.0000", "50.0000", "50.0000", "confirmed"],
    ["Bano", "SO-113", "500.0000", "0.0000", "500.0000", "draft"],
    ["Bano", "SO-114", "60.0000", "0.0000", "60.0000", "cancelled"],
    ["Chand", "SO-121", "100.0000", "60.0000", "40.0000", "confirmed"]
  ])"))
      << r.dump(1);
  EXPECT_EQ(r["summary"], json::array());
  const json chand =
      run("customer_statement",
          {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}, {"customer_id", kLgChand}});
  ASSERT_EQ(chand["rows"].size(), 1u);
}

TEST_F(LedgerReports, TheClosingSummaryOfAMonth) {
  const json r = run("closing_summary", kApril);
  ASSERT_EQ(r["rows"].size(), 28u);
  ASSERT_EQ(r["summary"].size(), 28u);
  EXPECT_EQ(r["summary"][0]["label"], "net_profit");
  const json t = tiles(r);
  const json expected = {
      {"opening_cash", "-75.0000"},     {"collected_cash", "150.0000"},
      {"paid_cash", "30.0000"},         {"cash_in_hand", "120.0000"},
      {"closing_cash", "45.0000"},      {"cash_in", "150.0000"},
      {"cash_out", "30.0000"},          {"net_cash_position", "120.0000"},
      {"collected_bank", "0.0000"},     {"paid_other", "0.0000"},
      {"transactions", "2.0000"},       {"customer_receipts", "150.0000"},
      {"orders_closed", "4.0000"},      {"unpaid_sales", "106.0000"},
      {"purchases", "250.0000"},        {"stock_variances", "1.0000"},
      {"active_salespeople", "0.0000"}, {"expenses", "30.0000"},
  };
  for (const auto& [key, value] : expected.items()) EXPECT_EQ(t[key], value) << key;
  EXPECT_EQ(r["rows"][4], (json{{"metric", "unpaid_sales"}, {"value", "106.0000"}}));

  const json quiet =
      run("closing_summary", {{"date_from", "2023-01-01"}, {"date_to", "2023-01-31"}});
  for (const auto& tile : quiet["summary"]) EXPECT_EQ(tile["value"], "0.0000") << tile.dump();
}

json rows_of(const application::reporting::shaping::ReportContent& c) {
  json rows = json::array();
  for (const auto& r : c.rows) rows.push_back(r);
  return rows;
}

TEST(LedgerReportBackends, TheSameCellsAndFiguresOnBothBackEnds) {
  FV_REQUIRE_PG();
  TempDir dir;
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  PgTestDatabase database(PgSchema::Migrated);
  auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
  for (const auto& sql : ledger_fixture_rows(true)) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  namespace rex = application::reporting::executor;
  const auto tenant = domain::shared::Uuid::parse(kLgTenant).value();
  const auto params = [](json p) {
    return application::reporting::params::parse_params(
        p, domain::shared::BusinessDate::parse("2024-06-15").value());
  };
  const auto value = [](const application::reporting::shaping::ReportContent& c) {
    json rows = json::array();
    for (const auto& r : c.rows) rows.push_back(r);
    return json{{"columns", c.columns},
                {"rows", rows},
                {"summary", c.summary.value_or(std::vector<json>{})}};
  };
  for (const std::string code :
       {"closing_summary", "transaction_register", "customer_statement", "receivables_aging",
        "payables_aging", "cash_flow_forecast", "cash_book"}) {
    const json on_sqlite = value(rex::execute(*sqlite, tenant, code, params(kApril)));
    const json on_pg = value(rex::execute(*pg, tenant, code, params(kApril)));
    EXPECT_EQ(on_sqlite, on_pg) << code;
    EXPECT_FALSE(on_sqlite["rows"].empty()) << code;
  }
}

// Bano's completed returns in April: a credit note of 40 of which 15 is
// paid back in cash, and one of 30 of which 10 is applied to her order
// SO-112. The customer statement lists each note against her balance with
// its settled part, as her party statement counts them, and the close's
// unpaid sales leave out what the notes still owe her; alike on both back
// ends.
TEST(LedgerReportBackends, CreditNotesCountAgainstTheCustomersBalance) {
  FV_REQUIRE_PG();
  TempDir dir;
  persistence::db::SqliteOptions o;
  o.path = dir / "local.db";
  o.key_hex = std::string(64, 'c');
  auto sqlite = open_migrated_sqlite(o, Schema::Desktop);
  PgTestDatabase database(PgSchema::Migrated);
  auto pg = persistence::db::open_postgres_pool(database.conninfo(), {});
  const std::string t(kLgTenant);
  const std::string u(kLgUser);
  auto rows = ledger_fixture_rows(true);
  for (const auto& [n, number, day, credit] : {std::tuple{601, "SR-1", "2024-04-20", "40.0000"},
                                               std::tuple{602, "SR-2", "2024-04-21", "30.0000"}}) {
    rows.push_back(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, "
        "customer_id, location_id, status, return_date, refund_total) VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + number + "', '" + lg_id(112) + "', '" + kLgBano + "', '" +
        kLgBranchA + "', 'completed', '" + day + "', '" + credit + "')");
    rows.push_back(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
        "party_type, party_id, amount, method, reference_type, reference_id, status, "
        "location_id, created_by) VALUES ('" +
        lg_id(n + 10) + "', '" + t + "', 'TX-" + std::to_string(n + 10) + "', 'in', '" + day +
        "T12:00:00Z', 'customer', '" + kLgBano + "', '" + credit +
        "', 'credit', 'sales_return', '" + lg_id(n) + "', 'posted', '" + kLgBranchA + "', '" + u +
        "')");
  }
  rows.push_back(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
      "party_type, party_id, amount, method, reference_type, reference_id, status, "
      "location_id, created_by) VALUES ('" +
      lg_id(621) + "', '" + t +
      "', 'TX-621', 'out', '2024-04-22T12:00:00Z', "
      "'customer', '" +
      kLgBano + "', '15.0000', 'cash', 'sales_return', '" + lg_id(601) + "', 'posted', '" +
      kLgBranchA + "', '" + u + "')");
  rows.push_back(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, "
      "applies_to_type, applies_to_id, amount) VALUES ('" +
      lg_id(631) + "', '" + t + "', '" + lg_id(612) + "', 'sales_order', '" + lg_id(112) +
      "', '10.0000')");
  for (const auto& sql : rows) {
    sqlite->execute(sql);
    pg->execute(sql);
  }
  namespace rex = application::reporting::executor;
  const auto tenant = domain::shared::Uuid::parse(kLgTenant).value();
  const auto april = application::reporting::params::parse_params(
      {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}, {"customer_id", kLgBano}},
      domain::shared::BusinessDate::parse("2024-06-15").value());
  const auto statement = rex::execute(*sqlite, tenant, "customer_statement", april);
  json brief = json::array();
  for (const auto& r : statement.rows) brief.push_back({r[0], r[1], r[3], r[4], r[5], r[6]});
  EXPECT_EQ(brief, json::parse(R"([
    ["2024-04-20", "SO-112", "100.0000", "60.0000", "40.0000", "confirmed"],
    ["2024-04-20", "SR-1", "-40.0000", "-15.0000", "-25.0000", "completed"],
    ["2024-04-21", "SR-2", "-30.0000", "-10.0000", "-20.0000", "completed"],
    ["2024-04-22", "SO-113", "500.0000", "0.0000", "500.0000", "draft"],
    ["2024-04-23", "SO-114", "60.0000", "0.0000", "60.0000", "cancelled"]
  ])"))
      << brief.dump();
  const auto close_params = application::reporting::params::parse_params(
      {{"date_from", "2024-04-01"}, {"date_to", "2024-04-30"}},
      domain::shared::BusinessDate::parse("2024-06-15").value());
  const auto close = rex::execute(*sqlite, tenant, "closing_summary", close_params);
  json unpaid;
  for (const auto& r : close.rows)
    if (r[0] == "unpaid_sales") unpaid = r[1];
  // 106 owed before, less the 10 applied to SO-112 and the 45 the notes
  // still owe (70 less 15 paid back and 10 applied).
  EXPECT_EQ(unpaid, "51.0000");
  for (const auto& [code, params] :
       {std::pair{"customer_statement", april}, std::pair{"closing_summary", close_params}})
    EXPECT_EQ(rows_of(rex::execute(*sqlite, tenant, code, params)),
              rows_of(rex::execute(*pg, tenant, code, params)))
        << code;
}

}  // namespace
}  // namespace ferrovane::testing
