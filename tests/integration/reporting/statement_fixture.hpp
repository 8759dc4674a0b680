/*
 * Builds a list of INSERT statements to be run in the order given, since later rows name the ids
 * of earlier ones: tenant and user first, then branches, product and parties, then orders, items
 * and charges, and last the transactions and purchases. The small lambdas inside take only what
 * differs between rows and append the finished text to that one list. Ids are fixed, so a test can
 * look a row up by a constant or by the number passed to the id helper. Values are pasted into the
 * SQL without escaping, so a text holding a single quote would break its statement. The dates lie
 * around March 2024, with rows just before and just after it.
 */
#pragma once
// The party statement's business: a customer with orders billed on several
// days, charges, payments, refunds, deductions and an opening balance; a
// customer without phone or address; a supplier with a purchase, payments
// and a charge; as literal statements that run alike on SQLite and
// PostgreSQL.
#include <string>
#include <string_view>
#include <vector>

namespace ferrovane::testing {

// Serves as both the id and the tenant_id of the tenant row, and as the tenant_id of every other
// row.
inline constexpr std::string_view kStTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
inline constexpr std::string_view kStUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";
// The two customers and the supplier have the ids that st_id gives for 1, 2 and 3, so those
// numbers are taken.
inline constexpr std::string_view kStCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a10001";
inline constexpr std::string_view kStBareCustomer = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a10002";
inline constexpr std::string_view kStSupplier = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a10003";
// The branch ids end in letters, which st_id cannot produce because it writes decimal digits only.
inline constexpr std::string_view kStBranchA = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a100a1";
inline constexpr std::string_view kStBranchB = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a100b2";
// The same id as st_id(3006), the opening balance transaction below; renumbering that row means
// changing this constant too.
inline constexpr std::string_view kStOpeningTx = "0190f5a2-6c1e-7a3b-9c4d-5e6f70a13006";

// Pads n to four digits to fill the last group of the id: 42 gives an ending of 0042. n must lie
// in 0 to 9999, because with five digits the unsigned subtraction wraps round and the string
// constructor throws.
inline std::string st_id(int n) {
  const std::string digits = std::to_string(n);
  return "0190f5a2-6c1e-7a3b-9c4d-5e6f70a1" + std::string(4 - digits.size(), '0') + digits;
}

// Literal statements that run alike on SQLite and PostgreSQL.
inline std::vector<std::string> statement_fixture_rows(bool with_tenant) {
  // Copied into strings because a string_view cannot be joined to a string with +.
  const std::string t(kStTenant);
  const std::string u(kStUser);
  std::vector<std::string> out;
  // Without these two rows the later ones still carry both ids, so the caller's database has to
  // hold that tenant and user already.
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
  for (const auto& [id, code] : {std::pair{kStBranchA, "A"}, std::pair{kStBranchB, "B"}})
    out.push_back("INSERT INTO locations (id, tenant_id, name, code) VALUES ('" + std::string(id) +
                  "', '" + t + "', 'Branch " + code + "', '" + code + "')");
  const std::string product = st_id(9001);
  out.push_back("INSERT INTO products (id, tenant_id, sku, name) VALUES ('" + product + "', '" + t +
                "', 'P-1', 'Widget')");
  // The customer has a mobile number but no phone; its city is absent and
  // its state blank, so the address is the address line alone.
  out.push_back(
      "INSERT INTO customers (id, tenant_id, code, name, phone, mobile, address_line1, city, "
      "state) VALUES ('" +
      std::string(kStCustomer) + "', '" + t +
      "', 'C-1', 'Bilal Traders', NULL, '03001234567', 'Mall Road', NULL, '  ')");
  // Phone and address are not named here at all, so they take the columns' defaults.
  out.push_back("INSERT INTO customers (id, tenant_id, code, name) VALUES ('" +
                std::string(kStBareCustomer) + "', '" + t + "', 'C-2', 'Quiet Buyer')");
  out.push_back(
      "INSERT INTO suppliers (id, tenant_id, code, name, phone, address_line1, city, state) "
      "VALUES ('" +
      std::string(kStSupplier) + "', '" + t +
      "', 'S-1', 'Noor Mills', '042111', 'Plot 4', 'Lahore', 'Punjab')");

  // The amounts come as total, tax, shipping, while the INSERT lists tax, shipping, total. All are
  // plain character pointers, so a swapped pair would compile unnoticed.
  const auto order = [&](int n, const char* status, const char* day, const char* total,
                         const char* tax, const char* shipping, std::string_view branch) {
    out.push_back(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, tax_amount, shipping_amount, total_amount, created_by) VALUES ('" +
        st_id(n) + "', '" + t + "', 'SO-" + std::to_string(n) + "', '" + std::string(kStCustomer) +
        "', '" + std::string(branch) + "', '" + status + "', '" + day + "', '" + tax + "', '" +
        shipping + "', '" + total + "', '" + u + "')");
  };
  // The draft and the cancelled order carry 999.0000, a sum that stands out in a balance if either
  // is counted by mistake.
  order(1000, "draft", "2024-02-10", "999.0000", "0", "0", kStBranchA);
  order(1001, "confirmed", "2024-02-20", "200.0000", "0", "0", kStBranchA);
  order(1002, "cancelled", "2024-03-05", "999.0000", "0", "0", kStBranchA);
  // The items below add up to 100.0000; with 10.0000 tax and 5.0000 shipping that makes 115.0000,
  // so the stored total of 118.0000 cannot be had from those parts alone.
  order(1003, "confirmed", "2024-03-01", "118.0000", "10.0000", "5.0000", kStBranchA);
  order(1004, "completed", "2024-04-02", "150.5000", "0", "0", kStBranchB);
  // The order of 1 March: an item without bill data, one billed on 5 March.
  const auto item = [&](int n, const char* bill, const char* bill_day, const char* total) {
    // The bill number and day go in as raw SQL, so the caller passes either NULL or a text with
    // its own quotes. The quantity is always 1, which lets one figure serve as unit price and line
    // total.
    out.push_back(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_reference, "
        "bill_date, stock_quantity, unit_price, line_total) VALUES ('" +
        st_id(n) + "', '" + t + "', '" + st_id(1003) + "', '" + product + "', " + bill + ", " +
        bill_day + ", '1.0000', '" + total + "', '" + total + "')");
  };
  item(2001, "NULL", "NULL", "40.0000");
  item(2002, "'B-1'", "'2024-03-05'", "60.0000");
  // A delivery charge to the customer, a round-off borne by the company
  // (counted) and another charge borne by the company (not counted).
  const auto charge = [&](int n, const char* kind, const char* label, const char* amount,
                          const char* billed_to, const char* at) {
    // Only the label is raw SQL here; the other values are quoted by this statement.
    out.push_back(
        "INSERT INTO sales_order_charges (id, tenant_id, sales_order_id, charge_kind, label, "
        "amount, billed_to, created_at) VALUES ('" +
        st_id(n) + "', '" + t + "', '" + st_id(1003) + "', '" + kind + "', " + label + ", '" +
        amount + "', '" + billed_to + "', '" + at + "')");
  };
  // The charges are created a minute apart, which gives them a definite order within the day.
  charge(2101, "delivery", "'Van'", "5.0000", "customer", "2024-03-01T10:00:00Z");
  // The label is blanks rather than NULL, so a check for NULL alone would take it for a real
  // label.
  charge(2102, "round_off", "'  '", "2.0000", "company", "2024-03-01T10:01:00Z");
  charge(2103, "other", "'Fuel'", "7.0000", "company", "2024-03-01T10:02:00Z");
  // The return has no amount of its own; the money tied to it is in transactions 3004, 3005 and
  // 3007.
  out.push_back(
      "INSERT INTO sales_returns (id, tenant_id, sr_number, customer_id, return_date) "
      "VALUES ('" +
      st_id(2201) + "', '" + t + "', 'SR-1', '" + std::string(kStCustomer) + "', '2024-03-20')");
  out.push_back(
      "INSERT INTO damage_cases (id, tenant_id, dc_number, kind, location_id, "
      "damage_date) VALUES ('" +
      st_id(2202) + "', '" + t + "', 'DC-1', 'supplier', '" + std::string(kStBranchA) +
      "', '2024-03-12')");

  // One transaction row; n gives both its id and its TX number.
  struct Tx {
    int n;
    const char* party_type;
    std::string_view party;
    const char* type;
    const char* at;
    const char* amount;
    const char* status;
    const char* method;
    // Raw SQL, as notes is: NULL, or a text with its own quotes.
    const char* reference_type;
    // Owns its text because the ids are built at run time; empty is written as NULL.
    std::string reference_id;
    const char* notes;
    std::string_view branch;  // empty: none
  };
  const std::string sr = st_id(2201);
  const std::string dc = st_id(2202);
  // Transactions 3008 and 3009 stand on either side of midnight UTC at the end of March. In the
  // tenant's zone, five hours ahead, both fall on 1 April, so their day depends on the zone used.
  // 3004 and 3005 refund the same return, one in cash and one as credit, and 3007 takes money in
  // against it. 3003 is a draft with the conspicuous 999.0000. Supplier payments 3101 and 3104 add
  // up to 500.0000, the total of PO-1, but the second comes in April.
  const std::vector<Tx> txs{
      {3001, "customer", kStCustomer, "in", "2024-02-25T12:00:00Z", "100.0000", "posted", "cash",
       "NULL", "", "NULL", kStBranchA},
      {3002, "customer", kStCustomer, "in", "2024-03-01T10:00:00Z", "50.0000", "posted", "cash",
       "NULL", "", "'cash at counter'", kStBranchA},
      {3003, "customer", kStCustomer, "in", "2024-03-10T10:00:00Z", "999.0000", "draft", "cash",
       "NULL", "", "NULL", kStBranchA},
      {3004, "customer", kStCustomer, "out", "2024-03-20T09:00:00Z", "25.0000", "posted", "cash",
       "'sales_return'", sr, "NULL", kStBranchA},
      {3005, "customer", kStCustomer, "out", "2024-03-20T09:30:00Z", "10.0000", "posted", "credit",
       "'sales_return'", sr, "NULL", kStBranchA},
      {3006, "customer", kStCustomer, "out", "2024-03-15T08:00:00Z", "30.0000", "posted", "cash",
       "'opening_balance'", "", "'carried over'", ""},
      {3007, "customer", kStCustomer, "in", "2024-03-20T11:00:00Z", "5.0000", "posted", "cash",
       "'sales_return'", sr, "NULL", kStBranchA},
      {3008, "customer", kStCustomer, "in", "2024-03-31T23:59:00Z", "1.0000", "posted", "bank",
       "NULL", "", "NULL", kStBranchA},
      {3009, "customer", kStCustomer, "in", "2024-04-01T00:00:00Z", "7.0000", "posted", "bank",
       "NULL", "", "NULL", kStBranchA},
      {3010, "customer", kStCustomer, "out", "2024-03-18T08:00:00Z", "40.0000", "posted", "cash",
       "NULL", "", "NULL", kStBranchA},  // money out without a charging reference: not counted
      {3101, "supplier", kStSupplier, "out", "2024-03-10T10:00:00Z", "200.0000", "posted", "bank",
       "NULL", "", "NULL", kStBranchA},
      {3102, "supplier", kStSupplier, "out", "2024-03-12T10:00:00Z", "50.0000", "posted", "cash",
       "'damage_case'", dc, "NULL", kStBranchA},
      {3103, "supplier", kStSupplier, "in", "2024-03-15T10:00:00Z", "20.0000", "posted", "cash",
       "'manual_charge'", "", "'late fee'", kStBranchA},
      {3104, "supplier", kStSupplier, "out", "2024-04-05T10:00:00Z", "300.0000", "posted", "bank",
       "NULL", "", "NULL", kStBranchA},
  };
  // An empty reference id or branch becomes a bare NULL and any other value is quoted; 3006 has
  // NULL for both.
  for (const auto& x : txs)
    out.push_back(
        "INSERT INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, "
        "party_id, amount, method, reference_type, reference_id, notes, status, location_id, "
        "created_by) VALUES ('" +
        st_id(x.n) + "', '" + t + "', 'TX-" + std::to_string(x.n) + "', '" + x.type + "', '" +
        x.at + "', '" + x.party_type + "', '" + std::string(x.party) + "', '" + x.amount + "', '" +
        x.method + "', " + x.reference_type + ", " +
        (x.reference_id.empty() ? "NULL" : "'" + x.reference_id + "'") + ", " + x.notes + ", '" +
        x.status + "', " + (x.branch.empty() ? "NULL" : "'" + std::string(x.branch) + "'") + ", '" +
        u + "')");
  // One statement adds both purchases: the confirmed one with the supplier's reference, and a
  // draft of 80.0000 without one.
  out.push_back(
      "INSERT INTO purchase_orders (id, tenant_id, po_number, supplier_id, location_id, status, "
      "order_date, supplier_reference, total_amount, created_by) VALUES ('" +
      st_id(4001) + "', '" + t + "', 'PO-1', '" + std::string(kStSupplier) + "', '" +
      std::string(kStBranchA) + "', 'confirmed', '2024-03-03', 'INV-77', '500.0000', '" + u +
      "'), ('" + st_id(4002) + "', '" + t + "', 'PO-2', '" + std::string(kStSupplier) + "', '" +
      std::string(kStBranchA) + "', 'draft', '2024-03-04', NULL, '80.0000', '" + u + "')");
  return out;
}

}  // namespace ferrovane::testing
