// The party statement through the real engine on a real SQLCipher file: a
// customer with orders billed on several days, charges, payments, refunds,
// deductions and an opening balance; a supplier with a purchase, payments
// and a charge; the refusals in their order; the branch scope; a statement
// past its line cap. Its replies, alike on PostgreSQL, are report cases
// (statement_*.cases).
#include <gtest/gtest.h>

#include "application/reporting/party_statement.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/reporting/party_statement.hpp"
#include "reporting_fixture.hpp"
#include "statement_fixture.hpp"
#include "support/pg.hpp"

namespace ferrovane::testing {
namespace {

using json = nlohmann::json;

// A line as [date, kind, debit, credit, balanceAfter].
json line_brief(const json& line) {
  return json::array(
      {line["date"], line["kind"], line["debit"], line["credit"], line["balanceAfter"]});
}
// Keeps the statement's own line order, so a comparison with the result checks the sorting of the
// lines as well as their amounts and balances.
json brief_lines(const json& statement) {
  json out = json::array();
  for (const auto& line : statement["lines"]) out.push_back(line_brief(line));
  return out;
}

// Signs in and seeds one ledger for the tests below. Each test may change rows, grants or the
// user's branch after SetUp, so the figures a test expects hold only for the seed plus that test's
// own writes.
class PartyStatementCommands : public ReportingCommands {
 protected:
  void SetUp() override {
    ReportingCommands::SetUp();
    sign_in();
    // A statement needs the read permission of its party's type, so both are granted here. A later
    // grant replaces the whole set instead of adding to it, which is how the refusal test ends up
    // with none.
    grant({"customer:read", "supplier:read"});
    for (const auto& sql : statement_fixture_rows(false)) exec(sql);
  }
  // Builds the command's input without checking it, so tests can send malformed ids, types and
  // dates. No locationId is set; a test that wants one adds it under "input" afterwards.
  static json statement_input(std::string_view type, std::string_view party, const char* from,
                              const char* to) {
    return {
        {"input", {{"partyType", type}, {"partyId", party}, {"dateFrom", from}, {"dateTo", to}}}};
  }
  json customer_statement(const char* from, const char* to) {
    return ok("reporting_get_party_statement", statement_input("customer", kStCustomer, from, to));
  }
};

// Three ranges that follow on from each other check that nothing is lost or counted twice at a
// boundary: March closes at 227, April opens at 227 and closes at 370.5, and May opens and closes
// there.
TEST_F(PartyStatementCommands, ACustomersMonthWithBillDatesReturnsAndPayments) {
  const json s = customer_statement("2024-03-01", "2024-03-31");
  EXPECT_EQ(s["partyType"], "customer");
  EXPECT_EQ(s["partyId"], kStCustomer);
  EXPECT_EQ(s["partyName"], "Bilal Traders");
  EXPECT_EQ(s["partyCode"], "C-1");
  EXPECT_EQ(s["partyPhone"], "03001234567");  // no phone: the mobile
  EXPECT_EQ(s["partyAddress"], "Mall Road");
  // Before March: the order of 20 February less the payment of 25 February;
  // the draft is never counted.
  EXPECT_EQ(s["openingBalance"], "100");
  // Debits raise the balance and credits lower it: 100 + 185 - 58 = 227. The order SO-1003 totals
  // 118 and is split by bill day: 40 + 10 + 5 + 5 - 2 = 58 on its own day, 1 March, and the
  // remaining 60 on 5 March, when that item was billed. Within 1 March the payment comes before
  // the order's parts.
  EXPECT_EQ(brief_lines(s), json::parse(R"([
    ["2024-03-01", "payment_in", "", "50", "50"],
    ["2024-03-01", "sale", "40", "", "90"],
    ["2024-03-01", "sale_tax", "10", "", "100"],
    ["2024-03-01", "sale_shipping", "5", "", "105"],
    ["2024-03-01", "charge_delivery", "5", "", "110"],
    ["2024-03-01", "round_off", "", "2", "108"],
    ["2024-03-05", "sale", "60", "", "168"],
    ["2024-03-15", "opening_balance", "30", "", "198"],
    ["2024-03-20", "sales_return", "", "5", "193"],
    ["2024-03-20", "deduction", "10", "", "203"],
    ["2024-03-20", "refund", "25", "", "228"],
    ["2024-03-31", "payment_in", "", "1", "227"]
  ])"))
      << s.dump(1);
  EXPECT_EQ(s["closingBalance"], "227");
  EXPECT_EQ(s["linesCapped"], false);

  // The checks from here on pick lines by position, so they rely on the exact order asserted
  // above. Another seeded entry in March would shift these indexes.
  const json& payment = s["lines"][0];
  EXPECT_EQ(payment["reference"], "TX-3002");
  EXPECT_EQ(payment["notes"], "cash at counter");
  EXPECT_EQ(payment["referenceType"], "transaction");
  EXPECT_EQ(payment["referenceId"], st_id(3002));
  EXPECT_EQ(payment["locationId"], kStBranchA);
  const json& billed = s["lines"][6];
  EXPECT_EQ(billed["billReference"], "B-1");
  EXPECT_EQ(billed["reference"], "SO-1003");
  EXPECT_EQ(billed["referenceType"], "sales_order");
  EXPECT_EQ(billed["referenceId"], st_id(1003));
  // An absent bill reference or note leaves its key out of the line, whereas an absent location is
  // written as an explicit null, as the opening balance line shows. Readers of the reply have to
  // tell the two forms apart.
  EXPECT_FALSE(s["lines"][1].contains("billReference"));
  EXPECT_EQ(s["lines"][4]["notes"], "Van");
  EXPECT_FALSE(s["lines"][5].contains("notes"));  // a blank label is no note
  // The opening balance of 15 March has no location and names itself.
  const json& opening = s["lines"][7];
  EXPECT_TRUE(opening["locationId"].is_null());
  EXPECT_EQ(opening["referenceType"], "transaction");
  EXPECT_EQ(opening["referenceId"], kStOpeningTx);
  // The return, the deduction and the refund come from one sales return, so the three lines carry
  // the same bill reference and reference type although their amounts fall on different sides: 5
  // credit, then 10 and 25 debit.
  for (const auto i : {8, 9, 10}) {
    EXPECT_EQ(s["lines"][i]["billReference"], "SR-1");
    EXPECT_EQ(s["lines"][i]["referenceType"], "sales_return");
  }

  // From 2 March the order's components of 1 March are in the opening and
  // only its item billed on 5 March is listed.
  const json later = customer_statement("2024-03-02", "2024-03-31");
  // 100 - 50 + 58 = 108: the opening takes only the parts of the order dated before 2 March.
  // Counting the order's full 118 by its order date would give 168 and then add the 60 again on 5
  // March.
  EXPECT_EQ(later["openingBalance"], "108");
  ASSERT_EQ(later["lines"].size(), 6u);
  EXPECT_EQ(line_brief(later["lines"][0]), json::parse(R"(["2024-03-05","sale","60","","168"])"));
  EXPECT_EQ(later["closingBalance"], "227");

  // April: the payment stamped at midnight of 1 April and an order of 150.50.
  const json april = customer_statement("2024-04-01", "2024-04-30");
  // The payment of 7 stamped at midnight belongs to April alone. If the end of March took it in as
  // well, March would close at 220 and this opening would no longer match the 227 above.
  EXPECT_EQ(april["openingBalance"], "227");
  EXPECT_EQ(brief_lines(april), json::parse(R"([
    ["2024-04-01", "payment_in", "", "7", "220"],
    ["2024-04-02", "sale", "150.5", "", "370.5"]
  ])"));
  EXPECT_EQ(april["closingBalance"], "370.5");

  // One day, and a range without entries: the closing is the opening.
  EXPECT_EQ(customer_statement("2024-03-05", "2024-03-05")["lines"].size(), 1u);
  const json quiet = customer_statement("2024-05-01", "2024-05-31");
  EXPECT_EQ(quiet["lines"], json::array());
  EXPECT_EQ(quiet["openingBalance"], "370.5");
  EXPECT_EQ(quiet["closingBalance"], "370.5");
}

// For a supplier, purchases and manual charges are debits and payments out are credits, so a
// positive balance is what is owed to the supplier. The last payment of 300 against 270 takes the
// balance below zero, and the minus sign is kept in the text: 500 - 200 - 50 + 20 - 300 = -30.
TEST_F(PartyStatementCommands, ASuppliersStatementAndItsAmountTexts) {
  const json s = ok("reporting_get_party_statement",
                    statement_input("supplier", kStSupplier, "2024-03-01", "2024-04-30"));
  EXPECT_EQ(s["partyPhone"], "042111");
  EXPECT_EQ(s["partyAddress"], "Plot 4, Lahore, Punjab");
  EXPECT_EQ(s["openingBalance"], "0");
  EXPECT_EQ(brief_lines(s), json::parse(R"([
    ["2024-03-03", "purchase", "500", "", "500"],
    ["2024-03-10", "payment_out", "", "200", "300"],
    ["2024-03-12", "payment_out", "", "50", "250"],
    ["2024-03-15", "manual_charge", "20", "", "270"],
    ["2024-04-05", "payment_out", "", "300", "-30"]
  ])"));
  EXPECT_EQ(s["closingBalance"], "-30");
  EXPECT_EQ(s["lines"][0]["billReference"], "INV-77");
  EXPECT_EQ(s["lines"][0]["referenceType"], "purchase_order");
  EXPECT_EQ(s["lines"][2]["billReference"], "DC-1");
  EXPECT_EQ(s["lines"][2]["referenceType"], "damage_case");
  EXPECT_EQ(s["lines"][3]["notes"], "late fee");

  // A party without code details: no code, phone or address keys.
  const json bare = ok("reporting_get_party_statement",
                       statement_input("customer", kStBareCustomer, "2024-03-01", "2024-03-31"));
  EXPECT_EQ(bare["partyCode"], "C-2");
  EXPECT_FALSE(bare.contains("partyPhone"));
  EXPECT_FALSE(bare.contains("partyAddress"));
  EXPECT_EQ(bare["openingBalance"], "0");
  EXPECT_EQ(bare["closingBalance"], "0");
}

// Each case carries a single fault, and with no permission granted a reply other than FORBIDDEN
// proves that its check runs before the permission check. The party lookup comes after it, so a
// caller without the permission cannot learn whether an id exists.
TEST_F(PartyStatementCommands, RefusalsComeInTheirOrder) {
  const auto refused = [&](std::string_view type, std::string_view party, const char* from,
                           const char* to) {
    return failed("reporting_get_party_statement", statement_input(type, party, from, to));
  };
  // Ids are not trimmed: the spaces make the id invalid, and the message repeats them as they were
  // sent. The party type is just as strict, since "Customer" with a capital is refused.
  const std::string spaced = " " + std::string(kStCustomer) + " ";
  grant({});
  struct Case {
    std::string type;
    std::string party;
    const char* from;
    const char* to;
    json expected;
  };
  // Without any permission: the checks that come before it.
  const std::vector<Case> before_permission{
      {"customer", spaced, "2024-03-01", "2024-03-31",
       error("INVALID_ID", "Invalid identifier: " + spaced)},
      {"Customer", std::string(kStCustomer), "2024-03-01", "2024-03-31",
       error("VALIDATION", "validation error: unsupported party_type: Customer")},
      {"customer", std::string(kStCustomer), "2024-04-01", "2024-03-31",
       error("VALIDATION", "validation error: date_from must not be after date_to")},
      {"customer", std::string(kStCustomer), "2024-02-30", "2024-03-31",
       error("VALIDATION",
             "validation error: date_from must be a valid date in YYYY-MM-DD format")},
      {"customer", std::string(kStCustomer), "2024-03-01", "31/03/2024",
       error("VALIDATION", "validation error: date_to must be a valid date in YYYY-MM-DD format")},
      {"customer", std::string(kStCustomer), "2024-03-01", "2024-03-31",
       error("FORBIDDEN", "unauthorized: customer:read")},
  };
  for (const auto& c : before_permission)
    EXPECT_EQ(refused(c.type, c.party, c.from, c.to), c.expected) << c.type << " " << c.from;

  grant({"customer:read"});
  // The permission follows the type asked for, so customer:read does not open a supplier's
  // statement.
  EXPECT_EQ(refused("supplier", kStSupplier, "2024-03-01", "2024-03-31"),
            error("FORBIDDEN", "unauthorized: supplier:read"));
  // A supplier asked for as a customer, and an id of nobody.
  for (const auto party : {kStSupplier, std::string_view("0190f5a2-6c1e-7a3b-9c4d-5e6f70a1ffff")})
    EXPECT_EQ(refused("customer", party, "2024-03-01", "2024-03-31"),
              error("VALIDATION", "validation error: party not found"));
  // A soft-deleted customer gives the same reply as an unknown id, although its row is still in
  // the table.
  exec("UPDATE customers SET deleted_at = '2024-06-01T00:00:00Z' WHERE id = $1",
       {std::string(kStBareCustomer)});
  EXPECT_EQ(refused("customer", kStBareCustomer, "2024-03-01", "2024-03-31"),
            error("VALIDATION", "validation error: party not found"));

  json input = statement_input("customer", kStCustomer, "2024-03-01", "2024-03-31");
  input["input"]["locationId"] = "branch-a";
  EXPECT_EQ(failed("reporting_get_party_statement", input),
            error("INVALID_ID", "Invalid identifier: branch-a"));
  // Refused statements must leave nothing behind to be synced.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox"), 0);
}

// Covers a location asked for by a user of all branches, then a user bound to one branch. In both
// cases entries of other locations are missing from the opening as well as from the lines, so the
// running balance stays consistent within the branch.
TEST_F(PartyStatementCommands, TheBranchDecidesTheLocation) {
  json input = statement_input("customer", kStCustomer, "2024-03-01", "2024-04-30");
  input["input"]["locationId"] = kStBranchB;
  const json b = ok("reporting_get_party_statement", input);
  EXPECT_EQ(b["openingBalance"], "0");
  EXPECT_EQ(brief_lines(b), json::parse(R"([["2024-04-02","sale","150.5","","150.5"]])"));

  // Bound to branch A: branch A's statement, whatever is asked; the opening
  // balance without location is left out.
  exec("UPDATE user_profile_cache SET all_locations = 0, default_location_id = $1",
       {std::string(kStBranchA)});
  // The null stands for a request without a locationId, which must give the same statement as
  // asking for the other branch. The closing of 190 is the unscoped 370.5 less the 150.5 order of
  // branch B and less the opening balance of 30 that has no location.
  for (const json& location : {json(kStBranchB), json()}) {
    json asked = statement_input("customer", kStCustomer, "2024-03-01", "2024-04-30");
    if (!location.is_null()) asked["input"]["locationId"] = location;
    const json a = ok("reporting_get_party_statement", asked);
    EXPECT_EQ(a["openingBalance"], "100");
    EXPECT_EQ(a["closingBalance"], "190") << a.dump(1);
    for (const auto& line : a["lines"]) {
      EXPECT_EQ(line["locationId"], kStBranchA);
      EXPECT_NE(line["kind"], "opening_balance");
    }
  }
  // The asked location is still parsed for a bound user, although its value would not be used: a
  // malformed id is refused, while a valid id of another branch is silently replaced by the user's
  // own.
  input["input"]["locationId"] = "nope";
  EXPECT_EQ(failed("reporting_get_party_statement", input),
            error("INVALID_ID", "Invalid identifier: nope"));
}

TEST_F(PartyStatementCommands, PastTheLineCapTheClosingBalanceCountsEveryEntry) {
  // 10,005 payments of 1 in March on an order of 20,000 of 1 March.
  exec(
      "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
      "order_date, total_amount, created_by) VALUES ($1, $2, 'SO-BIG', $3, $4, 'confirmed', "
      "'2024-03-01', '20000.0000', $5)",
      {st_id(5000), std::string(kStTenant), std::string(kStBareCustomer), std::string(kStBranchA),
       std::string(kStUser)});
  // The recursive query numbers the payments from 1 to 10005, which gives each its own id and
  // transaction number. They share one timestamp, and with the order the customer has 10,006
  // entries, six more than the statement lists.
  exec(
      "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 10005) INSERT "
      "INTO transactions (id, tenant_id, tx_number, tx_type, tx_date, party_type, party_id, "
      "amount, method, status, location_id, created_by) SELECT printf('0190f5a2-0000-7000-8000-"
      "%012d', i), $1, 'BULK-' || i, 'in', '2024-03-15T10:00:00Z', 'customer', $2, '1.0000', "
      "'cash', 'posted', $3, $4 FROM n",
      {std::string(kStTenant), std::string(kStBareCustomer), std::string(kStBranchA),
       std::string(kStUser)});
  // Uses call instead of ok because the raw reply text is needed for the byte comparison below;
  // parsing and dumping it again could hide a difference in key order or number text.
  const auto reply = call("reporting_get_party_statement",
                          statement_input("customer", kStBareCustomer, "2024-03-01", "2024-03-31"));
  ASSERT_TRUE(reply.ok) << reply.json_text;
  // The reply written line by line is the statement's record text.
  namespace aps = application::reporting::party_statement;
  const aps::StatementRequest request{domain::shared::Uuid::parse(kStTenant).value(),
                                      domain::shared::Uuid::parse(kStUser).value(),
                                      "customer",
                                      domain::shared::Uuid::parse(kStBareCustomer).value(),
                                      "2024-03-01",
                                      "2024-03-31",
                                      std::nullopt};
  // Runs the same request directly and writes the whole record at once. The two texts must match
  // byte for byte, also where the lines are cut at the cap.
  EXPECT_EQ(records::write_text(aps::execute(*pool_, request)), reply.json_text);
  const json s = json::parse(reply.json_text);
  ASSERT_EQ(s["lines"].size(), 10000u);
  EXPECT_EQ(s["linesCapped"], true);
  EXPECT_EQ(line_brief(s["lines"][0]), json::parse(R"(["2024-03-01","sale","20000","","20000"])"));
  // The last listed line is the 9,999th payment, so its balance is 20000 - 9999 = 10001. The
  // closing takes in the payments that were cut as well: 20000 - 10005 = 9995. On a capped
  // statement the closing therefore differs from the last line's balance, and it is the closing
  // that the next month opens with.
  EXPECT_EQ(s["lines"][9999]["balanceAfter"], "10001");
  EXPECT_EQ(s["closingBalance"], "9995");
  EXPECT_EQ(
      ok("reporting_get_party_statement", statement_input("customer", kStBareCustomer, "2024-04-01",
                                                          "2024-04-30"))["openingBalance"],
      "9995");
}

TEST_F(PartyStatementCommands, EveryWayOfPickingTheOrdersListsTheSame) {
  // The order of 1 March has an item billed on 5 March: a range from
  // 2 March lists it through each way of finding such orders (the tenant's
  // billed items, the customer's orders, the customer's kept lines).
  namespace ps = persistence::reporting::statement;
  const auto party = domain::shared::Uuid::parse(kStCustomer).value();
  // One set of bound values serves every variant of the texts, so the variants must use the same
  // parameters in the same positions.
  const auto values = ps::statement_text_values(
      tenant, "customer", party, domain::shared::BusinessDate::parse("2024-03-02").value(),
      domain::shared::BusinessDate::parse("2024-03-31").value(), std::nullopt);
  const auto listed = [&](bool billed_first, bool kept) {
    // Only the last two flags vary between the calls: which side the search for billed orders
    // starts from, and whether it reads the kept shifts.
    const auto texts = ps::statement_texts(pool_->backend(), "customer", false, billed_first, kept);
    json out = json::array();
    // From the entries on (the balances are checked elsewhere).
    std::size_t first = 0;
    while (texts[first].rfind("SELECT entry_date", 0) != 0) ++first;
    // Runs the remaining texts in order and gathers their rows in one list, so a difference in row
    // order also fails the comparison. Null cells become JSON null, which keeps them apart from
    // empty text.
    for (std::size_t i = first; i < texts.size(); ++i)
      for (const auto& row : pool_->fetch_all(texts[i], values)) {
        json cells = json::array();
        for (std::size_t c = 0; c < row.size(); ++c)
          cells.push_back(row.is_null(row.column_name(c)) ? json()
                                                          : json(row.text(row.column_name(c))));
        out.push_back(cells);
      }
    return out;
  };
  ASSERT_TRUE(ps::bill_shift_kept(*pool_));
  const json by_items = listed(true, false);
  EXPECT_EQ(by_items, listed(false, false));
  EXPECT_EQ(by_items, listed(false, true));
  // Three empty lists would also be equal, so the order that is in range only through its item's
  // bill date must be among the rows.
  EXPECT_NE(by_items.dump().find("SO-1003"), std::string::npos) << by_items.dump();
}

// The steps build on each other: each write starts from the state the previous one left, so
// moving, adding or removing one changes what the later ones test and the counts asserted after
// them.
TEST_F(PartyStatementCommands, TheKeptBillShiftsFollowEveryWriteOfLinesAndOrders) {
  // The kept shifts must hold exactly the rows made afresh from the lines
  // and orders after every kind of write, and the balances read from the
  // kept figures must equal those summed over every row.
  namespace ps = persistence::reporting::statement;
  ASSERT_TRUE(ps::bill_shift_kept(*pool_));
  const std::string t(kStTenant);
  const std::string so = st_id(1003);  // 1 March: lines unbilled and billed 5 March
  // Defines what the kept table must hold: a live line with a bill date other than its order's
  // date, on a live order that is neither draft nor cancelled. later_day is the greater of the two
  // dates, whichever comes first. Both queries sort by item id, so the row lists can be compared
  // directly.
  const std::string fresh =
      "SELECT i.id AS item_id, o.customer_id, o.location_id, o.order_date, i.bill_date, "
      "i.line_total, max(o.order_date, i.bill_date) AS later_day FROM sales_order_items i JOIN "
      "sales_orders o ON o.tenant_id = i.tenant_id AND o.id = i.so_id WHERE i.deleted_at IS NULL "
      "AND i.bill_date IS NOT NULL AND o.deleted_at IS NULL AND o.status NOT IN "
      "('draft','cancelled') AND i.bill_date IS NOT o.order_date ORDER BY i.id";
  const std::string kept =
      "SELECT item_id, customer_id, location_id, order_date, bill_date, line_total, later_day "
      "FROM " +
      std::string(ps::kBillShiftTable) + " ORDER BY item_id";
  const auto rows_of = [&](const std::string& sql) {
    json out = json::array();
    for (const auto& row : pool_->fetch_all(sql)) {
      json cells = json::array();
      for (std::size_t c = 0; c < row.size(); ++c)
        cells.push_back(row.is_null(row.column_name(c)) ? json()
                                                        : json(row.text(row.column_name(c))));
      out.push_back(cells);
    }
    return out;
  };
  // Gives opening and closing for the seeded customer, read from the kept figures when from_kept
  // is true and summed over the rows otherwise.
  const auto balances = [&](bool from_kept, const char* from, const char* to,
                            const std::optional<std::string_view>& branch) {
    const auto b = ps::statement_balances(
        *pool_, tenant, "customer", domain::shared::Uuid::parse(kStCustomer).value(),
        domain::shared::BusinessDate::parse(from).value(),
        domain::shared::BusinessDate::parse(to).value(),
        branch ? std::optional(domain::shared::Uuid::parse(*branch).value()) : std::nullopt,
        from_kept);
    return json{domain::shared::Decimal::to_text(b.opening),
                domain::shared::Decimal::to_text(b.closing)};
  };
  // Compares the kept rows with those made afresh, then both ways of reading balances with and
  // without a branch. The range 2 to 4 March lies between the seeded order's day and its item's
  // bill day, where the balance is wrong unless the shift is applied; the others end on the
  // order's day, start on the bill day, or lie after or before both. The returned row count lets a
  // caller check that a step really left the expected shifts.
  const auto agree = [&](const std::string& step) {
    SCOPED_TRACE(step);
    const json made = rows_of(fresh);
    EXPECT_EQ(rows_of(kept), made);
    for (const auto& [from, to] :
         {std::pair{"2024-03-02", "2024-03-04"}, std::pair{"2024-03-05", "2024-03-31"},
          std::pair{"2024-02-01", "2024-03-01"}, std::pair{"2024-04-01", "2024-04-30"},
          std::pair{"2023-01-01", "2023-12-31"}})
      for (const auto& branch :
           {std::optional<std::string_view>(), std::optional<std::string_view>(kStBranchA)})
        EXPECT_EQ(balances(true, from, to, branch), balances(false, from, to, branch))
            << from << " " << to;
    return made.size();
  };
  EXPECT_EQ(agree("as seeded"), 1u);
  const std::string product = st_id(9001);
  // bill_day is spliced in as SQL, so callers pass it with its own quotes. The quantity is 1,
  // which is why one value can serve as both unit price and line total.
  const auto line = [&](int n, const char* bill_day, const char* total) {
    exec(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_date, "
        "stock_quantity, unit_price, line_total) VALUES ($1, $2, $3, $4, " +
            std::string(bill_day) + ", '1.0000', $5, $5)",
        {st_id(n), t, so, product, total});
  };
  line(2003, "'2024-02-28'", "7.2500");  // billed before its order
  line(2004, "'2024-03-01'", "3.0000");  // on its order's day: no shift
  // The seeded item billed on 5 March and the new line billed on 28 February are kept. The line
  // billed on 1 March, its order's own day, is not.
  EXPECT_EQ(agree("lines inserted"), 2u);
  // After "order given another id" the order is found only under st_id(1005), which is why the
  // later steps no longer use the old id. Clearing a bill date, cancelling or soft-deleting must
  // remove kept rows, and the step that undoes it must bring them back with the current values.
  // The two payment steps touch no line; they test the balances at a range's first day and for an
  // entry that only the statement without a branch may count.
  const std::vector<std::pair<std::string, std::string>> writes{
      {"bill date moved",
       "UPDATE sales_order_items SET bill_date = '2024-03-03' WHERE id = '" + st_id(2004) + "'"},
      {"bill date cleared",
       "UPDATE sales_order_items SET bill_date = NULL WHERE id = '" + st_id(2002) + "'"},
      {"bill date back",
       "UPDATE sales_order_items SET bill_date = '2024-03-05' WHERE id = '" + st_id(2002) + "'"},
      {"line total changed",
       "UPDATE sales_order_items SET line_total = '9.5000' WHERE id = '" + st_id(2003) + "'"},
      {"line soft-deleted",
       "UPDATE sales_order_items SET deleted_at = '2024-04-01T00:00:00Z' "
       "WHERE id = '" +
           st_id(2004) + "'"},
      {"line replaced",
       "INSERT OR REPLACE INTO sales_order_items (id, tenant_id, so_id, product_id, bill_date, "
       "stock_quantity, unit_price, line_total) VALUES ('" +
           st_id(2004) + "', '" + t + "', '" + so + "', '" + product +
           "', '2024-03-09', '1.0000', '4.0000', '4.0000')"},
      {"order moved a day",
       "UPDATE sales_orders SET order_date = '2024-03-03' WHERE id = '" + so + "'"},
      {"order to the other branch", "UPDATE sales_orders SET location_id = '" +
                                        std::string(kStBranchB) + "' WHERE id = '" + so + "'"},
      {"order cancelled", "UPDATE sales_orders SET status = 'cancelled' WHERE id = '" + so + "'"},
      {"order confirmed", "UPDATE sales_orders SET status = 'confirmed' WHERE id = '" + so + "'"},
      {"order to another customer", "UPDATE sales_orders SET customer_id = '" +
                                        std::string(kStBareCustomer) + "' WHERE id = '" + so + "'"},
      {"order back", "UPDATE sales_orders SET customer_id = '" + std::string(kStCustomer) +
                         "', location_id = '" + std::string(kStBranchA) + "' WHERE id = '" + so +
                         "'"},
      {"order soft-deleted",
       "UPDATE sales_orders SET deleted_at = '2024-04-01T00:00:00Z' WHERE id = '" + so + "'"},
      {"order restored", "UPDATE sales_orders SET deleted_at = NULL WHERE id = '" + so + "'"},
      {"order given another id",
       "UPDATE sales_orders SET id = '" + st_id(1005) + "' WHERE id = '" + so + "'"},
      {"line deleted", "DELETE FROM sales_order_items WHERE id = '" + st_id(2003) + "'"},
      // A total the kept balance cannot hold exactly: summed from the rows.
      {"total of five places",
       "UPDATE sales_orders SET total_amount = '118.00005' WHERE id = '" + st_id(1005) + "'"},
      {"total back",
       "UPDATE sales_orders SET total_amount = '118.0000' WHERE id = '" + st_id(1005) + "'"},
      {"payment of the range's first day",
       "UPDATE transactions SET tx_date = '2024-03-02T00:00:00Z' WHERE id = '" + st_id(3002) + "'"},
      {"payment without branch",
       "UPDATE transactions SET location_id = NULL WHERE id = '" + st_id(3008) + "'"},
  };
  for (const auto& [step, sql] : writes) {
    exec(sql);
    agree(step);
  }
  // The order's lines before the order, as a pull may bring them (the keys
  // checked at the commit).
  {
    // SQLite turns defer_foreign_keys off again at every commit or rollback, so it is set inside
    // this transaction, before the line that needs it.
    auto tx = pool_->begin();
    tx.execute("PRAGMA defer_foreign_keys = ON");
    tx.execute(
        "INSERT INTO sales_order_items (id, tenant_id, so_id, product_id, bill_date, "
        "stock_quantity, unit_price, line_total) VALUES ($1, $2, $3, $4, '2024-03-30', "
        "'1.0000', '11.0000', '11.0000')",
        {persistence::db::Value::text(st_id(2005)), persistence::db::Value::text(t),
         persistence::db::Value::text(st_id(1006)), persistence::db::Value::text(product)});
    // Still the two lines of the order now under st_id(1005): without its order the new line has
    // no order date to differ from, so it makes no shift yet.
    EXPECT_EQ(
        tx.fetch_one("SELECT COUNT(*) AS n FROM " + std::string(ps::kBillShiftTable)).i64("n"), 2);
    // Inserting the order must pick up the line already waiting for it. The line is billed on 30
    // March and the order dated 2 April, so a shift appears with 2 April as its later day.
    tx.execute(
        "INSERT INTO sales_orders (id, tenant_id, so_number, customer_id, location_id, status, "
        "order_date, total_amount, created_by) VALUES ($1, $2, 'SO-1006', $3, $4, 'confirmed', "
        "'2024-04-02', '11.0000', $5)",
        {persistence::db::Value::text(st_id(1006)), persistence::db::Value::text(t),
         persistence::db::Value::text(std::string(kStCustomer)),
         persistence::db::Value::text(std::string(kStBranchA)),
         persistence::db::Value::text(std::string(kStUser))});
    // The missing key is resolved by now, so the deferred check passes. The commit also has to
    // come before agree, which reads through the pool and not through this transaction.
    tx.commit();
  }
  EXPECT_EQ(agree("its order arrives after it"), 3u);
  // The order's lines go with it, and their shifts must go too. What remains is the one shift of
  // the line that arrived before its order.
  exec("DELETE FROM sales_orders WHERE id = '" + st_id(1005) + "'");
  EXPECT_EQ(agree("order deleted with its lines"), 1u);
}

// The reply's bytes through the command, as the report cases of
// statement_escapes.cases give them: texts that need escapes, the amount
// texts, the omitted and null fields, a location asked for, an empty range
// and a party without phone or address.
TEST_F(PartyStatementCommands, RepliesAreTheCasesReplies) {
  expect_command_replies_as_cases("statement_escapes.cases", {"customer:read", "supplier:read"});
}

// Works on plain values without a database. The adjustment is the order's total less the sum of
// its groups: 95 - 100 = -5 becomes a credit of 5, and 104.5 - 100 = 4.5 a debit of 4.5.
TEST(SaleBreakdown, TheAdjustmentAndTheGroups) {
  namespace ps = persistence::reporting::statement;
  using domain::shared::Decimal;
  const auto dec = [](const char* text) { return Decimal::parse_text(text).value(); };
  ps::StatementEntry sale;
  sale.date = "2024-03-01";
  sale.kind = "sale";
  sale.reference = "SO-9";
  sale.notes = "order notes";
  sale.bill_reference = "ignored";
  ps::SaleOrderParts parts;
  parts.total = dec("95");  // a discount held only in the total
  // The group without reference and bill date takes the sale's own date, 1 March, and neither the
  // sale's notes nor its bill reference is copied to the entries.
  parts.bill_groups[{std::nullopt, std::nullopt}] = dec("0");
  parts.bill_groups[{"B-2", "2024-03-02"}] = dec("60");
  parts.bill_groups[{"B-2", "2024-03-09"}] = dec("40");
  // Absent notes and references show as "-", so the expected rows also check that they are absent.
  const auto brief = [](const std::vector<ps::StatementEntry>& entries) {
    json out = json::array();
    for (const auto& e : entries)
      out.push_back({e.date, e.kind, e.bill_reference.value_or("-"), Decimal::to_text(e.debit),
                     Decimal::to_text(e.credit), e.notes.value_or("-")});
    return out;
  };
  // A group of zero is still listed; groups by reference, then bill date.
  EXPECT_EQ(brief(ps::split_sale_entry(sale, parts, "2024-03-01", "2024-03-31")), json::parse(R"([
    ["2024-03-01", "sale", "-", "0", "0", "-"],
    ["2024-03-02", "sale", "B-2", "60", "0", "-"],
    ["2024-03-09", "sale", "B-2", "40", "0", "-"],
    ["2024-03-01", "sale_adjustment", "-", "0", "5", "-"]
  ])"));
  // The range 2 to 8 March keeps only the group of 60: the group of 40 falls on 9 March, and the
  // adjustment is dated on the sale's day, before the range.
  parts.total = dec("104.5");
  EXPECT_EQ(brief(ps::split_sale_entry(sale, parts, "2024-03-02", "2024-03-08")),
            json::parse(R"([["2024-03-02", "sale", "B-2", "60", "0", "-"]])"));
  // With a range of 1 March alone both billed groups fall outside, yet the adjustment is still 4.5
  // and not 104.5: it is worked out from all the groups before the range is applied.
  EXPECT_EQ(brief(ps::split_sale_entry(sale, parts, "2024-03-01", "2024-03-01")).back(),
            json::parse(R"(["2024-03-01", "sale_adjustment", "-", "4.5", "0", "-"])"));
  // An order without items stays one entry, whatever its date.
  EXPECT_EQ(ps::split_sale_entry(sale, ps::SaleOrderParts{}, "2025-01-01", "2025-01-31").size(),
            1u);
}

}  // namespace
}  // namespace ferrovane::testing
