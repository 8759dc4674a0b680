// The customer and supplier commands through the real engine on a migrated
// SQCipher file: codes, the phone rule, patches and versions, the computed
// balances and their branch scope, the delete refusals, and what a refusal logs.
#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>

#include "domain/shared/decimal.hpp"
#include "migrations/local/desktop_indexes.hpp"
#include "party_fixture.hpp"
#include "platform/logging/logger.hpp"

namespace ferrovane::testing {
namespace {

// Sends customer and supplier commands as JSON and compares the whole answer, value or error, with
// what is expected. Orders and transactions are written straight into their tables by fixture
// helpers, so a balance in an answer is worked out from rows no command wrote. Updates carry the
// version last read, which starts at 0 and rises by one with each success, so the order of calls
// within a test matters. Side effects are checked by SQL on the audit, party and kept-balance
// tables, and in one test through a logger swapped in for a single call.
constexpr std::string_view kGenericParty =
    "An unexpected error occurred. Please contact support if this persists.";

class PartyCommandsTest : public PartyCommands {
 protected:
  // Signing in provides the session that the commands look for; without one they answer "No active
  // session found". Each later grant replaces this list, and an empty one leaves no permission.
  void SetUp() override {
    PartyCommands::SetUp();
    sign_in();
    grant({"customer:create", "customer:update", "customer:read", "customer:list",
           "customer:delete", "supplier:create", "supplier:update", "supplier:read",
           "supplier:list", "supplier:delete"});
  }
  // The extra keys are merged at the top level only. A locationId is added beside the filter,
  // while an extra "filter" replaces the default one whole, page and size included.
  json list_customers(json extra = json::object()) {
    json payload{{"filter", {{"page", 1}, {"pageSize", 50}}}};
    payload.update(extra);
    return ok("trading_list_customers", payload);
  }
};

TEST_F(PartyCommandsTest, CreatedCustomerCarriesTheNumberedCodeAndItsAuditRow) {
  // The invoice numbers are trimmed, blanks dropped and repeats kept once in first-seen order: "
  // A-1 ", "", "A-1", "B", "INV 7,8" becomes three entries.
  const json c =
      ok("trading_create_customer", {{"req",
                                      {{"name", "Northside Hardware"},
                                       {"customerType", "wholesale"},
                                       {"contact", {{"email", "n@x.pk"}}},
                                       {"invoiceNumbers", {" A-1 ", "", "A-1", "B", "INV 7,8"}},
                                       {"creditLimit", "1500.5"}}}});
  EXPECT_EQ(c["code"], "CUS-" + business_year() + "-00001");
  // A new row starts at version 0, which is what its first update has to send.
  EXPECT_EQ(c["version"], 0);
  EXPECT_EQ(c["status"], "active");
  EXPECT_EQ(c["customerType"], "wholesale");
  EXPECT_EQ(c["currentBalance"], "0.0000");
  // A number holding a comma comes back whole.
  EXPECT_EQ(c["invoiceNumbers"], json({"A-1", "B", "INV 7,8"}));
  EXPECT_EQ(c["creditLimit"], "1500.5000");
  // Accepts an address that is missing as well as one that is null; the next test is stricter and
  // wants the key gone.
  EXPECT_FALSE(c.contains("address") && !c["address"].is_null());
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'customer:create' AND "
                  "resource_id = $1",
                  {c["id"].get<std::string>()}),
            1);
  // The running number goes up by one within the year.
  EXPECT_EQ(new_customer("Second")["code"], "CUS-" + business_year() + "-00002");
}

TEST_F(PartyCommandsTest, ACustomerWithoutOptionalPartsIsWrittenWithoutTheirKeys) {
  // Created without price level, address, tax id, notes and invoice numbers.
  const json created = ok("trading_create_customer", {{"req",
                                                       {{"name", "Bare"},
                                                        {"customerType", "retail"},
                                                        {"contact", json::object()},
                                                        {"creditLimit", "0"}}}});
  const std::string id = created["id"];
  const json updated =
      ok("trading_update_customer", {{"id", id}, {"req", {{"name", "Bare 2"}, {"version", 0}}}});
  // Create, update, get and list each produce a customer, so all four answers go through the same
  // checks. Only one customer exists, which makes the first listed one the right one.
  const std::vector<std::pair<std::string, json>> answers = {
      {"create", created},
      {"update", updated},
      {"get", ok("trading_get_customer", {{"id", id}})},
      {"list", list_customers()[0]}};
  for (const auto& [label, c] : answers) {
    SCOPED_TRACE(label);
    for (const char* key : {"priceLevelId", "address", "taxId", "notes"}) {
      EXPECT_FALSE(c.contains(key)) << key;
    }
    // The contact is the exception: it keeps all three keys with null in them, and the invoice
    // numbers are an empty list, not a missing key.
    EXPECT_EQ(c["contact"], json({{"email", nullptr}, {"phone", nullptr}, {"mobile", nullptr}}));
    EXPECT_EQ(c["invoiceNumbers"], json::array());
  }
  // A null list is refused by the reader, and nothing is stored.
  const json refused = failed("trading_create_customer", {{"req",
                                                           {{"name", "Null List"},
                                                            {"customerType", "retail"},
                                                            {"contact", json::object()},
                                                            {"invoiceNumbers", nullptr},
                                                            {"creditLimit", "0"}}}});
  // Only part of the message is compared, since the reader's text goes on around it.
  EXPECT_NE(refused.dump().find("invalid type: null, expected a sequence"), std::string::npos)
      << refused.dump();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customers"), 1);
}

// A credit limit is money: a decimal text or a Money object, never a JSON
// number, which reaches the reader as a double and would be stored as the
// double's digits rather than the ones typed.
TEST_F(PartyCommandsTest, ACreditLimitIsTakenAsTypedAndANumberIsRefused) {
  // Eighteen significant digits are more than a double can carry, so this value comes back
  // unchanged only if it is never turned into one on the way.
  const json created = ok("trading_create_customer", {{"req",
                                                       {{"name", "Limit"},
                                                        {"customerType", "retail"},
                                                        {"contact", json::object()},
                                                        {"creditLimit", "12345678901234.5678"}}}});
  EXPECT_EQ(created["creditLimit"], "12345678901234.5678");
  const std::string id = created["id"];
  const json as_money =
      ok("trading_update_customer",
         {{"id", id},
          {"req", {{"creditLimit", {{"amount", "2500.5"}, {"currency", "PKR"}}}, {"version", 0}}}});
  EXPECT_EQ(as_money["creditLimit"], "2500.5000");

  const std::string kExpected = ", expected a decimal string or a Money object";
  // The first case shows the loss: once parsed as a double, 12345678901234.5678 prints as
  // 12345678901234.568. Whole numbers are refused as well, although 5000 would be exact.
  const std::pair<json, std::string> numbers[] = {
      {json::parse("12345678901234.5678"), "invalid type: floating point `12345678901234.568`"},
      {5000, "invalid type: integer `5000`"},
      {json::parse("0.3"), "invalid type: floating point `0.3`"},
  };
  // These refusals are plain strings, not error objects with a code, because the request cannot be
  // read and the command never gets to run.
  for (const auto& [number, found] : numbers) {
    SCOPED_TRACE(number.dump());
    EXPECT_EQ(
        failed("trading_create_customer", {{"req",
                                            {{"name", "Number"},
                                             {"customerType", "retail"},
                                             {"contact", json::object()},
                                             {"creditLimit", number}}}}),
        json("invalid args `req` for command `trading_create_customer`: " + found + kExpected));
    // The version sent is the current one, so the refusal can come only from the number and not
    // from a version conflict.
    EXPECT_EQ(
        failed("trading_update_customer",
               {{"id", id}, {"req", {{"creditLimit", number}, {"version", 1}}}}),
        json("invalid args `req` for command `trading_update_customer`: " + found + kExpected));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customers"), 1);
  // The refused updates must have left both the limit and the version as the Money update set
  // them.
  const json kept = ok("trading_get_customer", {{"id", id}});
  EXPECT_EQ(kept["creditLimit"], "2500.5000");
  EXPECT_EQ(kept["version"], 1);
}

TEST_F(PartyCommandsTest, InvoiceNumbersHoldingACommaComeBackWhole) {
  const json c = ok("trading_create_customer", {{"req",
                                                 {{"name", "Commas"},
                                                  {"customerType", "retail"},
                                                  {"contact", json::object()},
                                                  {"invoiceNumbers", {"INV 7,8", "B"}},
                                                  {"creditLimit", "0"}}}});
  const std::string id = c["id"];
  // Read again on its own, so that the stored form is tested and not just the answer to the
  // create.
  EXPECT_EQ(ok("trading_get_customer", {{"id", id}})["invoiceNumbers"], json({"INV 7,8", "B"}));
  // An update that does not name the list keeps it whole; one that does replaces it.
  const json kept =
      ok("trading_update_customer", {{"id", id}, {"req", {{"notes", "n"}, {"version", 0}}}});
  EXPECT_EQ(kept["invoiceNumbers"], json({"INV 7,8", "B"}));
  // Each update raises the version, so the versions sent run 0, 1, 2; leaving one step out would
  // make the following updates conflict.
  ok("trading_update_customer",
     {{"id", id}, {"req", {{"invoiceNumbers", {"A", "C,D,E"}}, {"version", 1}}}});
  EXPECT_EQ(ok("trading_get_customer", {{"id", id}})["invoiceNumbers"], json({"A", "C,D,E"}));
  ok("trading_update_customer",
     {{"id", id}, {"req", {{"invoiceNumbers", {"X", "Y"}}, {"version", 2}}}});
  EXPECT_EQ(ok("trading_get_customer", {{"id", id}})["invoiceNumbers"], json({"X", "Y"}));
}

// A refused create writes its error line with the command and the request's
// type, never what the clerk typed: whatever the filter lets through, no
// line above DEBUG carries the new customer's name or phone.
TEST_F(PartyCommandsTest, ARefusedCreateLogsTheRequestByItsTypeOnly) {
  // The holder of the phone. Without it the create below would succeed and there would be no
  // refusal to log.
  new_customer("Northside Hardware", "+92 300-1234567");
  // Under "trace" the debug and trace lines reach the sink as well, and the loop below has to skip
  // them; under "info" they should not appear at all.
  for (const char* filter_text : {"info", "trace"}) {
    SCOPED_TRACE(filter_text);
    auto filter = platform::logging::LogFilter::parse(filter_text);
    ASSERT_TRUE(filter);
    auto logger = std::make_shared<platform::logging::Logger>(*filter);
    // The sink keeps a reference to this stream, so the stream has to outlive every line written
    // through the logger.
    auto text = std::make_shared<std::ostringstream>();
    auto sink = std::make_shared<spdlog::sinks::ostream_sink_mt>(*text);
    // The level is put first on each line because the loop below sorts the lines by how they
    // start.
    sink->set_pattern("%l %n: %v");
    logger->add_sink(sink);
    // The global logger is swapped for this one call and put back before anything is expected, so
    // a failing check cannot leave the test's logger in place for later tests.
    auto previous = platform::logging::replace_global(logger);
    const json refused =
        failed("trading_create_customer", {{"req",
                                            {{"name", "Bilal Rafiq Traders"},
                                             {"customerType", "retail"},
                                             {"contact", {{"phone", "0300 1234567"}}},
                                             {"invoiceNumbers", json::array()},
                                             {"creditLimit", "0"}}}});
    platform::logging::replace_global(previous);
    EXPECT_EQ(refused, error("VALIDATION", "Phone already used by customer Northside Hardware"));

    std::istringstream lines(text->str());
    std::string line;
    int error_lines = 0;
    while (std::getline(lines, line)) {
      if (line.starts_with("debug ") || line.starts_with("trace ")) continue;
      // "1234567" is the run of digits shared by the typed phone and the stored "+92 300-1234567",
      // so neither spelling may appear in the line.
      EXPECT_EQ(line.find("Bilal"), std::string::npos) << line;
      EXPECT_EQ(line.find("1234567"), std::string::npos) << line;
      if (line.starts_with("error ")) {
        ++error_lines;
        EXPECT_NE(line.find("trading_create_customer{req=CreateCustomerRequest}"),
                  std::string::npos)
            << line;
      }
    }
    // Exactly one error line: none would mean that the refusal went unlogged, and two that it was
    // logged in more than one place.
    EXPECT_EQ(error_lines, 1) << text->str();
  }
}

TEST_F(PartyCommandsTest, PhonesClashByTheirLastTenDigitsWithinOneKind) {
  const json first = new_customer("Northside Hardware", "+92 300-1234567");
  // A table of phones against the stored one: the same last ten digits clash.
  for (const char* phone : {"0300 1234567", "(300) 123.4567", "923001234567"}) {
    // With everything but digits removed, "0300 1234567" is 03001234567, "(300) 123.4567" is
    // 3001234567 and the third keeps its 92. The last ten digits are 3001234567 each time, as in
    // the stored phone.
    EXPECT_EQ(failed("trading_create_customer", {{"req",
                                                  {{"name", "Other"},
                                                   {"customerType", "retail"},
                                                   {"contact", {{"phone", phone}}},
                                                   {"invoiceNumbers", json::array()},
                                                   {"creditLimit", "0"}}}}),
              error("VALIDATION", "Phone already used by customer Northside Hardware"))
        << phone;
  }
  // Fewer than ten digits, letters only, another kind: no clash.
  new_customer("Short", "1234567");
  // A text without digits has nothing to compare, so the same words may be stored twice.
  new_customer("Letters", "call the shop");
  new_customer("Letters too", "call the shop");
  // Customers and suppliers are compared only among themselves: this supplier is accepted with a
  // customer's phone, and the next one is refused because of this supplier.
  new_supplier("Same phone supplier", "+92 300-1234567");
  EXPECT_EQ(failed("trading_create_supplier", {{"req",
                                                {{"name", "Again"},
                                                 {"contact", {{"phone", "03001234567"}}},
                                                 {"paymentTermsDays", 30},
                                                 {"currencyCode", "PKR"}}}}),
            error("VALIDATION", "Phone already used by supplier Same phone supplier"));
  // The customer keeps its own phone on update; a deleted customer frees it.
  const std::string id = first["id"];
  // The new spelling has the same last ten digits as the stored one, so the check has to leave out
  // the customer being updated.
  ok("trading_update_customer",
     {{"id", id}, {"req", {{"contact", {{"phone", "03001234567"}}}, {"version", 0}}}});
  ok("trading_delete_customer", {{"id", id}});
  new_customer("Successor", "0300-1234567");
}

TEST_F(PartyCommandsTest, ThePhoneRuleComesBeforeThePermission) {
  new_customer("Holder", "03001234567");
  // Granting nothing takes away what SetUp gave. The holder had to be created before this, while
  // creating was still allowed.
  grant({});
  EXPECT_EQ(failed("trading_create_customer", {{"req",
                                                {{"name", "X"},
                                                 {"customerType", "retail"},
                                                 {"contact", {{"phone", "03001234567"}}},
                                                 {"invoiceNumbers", json::array()},
                                                 {"creditLimit", "0"}}}}),
            error("VALIDATION", "Phone already used by customer Holder"));
  // The same request without a phone passes the phone rule and only then meets the missing
  // permission.
  EXPECT_EQ(failed("trading_create_customer", {{"req",
                                                {{"name", "X"},
                                                 {"customerType", "retail"},
                                                 {"contact", json::object()},
                                                 {"invoiceNumbers", json::array()},
                                                 {"creditLimit", "0"}}}}),
            error("FORBIDDEN", "Unauthorized: customer:create"));
}

TEST_F(PartyCommandsTest, UpdatesArePatchesGuardedByTheVersion) {
  const json c = ok("trading_create_customer",
                    {{"req",
                      {{"name", "Patch Me"},
                       {"customerType", "retail"},
                       {"contact", {{"phone", "0300 1112223"}, {"email", "a@b.pk"}}},
                       {"taxId", "NTN-1"},
                       {"notes", "keep"},
                       {"invoiceNumbers", json::array()},
                       {"creditLimit", "10"}}}});
  const std::string id = c["id"];
  // Only the status is sent; the tax id, notes and contact checked below must survive untouched.
  const json u =
      ok("trading_update_customer", {{"id", id}, {"req", {{"status", "blocked"}, {"version", 0}}}});
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(u["status"], "blocked");
  EXPECT_EQ(u["taxId"], "NTN-1");
  EXPECT_EQ(u["notes"], "keep");
  EXPECT_EQ(u["contact"]["phone"], "0300 1112223");
  // A contact replaces all three texts.
  const json v = ok("trading_update_customer",
                    {{"id", id}, {"req", {{"contact", {{"email", "z@b.pk"}}}, {"version", 1}}}});
  EXPECT_EQ(v["contact"]["email"], "z@b.pk");
  EXPECT_TRUE(!v["contact"].contains("phone") || v["contact"]["phone"].is_null());
  // The stored version is 2 after two updates, so sending 1 again conflicts even though the patch
  // would change nothing.
  EXPECT_EQ(failed("trading_update_customer", {{"id", id}, {"req", {{"version", 1}}}}),
            error("VERSION_CONFLICT",
                  "This document was updated elsewhere. Refresh before saving again."));
  EXPECT_EQ(failed("trading_update_customer", {{"id", "abc"}, {"req", {{"version", 1}}}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // A well-formed id that belongs to no customer gives NOT_FOUND with the general text, while a
  // malformed one is quoted back in the message above.
  EXPECT_EQ(failed("trading_update_customer",
                   {{"id", Uuid::new_v4().to_string()}, {"req", {{"version", 0}}}}),
            error("NOT_FOUND", kGenericParty));
  // Two updates went through and three were refused; a refused update leaves no audit row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'customer:update'"), 2);
}

TEST_F(PartyCommandsTest, BalancesAreExactSumsOfCountedDocuments) {
  const std::string c = new_customer("Balanced")["id"];
  // Of the four orders only the confirmed and the completed count: 0.1 + 0.2 = 0.3. The draft
  // payment below is left out as well.
  sales_order(c, branch_a, "confirmed", "0.1");
  sales_order(c, branch_a, "completed", "0.2");
  sales_order(c, branch_a, "draft", "1000");
  sales_order(c, branch_a, "cancelled", "1000");
  money("customer", c, "in", "0.05", "payment", "draft");
  money("customer", c, "out", "7", "expense");  // another reference: not counted
  EXPECT_EQ(ok("trading_get_customer", {{"id", c}})["currentBalance"], "0.3000");
  // A payment in lowers what the customer owes and a sales return paid out raises it: 0.3 - 0.1 +
  // 2.25 = 2.45. Both belong to branch_b, which alone comes to 2.15.
  money("customer", c, "in", "0.1", "payment", "posted", branch_b);
  money("customer", c, "out", "2.25", "sales_return", "posted", branch_b);
  EXPECT_EQ(ok("trading_get_customer", {{"id", c}})["currentBalance"], "2.4500");
  // Narrowed to a branch: by the argument, or by the user's own branch.
  EXPECT_EQ(ok("trading_get_customer", {{"id", c}, {"locationId", branch_b}})["currentBalance"],
            "2.1500");
  EXPECT_EQ(list_customers({{"locationId", branch_a}})[0]["currentBalance"], "0.3000");
  // Once the user is bound to a branch, the argument no longer chooses: asking for branch_b below
  // still gives branch_a's 0.3.
  bind_to(branch_a);
  EXPECT_EQ(ok("trading_get_customer", {{"id", c}, {"locationId", branch_b}})["currentBalance"],
            "0.3000");
  // The location argument is still parsed for a bound user, so a malformed one is refused even
  // though its value would not be used.
  EXPECT_EQ(failed("trading_get_customer", {{"id", c}, {"locationId", "nope"}}),
            error("INVALID_ID", "Invalid identifier: nope"));

  // For a supplier the directions are turned round: money out is a payment and lowers the balance,
  // and an opening balance coming in raises it. 100.1 - 0.1 + 0.3 = 100.3, with the draft order
  // left out.
  const std::string s = new_supplier("Supplied")["id"];
  purchase_order(s, branch_a, "received", "100.1");
  purchase_order(s, branch_a, "draft", "5");
  money("supplier", s, "out", "0.1", "payment", "posted", branch_a);
  money("supplier", s, "in", "0.3", "opening_balance", "posted", branch_a);
  EXPECT_EQ(ok("trading_get_supplier", {{"id", s}})["currentBalance"], "100.3000");
}

// The kept balances equal a recount of the rows they are kept of after every
// kind of write: orders and transactions written, moved to another party,
// location, kind or tenant-less state, counted and uncounted by their status,
// deletion, direction and reference, amounts changed, rows deleted, amounts
// the kept sums cannot hold, and a rebuild at start-up. The lists and reads
// answer the recounted balances, for every location and for one.
TEST_F(PartyCommandsTest, KeptBalancesEqualARecountAfterEveryWrite) {
  using domain::shared::Decimal;
  const std::string x = new_customer("Kept X")["id"];
  const std::string y = new_customer("Kept Y")["id"];
  const std::string s = new_supplier("Kept S")["id"];
  // Whether a stored amount (its type and text) is one the kept sums hold.
  const auto exact = [](const std::string& type, const std::string& text) {
    // Text is held with at most eleven digits before the point and four after it, which keeps
    // every amount below 10^11 in size.
    if (type == "text") return std::regex_match(text, std::regex(R"(-?\d{1,11}(\.\d{1,4})?)"));
    if (type != "integer" && type != "real") return false;
    const Decimal d = Decimal::parse_text(text).value();
    // A stored number is held if rounding to four places leaves it unchanged and its size is below
    // 10^11: 2.5 passes, 12.34567 does not.
    return Decimal::rescale(Decimal::round_half_away_from_zero(d, 4), 4) == d &&
           (d.is_negative() ? -d : d) < Decimal::parse_text("100000000000").value();
  };
  // key "type party location" -> "balance n", the balance "?" when a row of
  // the key is added up by the read.
  using Figures = std::map<std::string, std::string>;
  // Reads the figures the database keeps, in the same key and value form that recount builds, so
  // the two maps can be compared directly.
  const auto kept = [&] {
    Figures out;
    for (const auto& row : pool_->fetch_all(
             "SELECT party_type, party_id, location_id, balance, odd, n, typeof(balance) AS t "
             "FROM local_party_balances")) {
      // The balance is an integer count of ten-thousandths, so 112501 stands for 11.2501. Sign and
      // magnitude are passed separately, since from_parts takes an unsigned magnitude.
      const std::int64_t v = row.i64("balance");
      const std::string balance =
          row.i64("odd") != 0 || row.text("t") != "integer"
              ? "?"
              : Decimal::from_parts(static_cast<std::uint64_t>(v < 0 ? -v : v), 4, v < 0)
                    .to_string();
      // The row count is part of the value, so a row that adds nothing to the sum still has to be
      // counted.
      out[row.text("party_type") + " " + row.text("party_id") + " " + row.text("location_id")] =
          balance + " " + std::to_string(row.i64("n"));
    }
    return out;
  };
  // Works the same figures out from the orders and transactions themselves, without touching the
  // kept table, so an error in the keeping cannot hide in both.
  const auto recount = [&] {
    struct Sum {
      Decimal total;
      bool odd = false;
      int n = 0;
    };
    std::map<std::string, Sum> sums;
    const auto add = [&](const persistence::db::Row& row, const std::string& type, int direction) {
      // A row without a location goes under an empty location, a key of its own beside the
      // branches.
      Sum& sum = sums[type + " " + row.text("party") + " " + row.optional_text("loc").value_or("")];
      // Counted before the amount is looked at, so a row with no amount raises the count and
      // leaves the sum alone.
      ++sum.n;
      const auto text = row.optional_text("amount");
      if (!text) return;
      // One amount that cannot be held marks the whole key, which is then compared as "?" together
      // with its count.
      if (!exact(row.text("t"), *text)) sum.odd = true;
      const Decimal amount = Decimal::parse_text(*text).value();
      sum.total = direction > 0 ? sum.total + amount : sum.total - amount;
    };
    for (const auto& [table, party, type] :
         {std::tuple{"sales_orders", "customer_id", "customer"},
          std::tuple{"purchase_orders", "supplier_id", "supplier"}}) {
      // The amount is read as text to keep its digits, and typeof tells how it was stored, which
      // decides which of the two checks in exact applies. Orders of both kinds only add to a
      // balance.
      for (const auto& row : pool_->fetch_all(
               std::string("SELECT ") + party +
               " AS party, location_id AS loc, CAST(total_amount AS TEXT) AS amount, "
               "typeof(total_amount) AS t FROM " +
               table + " WHERE deleted_at IS NULL AND status NOT IN ('draft', 'cancelled') AND " +
               party + " IS NOT NULL"))
        add(row, type, 1);
    }
    for (const auto& row : pool_->fetch_all(
             "SELECT party_type, party_id AS party, location_id AS loc, tx_type, reference_type, "
             "CAST(amount AS TEXT) AS amount, typeof(amount) AS t FROM transactions WHERE status "
             "= 'posted' AND deleted_at IS NULL AND party_id IS NOT NULL")) {
      const std::string type = row.text("party_type");
      const std::string tx = row.text("tx_type");
      const std::string ref = row.optional_text("reference_type").value_or("");
      // The references that raise a balance. A sales return does so for customers only.
      const bool charge = ref == "opening_balance" || ref == "manual_charge" ||
                          (type == "customer" && ref == "sales_return");
      const std::string paid = type == "customer" ? "in" : "out";
      // Another kind of party must be skipped before the direction is compared, because paid would
      // be "out" for it and its payments would be counted.
      if (type != "customer" && type != "supplier") continue;
      // The paying direction is tested first, so it lowers the balance whatever its reference; the
      // reference matters only for the opposite direction.
      if (tx == paid) {
        add(row, type, -1);
      } else if (charge) {
        add(row, type, 1);
      }
    }
    Figures out;
    for (const auto& [key, sum] : sums) {
      // Rounding is done once, on the finished sum, and not on each row.
      out[key] = (sum.odd ? std::string("?")
                          : Decimal::rescale(Decimal::round_half_away_from_zero(sum.total, 4), 4)
                                .to_string()) +
                 " " + std::to_string(sum.n);
    }
    return out;
  };
  // The maps are compared whole. A key whose last counted row goes away must therefore vanish from
  // the kept table too, and not stay behind with a count of zero.
  const auto check = [&](const std::string& step) { EXPECT_EQ(kept(), recount()) << step; };
  // The order helpers are used without a returned id, so the newest rowid is taken. That gives the
  // right order only when called straight after the insert.
  const auto order_of = [&](const std::string& table) {
    return pool_->fetch_one("SELECT id FROM " + table + " ORDER BY rowid DESC LIMIT 1").text("id");
  };

  sales_order(x, branch_a, "confirmed", "10.5");
  const std::string a = order_of("sales_orders");
  sales_order(x, branch_a, "draft", "1000");
  const std::string d = order_of("sales_orders");
  sales_order(x, branch_b, "completed", "0.0001");
  const std::string paid = money("customer", x, "in", "2.25", "payment", "posted", branch_a);
  const std::string opening = money("customer", x, "out", "3", "opening_balance");
  money("customer", x, "out", "7", "expense");
  purchase_order(s, branch_a, "received", "100.1");
  const std::string po = order_of("purchase_orders");
  const std::string to_supplier = money("supplier", s, "out", "0.1", "payment", "posted");
  money("supplier", s, "in", "0.3", "opening_balance", "posted", branch_a);
  check("written");
  // 10.5 + 0.0001 - 2.25 + 3 = 11.2501; the draft order and the expense are not in it.
  EXPECT_EQ(ok("trading_get_customer", {{"id", x}})["currentBalance"], "11.2501");

  exec("UPDATE sales_orders SET status = 'confirmed' WHERE id = $1", {d});
  check("a draft confirmed");
  exec("UPDATE sales_orders SET status = 'cancelled' WHERE id = $1", {d});
  check("cancelled");
  // A negative total is allowed, and the kept sum has to move by the difference: from 10.5 to
  // -4.75.
  exec("UPDATE sales_orders SET total_amount = '-4.75' WHERE id = $1", {a});
  check("an amount changed");
  // A change of party touches two keys: the amount and count leave x's and arrive in y's. The
  // change of branch below does the same within one customer.
  exec("UPDATE sales_orders SET customer_id = $2 WHERE id = $1", {a, y});
  check("moved to another customer");
  exec("UPDATE sales_orders SET location_id = $2 WHERE id = $1", {a, branch_b});
  check("moved to another branch");
  exec("UPDATE sales_orders SET deleted_at = '2026-03-01T00:00:00Z' WHERE id = $1", {a});
  check("deleted");
  exec("UPDATE sales_orders SET deleted_at = NULL WHERE id = $1", {a});
  check("brought back");
  exec("UPDATE purchase_orders SET status = 'draft' WHERE id = $1", {po});
  check("a purchase order back to draft");
  // Status and amount change in one statement. The old row was not counted, so the new 99 must be
  // added whole and not as a difference from 100.1.
  exec("UPDATE purchase_orders SET status = 'received', total_amount = '99' WHERE id = $1", {po});
  check("received again with another amount");

  exec("UPDATE transactions SET status = 'reversed' WHERE id = $1", {paid});
  check("a payment reversed");
  exec("UPDATE transactions SET status = 'posted', amount = 2.5 WHERE id = $1", {paid});
  check("posted again with another amount");
  exec("UPDATE transactions SET party_id = $2 WHERE id = $1", {paid, y});
  check("paid by another customer");
  // Money out to a customer counts only with a charging reference, and "payment" is not one, so
  // the row drops out; the next update makes it a charge and brings it back.
  exec("UPDATE transactions SET tx_type = 'out' WHERE id = $1", {paid});
  check("turned into a payment out that is not counted");
  exec("UPDATE transactions SET reference_type = 'manual_charge' WHERE id = $1", {paid});
  check("and then counted as a charge");
  exec("UPDATE transactions SET location_id = NULL WHERE id = $1", {paid});
  check("without a branch");
  // The row keeps its direction "out", which raised a customer's balance but counts as a payment
  // for a supplier, so the same 3 now lowers the supplier's balance.
  exec("UPDATE transactions SET party_type = 'supplier', party_id = $2 WHERE id = $1",
       {opening, s});
  check("an opening balance moved to a supplier");
  exec("UPDATE transactions SET party_type = 'other' WHERE id = $1", {to_supplier});
  check("a payment to no kind of party counted");
  exec("DELETE FROM transactions WHERE id = $1", {paid});
  check("a transaction deleted");
  // This order was already cancelled and so not counted; deleting it must not subtract its 1000
  // again.
  exec("DELETE FROM sales_orders WHERE id = $1", {d});
  check("an order deleted");

  // Amounts the kept sums cannot hold: more than four places, 10^11 and more.
  sales_order(x, branch_a, "confirmed", "12.34567");
  // One unit past the limit is enough: this amount has twelve digits before the point and cannot
  // be part of a kept sum, so the reads have to add up its key from the rows.
  const std::string large = money("customer", y, "in", "100000000000.5", "payment", "posted");
  check("amounts added up by the read");
  // Page size 0 asks for every customer; the result is keyed by id so that the order of the list
  // does not matter.
  const auto balances = [&](const json& extra) {
    std::map<std::string, std::string> out;
    json payload{{"filter", {{"page", 1}, {"pageSize", 0}}}};
    payload.update(extra);
    for (const auto& c : ok("trading_list_customers", payload))
      out[c["id"].get<std::string>()] = c["currentBalance"].get<std::string>();
    return out;
  };
  // For x, 12.34567 + 0.0001 = 12.34577, rounded to 12.3458. For y, the order of -4.75 less the
  // payment of 100000000000.5 gives -100000000005.25.
  const std::map<std::string, std::string> whole{{x, "12.3458"}, {y, "-100000000005.2500"}};
  EXPECT_EQ(balances(json::object()), whole);
  // A list of 50 to a page must equal the unpaged one, marked keys included.
  EXPECT_EQ(list_customers(), list_customers({{"filter", {{"page", 1}, {"pageSize", 0}}}}));
  EXPECT_EQ(ok("trading_get_customer", {{"id", x}})["currentBalance"], "12.3458");
  EXPECT_EQ(ok("trading_get_customer", {{"id", x}, {"locationId", branch_a}})["currentBalance"],
            "12.3457");
  // The two amounts that cannot be held lie outside branch_b, so only 0.0001 and the moved order's
  // -4.75 remain.
  EXPECT_EQ(balances({{"locationId", branch_b}}),
            (std::map<std::string, std::string>{{x, "0.0001"}, {y, "-4.7500"}}));
  // 99 for the order, plus 0.3 opening, less the 3 moved over from the customer; the payment given
  // to another kind of party no longer counts.
  EXPECT_EQ(ok("trading_get_supplier", {{"id", s}})["currentBalance"], "96.3000");
  exec("DELETE FROM transactions WHERE id = $1", {large});
  check("the large amount deleted");

  // Lost, and kept by a trigger of an earlier form: rebuilt at start-up.
  const auto before = kept();
  // Emptying the table stands for lost figures. The trigger is then replaced by one of the same
  // name that keeps nothing, so finding the name present is no sign that the figures are right.
  exec("DELETE FROM local_party_balances");
  exec("DROP TRIGGER local_party_balances_transactions_update");
  exec(
      "CREATE TRIGGER local_party_balances_transactions_update AFTER UPDATE OF amount ON "
      "transactions BEGIN SELECT 1; END");
  // The call that start-up makes. It has to fill the table again from the orders and transactions,
  // and the result must match both the figures from before the loss and a fresh recount.
  migrations::local::create_desktop_indexes(*pool_);
  EXPECT_EQ(kept(), before);
  check("rebuilt");
}

TEST_F(PartyCommandsTest, ListsAreNewestFirstAndFilteredWhenAsked) {
  const std::string a = new_customer("Alpha Traders")["id"];
  const std::string b = new_customer("Beta Stores")["id"];
  // Beta was created last, but this update makes alpha the most recently changed, which puts it
  // first in the list below.
  ok("trading_update_customer", {{"id", a}, {"req", {{"status", "inactive"}, {"version", 0}}}});
  const json all = list_customers();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0]["id"], a);
  EXPECT_EQ(all[1]["id"], b);
  EXPECT_EQ(ok("trading_list_customers",
               {{"filter", {{"status", "active"}, {"page", 1}, {"pageSize", 5}}}})
                .size(),
            1u);
  // The search ignores case: "BETA" finds "Beta Stores".
  EXPECT_EQ(ok("trading_list_customers",
               {{"filter", {{"search", "BETA"}, {"page", 1}, {"pageSize", 5}}}})[0]["id"],
            b);
  // A filter without page and page size is refused, not filled in with defaults.
  EXPECT_FALSE(call("trading_list_customers", {{"filter", json::object()}}).ok);
}

// The pages of a list: every party once, in the list's order, even when
// parties share their change time; each with its own balance.
TEST_F(PartyCommandsTest, ListPagesCoverEveryPartyOnceWithItsBalance) {
  std::vector<std::string> made;
  for (const char* name : {"P1", "P2", "P3", "P4", "P5"}) made.push_back(new_customer(name)["id"]);
  // With one change time for all, the list needs a second, fixed order; otherwise a customer could
  // appear on two pages and another on none.
  exec("UPDATE customers SET updated_at = '2026-02-01T00:00:00Z'");
  sales_order(made[2], branch_a, "confirmed", "12.5");
  const auto page = [&](int number, int size) {
    return ok("trading_list_customers", {{"filter", {{"page", number}, {"pageSize", size}}}});
  };
  std::vector<std::string> whole;
  for (const auto& c : page(1, 0)) whole.push_back(c["id"]);  // page size 0: every row
  ASSERT_EQ(whole.size(), 5u);
  std::vector<std::string> paged;
  // Five customers at two to a page make three pages, the last with one. Joined, they must give
  // the unpaged list in the same order.
  for (int number = 1; number <= 3; ++number) {
    for (const auto& c : page(number, 2)) {
      paged.push_back(c["id"]);
      // Only the third customer has an order, so a balance attached to the wrong row of a page
      // would show.
      EXPECT_EQ(c["currentBalance"], c["id"] == made[2] ? "12.5000" : "0.0000");
    }
  }
  EXPECT_EQ(paged, whole);
  // Page 0 is answered as page 1, and a page past the end is an empty list and no error.
  EXPECT_EQ(page(0, 2), page(1, 2));
  EXPECT_EQ(page(4, 2), json::array());

  for (const char* name : {"S1", "S2", "S3"}) new_supplier(name);
  exec("UPDATE suppliers SET updated_at = '2026-02-01T00:00:00Z'");
  // A set drops repeats, so a supplier listed on both pages, with another missed, would leave
  // fewer than three.
  std::set<std::string> suppliers;
  for (int number = 1; number <= 2; ++number) {
    for (const auto& s :
         ok("trading_list_suppliers", {{"filter", {{"page", number}, {"pageSize", 2}}}}))
      suppliers.insert(s["id"].get<std::string>());
  }
  EXPECT_EQ(suppliers.size(), 3u);
}

// The list reads its rows' columns by position: each listed customer is the
// one its own read returns (columns by name), for customers with every part,
// without the optional ones, and for a row in stored forms the program does
// not write itself (an integer limit, instants with offsets and fractions).
TEST_F(PartyCommandsTest, ListedCustomersAreThoseOfTheirOwnRead) {
  // Quotes, a backslash, a line break and Urdu text all have to come through the list exactly as
  // through the single read.
  ok("trading_create_customer",
     {{"req",
       {{"name", "Full \"Parts\" \\ Co"},
        {"customerType", "wholesale"},
        {"contact", {{"email", "f@x.pk"}, {"phone", "03001234567"}, {"mobile", "03111234567"}}},
        {"address",
         {{"line1", "1 Mall Rd"},
          {"line2", "Floor 2"},
          {"city", "لاہور"},
          {"state", "Punjab"},
          {"postalCode", "54000"},
          {"country", "PK"}}},
        {"taxId", "NTN-7"},
        {"invoiceNumbers", {"A-1", "B,2"}},
        {"creditLimit", "1500.5"},
        {"notes", "line one\nline two"}}}});
  new_customer("Bare");
  const std::string odd = Uuid::now_v7().to_string();
  // Written by SQL because the commands would not store these forms. Of the address only city and
  // country are given, and the version starts at 7, so neither can pass by being a default.
  exec(
      "INSERT INTO customers (id, tenant_id, code, name, type, city, country, credit_limit, "
      "status, version, created_at, updated_at) VALUES ($1, $2, 'CUS-2026-00999', 'Odd row', "
      "'retail', 'Karachi', 'AE', 250, 'inactive', 7, '2026-01-02T03:04:05.120+05:00', "
      "'2026-01-02 03:04:05.123456')",
      {odd, tenant.to_string()});
  sales_order(odd, branch_a, "confirmed", "12.5");
  const json listed = ok("trading_list_customers", {{"filter", {{"page", 1}, {"pageSize", 0}}}});
  ASSERT_EQ(listed.size(), 3u);
  for (const auto& c : listed) {
    SCOPED_TRACE(c["name"].get<std::string>());
    // Whole objects are compared, so a column read from the wrong position shows up whichever
    // field it lands in.
    EXPECT_EQ(c, ok("trading_get_customer", {{"id", c["id"]}}));
  }
  // The list is newest change first, and this row's fixed change time in January puts it last.
  EXPECT_EQ(listed.back()["id"], odd);
  EXPECT_EQ(listed.back()["currentBalance"], "12.5000");
  EXPECT_EQ(listed.back()["address"]["country"], "AE");
}

TEST_F(PartyCommandsTest, DeletesAreRefusedWhileDocumentsNameTheParty) {
  const std::string c = new_customer("In Use")["id"];
  // A cancelled order counts for no balance but still names the customer, and that alone blocks
  // the delete.
  sales_order(c, branch_a, "cancelled", "1");
  EXPECT_EQ(failed("trading_delete_customer", {{"id", c}}), error("CONFLICT", kGenericParty));
  // The customer must still be readable after the refusal.
  ok("trading_get_customer", {{"id", c}});

  const std::string s = new_supplier("Paid Once")["id"];
  const std::string tx = money("supplier", s, "in", "5", "opening_balance");
  EXPECT_EQ(failed("trading_delete_supplier", {{"id", s}}), error("CONFLICT", kGenericParty));
  // The refused delete must not have marked the transaction as deleted along the way.
  EXPECT_EQ(
      count("SELECT COUNT(*) AS n FROM transactions WHERE id = $1 AND deleted_at IS NULL", {tx}),
      1);

  // An upper-case id deletes the row and keeps its audit row.
  const std::string free = new_customer("Free")["id"];
  std::string upper = free;
  // The cast to unsigned char is needed because toupper is undefined for negative char values.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  EXPECT_EQ(ok("trading_delete_customer", {{"id", upper}}), nullptr);
  EXPECT_EQ(failed("trading_get_customer", {{"id", free}}), error("NOT_FOUND", kGenericParty));
  // The audit row is looked up by the lower-case id, so the delete must have recorded the stored
  // form and not the upper-case one it was sent.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'customer:delete' AND "
                  "resource_id = $1",
                  {free}),
            1);
  EXPECT_EQ(failed("trading_delete_supplier", {{"id", "x"}}),
            error("INVALID_ID", "Invalid identifier: x"));
}

TEST_F(PartyCommandsTest, DuplicateCodesHaveTheirOwnCodes) {
  // The year is taken from the same helper as the expected codes, so the rows below hold exactly
  // the number that the first create would be given.
  const std::string year = business_year();
  exec("INSERT INTO suppliers (id, tenant_id, code, name) VALUES ($1, $2, $3, 'Taken')",
       {Uuid::new_v4().to_string(), tenant.to_string(), "SUP-" + year + "-00001"});
  exec("INSERT INTO customers (id, tenant_id, code, name) VALUES ($1, $2, $3, 'Taken')",
       {Uuid::new_v4().to_string(), tenant.to_string(), "CUS-" + year + "-00001"});
  EXPECT_EQ(failed("trading_create_supplier", {{"req",
                                                {{"name", "S"},
                                                 {"contact", json::object()},
                                                 {"paymentTermsDays", 30},
                                                 {"currencyCode", "PKR"}}}}),
            error("DUPLICATE_SUPPLIER_CODE",
                  "A supplier with code 'SUP-" + year + "-00001' already exists."));
  // The supplier's refusal quotes the code and the customer's does not, although both arise in the
  // same way.
  EXPECT_EQ(failed("trading_create_customer", {{"req",
                                                {{"name", "C"},
                                                 {"customerType", "retail"},
                                                 {"contact", json::object()},
                                                 {"invoiceNumbers", json::array()},
                                                 {"creditLimit", "0"}}}}),
            error("DUPLICATE_CUSTOMER_CODE", "A customer with this code already exists."));
  // Nothing of the refused creates stays: the numbers are given back.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customers"), 1);
  // The two existing rows were inserted by SQL, so any audit row here could come only from a
  // refused create.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 0);
}

TEST_F(PartyCommandsTest, SuppliersKeepWhatAPatchLeavesOut) {
  // Payment terms below zero and a lower-case currency are stored as sent, neither refused nor
  // changed.
  const json s = ok("trading_create_supplier", {{"req",
                                                 {{"name", "Karachi Steel"},
                                                  {"contactPerson", "Imran"},
                                                  {"contact", {{"fax", "021-1"}}},
                                                  {"website", "ks.pk"},
                                                  {"paymentTermsDays", -3},
                                                  {"currencyCode", "usd"}}}});
  EXPECT_EQ(s["paymentTermsDays"], -3);
  EXPECT_EQ(s["currencyCode"], "usd");
  EXPECT_FALSE(s.contains("address"));
  // Only the name is sent; the contact person and website must be kept, and the version rises as
  // it does for customers.
  const json u = ok("trading_update_supplier",
                    {{"id", s["id"]}, {"req", {{"name", "Karachi Steel Co"}, {"version", 0}}}});
  EXPECT_EQ(u["contactPerson"], "Imran");
  EXPECT_EQ(u["website"], "ks.pk");
  EXPECT_EQ(u["version"], 1);
  EXPECT_EQ(ok("trading_list_suppliers", {{"filter", {{"page", 1}, {"pageSize", 5}}}}).size(), 1u);
}

TEST_F(PartyCommandsTest, WithoutASessionEveryCommandFailsWithTheContextText) {
  // The session is found through this table, so emptying it signs the user out.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("trading_create_customer", {{"req",
                                                {{"name", "C"},
                                                 {"customerType", "retail"},
                                                 {"contact", {{"phone", "0300"}}},
                                                 {"invoiceNumbers", json::array()},
                                                 {"creditLimit", "0"}}}}),
            error("INTERNAL", "No active session found"));
  // A malformed id is reported even without a session, so the id is parsed before the session is
  // looked for.
  EXPECT_EQ(failed("trading_get_customer", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

}  // namespace
}  // namespace ferrovane::testing
