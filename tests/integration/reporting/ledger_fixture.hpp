/*
 * Builds ordered lists of INSERT statements as plain strings; nothing here opens a database or
 * keeps state, so each call gives the same text again. Apart from the tenant and the user, rows
 * are identified by lg_id() of a small number, which lets one statement name a row of another
 * without a lookup. ledger_fixture_rows() puts parents ahead of the rows that point at them, so
 * its list has to run front to back. ledger_credit_note_rows() points at the customer, branch and
 * order SO-112 of that first list and therefore runs second.
 */
#pragma once
// The finance reports' business over the party ledger, the cash book and the
// close, as of 30 April 2024, as literal statements that run alike on SQLite
// and PostgreSQL.
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::testing {

// Neither this id nor the user's can equal an lg_id(): their last group goes on with 7081 where
// lg_id() has 70b2.
inline constexpr std::string_view kLgTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
inline constexpr std::string_view kLgUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";

// Pads n to four digits to fill the last group of the UUID: lg_id(11) ends in 70b20011. n must be
// between 0 and 9999, since with five digits the unsigned 4 - digits.size() wraps to a huge count.
// All tables draw on the same numbers, so a new row needs one not used elsewhere in the fixture.
inline std::string lg_id(int n) {
  const std::string digits = std::to_string(n);
  return "0190f5a2-6c1e-7a3b-9c4d-5e6f70b2" + std::string(4 - digits.size(), '0') + digits;
}
inline const std::string kLgBranchA = lg_id(1);
inline const std::string kLgBranchB = lg_id(2);
inline const std::string kLgAmin = lg_id(11);
inline const std::string kLgBano = lg_id(12);
inline const std::string kLgChand = lg_id(13);
inline const std::string kLgDar = lg_id(21);

// As of 30 April 2024. Amin owes an order at every aging edge and pays
// nothing; Bano's payment of 150 clears her February order and half of her
// April one; Chand has paid more than he owes; the supplier Dar has three
// purchase orders and a payment. Literal statements for both back ends.
inline std::vector<std::string> ledger_fixture_rows(bool with_tenant) {
  // Made into std::string because the statements are joined with +, which does not take a
  // string_view.
  const std::string t(kLgTenant);
  const std::string u(kLgUser);
  std::vector<std::string> out;
  // Without the tenant and user rows the later statements still name both ids, so a caller passing
  // false relies on rows with those ids being there already.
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
  // Bano has neither city nor phone, which puts a customer with NULL contact columns among the
  // rows.
  out.push_back("INSERT INTO customers (id, tenant_id, code, name, city, phone) VALUES ('" +
                kLgAmin + "', '" + t + "', 'C-1', 'Amin', 'Lahore', '111'), ('" + kLgBano + "', '" +
                t + "', 'C-2', 'Bano', NULL, NULL), ('" + kLgChand + "', '" + t +
                "', 'C-3', 'Chand', 'Multan', '333')");
  out.push_back("INSERT INTO suppliers (id, tenant_id, code, name, city) VALUES ('" + kLgDar +
                "', '" + t + "', 'S-1', 'Dar', 'Sialkot')");
  out.push_back("INSERT INTO products (id, tenant_id, sku, name) VALUES ('" + lg_id(31) + "', '" +
                t + "', 'P-1', 'Widget')");
  // The references bind to the namespace constants above, which outlive the vector. An id built
  // inside a row would be destroyed before the loop below reads it, so such a field has to be a
  // std::string, as in Tx.
  struct Order {
    int n;
    const std::string& customer;
    const char* status;
    const char* day;
    const char* delivery;
    const char* total;
    const std::string& branch;
  };
  // Counted back from 30 April, Amin's first six orders are 30, 31, 60, 61, 90 and 91 days old,
  // one on each side of every edge; SO-107 and SO-108 are due 31 and 120 days ahead. His amounts
  // double from 10 to 320, with 7 and 9 beside them, so any subset has its own sum and a wrong
  // total shows which orders went astray. SO-113, SO-114 and SO-122 are a draft, a cancelled order
  // and one dated after the as-of day.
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
  // The delivery value goes in without added quotes because it carries its own, so that NULL stays
  // a keyword and not the text 'NULL'.
  for (const auto& o : orders)
    out.push_back(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, delivery_date, total_amount, created_by) VALUES ('" +
        lg_id(o.n) + "', '" + t + "', 'SO-" + std::to_string(o.n) + "', '" + o.customer + "', '" +
        o.branch + "', '" + o.status + "', '" + o.day + "', " + o.delivery + ", '" + o.total +
        "', '" + u + "')");
  // PO-2 and PO-3 are expected 60 and 90 days after 30 April, and PO-1 has no expected date.
  // Without the draft PO-4 the orders come to 300 + 200 + 50 = 550, and the payment TX-305 of 100
  // leaves 450.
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
  // The same 30 appears again as the cash payment TX-306, which names this expense both by its
  // reference and in its notes.
  out.push_back(
      "INSERT INTO expenses (id, tenant_id, expense_number, expense_date, category_id, "
      "payee_name, subtotal_amount, tax_amount, total_amount, status, created_by) VALUES ('" +
      lg_id(42) + "', '" + t + "', 'E-1', '2024-04-10', '" + lg_id(41) +
      "', 'Wapda', '30.0000', '0', '30.0000', 'paid', '" + u + "')");
  // Fields marked SQL hold a finished SQL expression, either NULL or a literal with its quotes;
  // the others are bare text quoted by the loop below.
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
  // Adds quotes but escapes nothing, so it suits ids and not text that may hold an apostrophe.
  const auto q = [](const std::string& s) { return "'" + s + "'"; };
  // TX-308 is at 23:00 UTC on 31 March, which is 04:00 on 1 April in Karachi, so the month it
  // falls in depends on the zone used. TX-303 is on 1 May in both. Chand's posted rows give 200 in
  // and 10 back out against his April order of 100, which leaves him 90 ahead; TX-309 is reversed
  // and TX-302 is a draft.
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
  // Ties part of a payment to a sales order; the arguments are the numbers behind the ids, not the
  // ids themselves. It appends to out, so it must be called after the loops that add the orders
  // and transactions.
  const auto allocation = [&](int n, int tx, int order, const char* amount) {
    out.push_back(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + lg_id(tx) + "', 'sales_order', '" + lg_id(order) + "', '" +
        amount + "')");
  };
  // TX-301 is used up here: 100 settles SO-111 and 50 leaves SO-112 with 50 open. TX-304 puts only
  // 60 of its 200 on SO-121, so 140 stays unallocated.
  allocation(401, 301, 111, "100.0000");
  allocation(402, 301, 112, "50.0000");
  allocation(403, 304, 121, "60.0000");
  allocation(404, 309, 121, "100.0000");  // of a reversed payment: not counted
  // Stock takes: one created late on 30 April with a discrepancy (counted),
  // one at midnight of 1 May (not), in Karachi (UTC+5).
  for (const auto& [n, at] :
       {std::pair{501, "2024-04-30T18:59:59Z"}, std::pair{502, "2024-04-30T19:00:00Z"}}) {
    out.push_back(
        "INSERT INTO stock_takes (id, tenant_id, location_id, initiated_by, created_at) "
        "VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + kLgBranchA + "', '" + u + "', '" + at + "')");
    // The discrepancy is written out as counted less system, 4 - 5 = -1, and has to be changed
    // together with those two. Item ids are the stock take's number plus 10, here 511 and 512.
    out.push_back(
        "INSERT INTO stock_take_items (id, tenant_id, stock_take_id, product_id, "
        "system_quantity, counted_quantity, discrepancy) VALUES ('" +
        lg_id(n + 10) + "', '" + t + "', '" + lg_id(n) + "', '" + lg_id(31) +
        "', '5.0000', '4.0000', '-1.0000')");
  }
  return out;
}

// Bano's completed returns in April, after ledger_fixture_rows(): a credit
// note of 40 of which 15 is paid back in cash, and one of 30 of which 10 is
// applied to her order SO-112.
inline std::vector<std::string> ledger_credit_note_rows() {
  // Afterwards SR-1 has 40 - 15 = 25 of its credit left and SR-2 has 30 - 10 = 20, while SO-112,
  // already paid 50 by TX-301, has 100 - 50 - 10 = 40 open.
  const std::string t(kLgTenant);
  const std::string u(kLgUser);
  std::vector<std::string> rows;
  for (const auto& [n, number, day, credit] : {std::tuple{601, "SR-1", "2024-04-20", "40.0000"},
                                               std::tuple{602, "SR-2", "2024-04-21", "30.0000"}}) {
    rows.push_back(
        "INSERT INTO sales_returns (id, tenant_id, sr_number, sales_order_id, "
        "customer_id, location_id, status, return_date, refund_total) VALUES ('" +
        lg_id(n) + "', '" + t + "', '" + number + "', '" + lg_id(112) + "', '" + kLgBano + "', '" +
        kLgBranchA + "', 'completed', '" + day + "', '" + credit + "')");
    // Each return has a matching posted transaction of method credit, numbered 10 above it: 601
    // goes with TX-611. Noon UTC is 17:00 in Karachi, so the day is the return's own in both
    // zones.
    rows.push_back(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
        "party_type, party_id, amount, method, reference_type, reference_id, status, "
        "location_id, created_by) VALUES ('" +
        lg_id(n + 10) + "', '" + t + "', 'TX-" + std::to_string(n + 10) + "', 'in', '" + day +
        "T12:00:00Z', 'customer', '" + kLgBano + "', '" + credit +
        "', 'credit', 'sales_return', '" + lg_id(n) + "', 'posted', '" + kLgBranchA + "', '" + u +
        "')");
  }
  // The cash paid back refers to the return 601, not to its credit transaction 611.
  rows.push_back(
      "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, "
      "party_type, party_id, amount, method, reference_type, reference_id, status, "
      "location_id, created_by) VALUES ('" +
      lg_id(621) + "', '" + t +
      "', 'TX-621', 'out', '2024-04-22T12:00:00Z', "
      "'customer', '" +
      kLgBano + "', '15.0000', 'cash', 'sales_return', '" + lg_id(601) + "', 'posted', '" +
      kLgBranchA + "', '" + u + "')");
  // The allocation hangs on transaction 612, the credit of SR-2, in the same way as a payment's
  // does.
  rows.push_back(
      "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, "
      "applies_to_type, applies_to_id, amount) VALUES ('" +
      lg_id(631) + "', '" + t + "', '" + lg_id(612) + "', 'sales_order', '" + lg_id(112) +
      "', '10.0000')");
  return rows;
}

}  // namespace ferrovane::testing
