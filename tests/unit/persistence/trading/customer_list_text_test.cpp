// The customer list's text written straight from the rows is the text of
// the records the list reads, for every stored form a row may hold: the
// forms the desktop writes itself (taken from the cells) and the ones other
// writers leave (a lower-case or blank code, an id in capitals, an amount
// or instant in another spelling, an INTEGER amount), which go through the
// record. On the shared schema (balances added up from their rows) and on
// the desktop's (kept balances), paged, searched and whole.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "persistence/db/binders.hpp"
#include "persistence/trading/customer_repository.hpp"
#include "records/record.hpp"
#include "support/template_db.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::trading {
namespace {

using domain::shared::Uuid;
using records::trading::CustomerFilter;
using testing::Schema;

// This id also serves as the id of the one user, so it can be given as created_by in the balance
// rows.
const Uuid kTenant = Uuid::parse("0190b7a2-0000-7000-8000-0000000000c1").value();
const Uuid kLevel = Uuid::parse("0190b7a2-0000-7000-8000-0000000000c2").value();

// One stored customer: every column the list reads, as a writer left it.
struct Stored {
  // Columns that a case leaves NULL or stores as another type are db::Value; the others are plain
  // strings. The defaults describe an ordinary customer, so each case changes only what it is
  // about.
  std::string id;
  db::Value code = db::Value::null(db::ValueKind::text);
  std::string name;
  std::string type = "retail";
  db::Value price_level = db::Value::null(db::ValueKind::text);
  db::Value email = db::Value::null(db::ValueKind::text);
  db::Value phone = db::Value::null(db::ValueKind::text);
  db::Value line1 = db::Value::null(db::ValueKind::text);
  db::Value line2 = db::Value::null(db::ValueKind::text);
  db::Value city = db::Value::null(db::ValueKind::text);
  db::Value state = db::Value::null(db::ValueKind::text);
  db::Value postal = db::Value::null(db::ValueKind::text);
  std::string country = "PK";
  db::Value invoices = db::Value::null(db::ValueKind::text);
  db::Value credit = db::Value::text("1000.0000");
  db::Value notes = db::Value::null(db::ValueKind::text);
  std::string status = "active";
  std::string updated_at;
  std::string created_at = "2026-01-01T00:00:00.000Z";
};

db::Value text(const char* t) {
  return db::Value::text(t);
}

std::vector<Stored> stored_customers() {
  std::vector<Stored> out;
  // The returned reference points into the vector and is good only until the next add, which may
  // move the elements. Each caller finishes its changes before adding another customer.
  const auto add = [&](const std::string& code, const std::string& name) -> Stored& {
    Stored s;
    s.id = Uuid::now_v7().to_string();
    s.code = db::Value::text(code);
    s.name = name;
    // Each customer gets its own update time. Starting at 10 keeps the seconds at two digits
    // without padding: the first row has 10 and the nineteenth 28. More than 50 rows would run
    // past 59.
    s.updated_at = "2026-01-02T00:00:" + std::to_string(10 + out.size()) + ".000Z";
    out.push_back(std::move(s));
    return out.back();
  };
  add("CUS-2026-000001", "Plain");
  {
    // The quote, backslash, newline and characters beyond ASCII all have to come out correctly
    // escaped or encoded when the JSON is written directly.
    auto& c = add("CUS-2026-000002", "Quote \" back\\slash\nline \u00e9 \U0001F600");
    c.type = "wholesale";
    c.status = "blocked";
    c.email = text("a@b.pk");
    c.phone = text("0300 1234567");
    c.notes = text("tab\there");
    c.price_level = db::Value::text(kLevel.to_string());
  }
  add("cus-lower", "Lower-case code");
  add("   ", "Blank code");
  add(" CUS-PADDED ", "Padded code");
  add("\u06a9\u0648\u0688", "Non-ASCII code");
  // One character over the longest code the record keeps, so it is read as UNKNOWN, just like the
  // blank code.
  add(std::string(51, 'X'), "Code too long");
  add("X", "Shortest code").type = "no-such-type";
  {
    auto& c = add("CUS-ADDR-1", "Address in PK");
    // The country keeps its default here, so the city alone has to bring about an address.
    c.city = text("Lahore");
  }
  {
    auto& c = add("CUS-ADDR-2", "Address abroad only");
    c.country = "AE";
    c.line2 = text("Second line");
    c.state = text("Dubai");
  }
  {
    auto& c = add("CUS-ADDR-3", "Full address");
    c.line1 = text("1 Mall Road");
    c.line2 = text("Block \"B\"");
    c.city = text("Karachi");
    c.state = text("Sindh");
    c.postal = text("74000");
  }
  // The plain form has stray spaces, an empty entry and a repeated number, so both ways of writing
  // must tidy the list alike.
  add("CUS-INV-1", "Plain invoices").invoices = text(" INV-1, INV-2,,INV-1 ");
  // The JSON form holds a comma inside an entry, which splitting at commas would break in two.
  add("CUS-INV-2", "JSON invoices").invoices = text(R"(["A,1","B"])");
  add("CUS-CREDIT-1", "Credit without places").credit = text("1000");
  // Stored as an INTEGER and not as text, which is why the credit field is a db::Value.
  add("CUS-CREDIT-2", "Credit as an integer").credit = db::Value::i64(5);
  add("CUS-CREDIT-3", "Credit with one place").credit = text("12.5");
  add("CUS-TIME-1", "Instant with a space").created_at = "2026-01-01 08:30:00";
  add("CUS-TIME-2", "Instant with an offset").created_at = "2026-01-01T08:30:00+05:00";
  {
    // This customer must stay last: the balance loop in SetUp leaves out the final row, and the
    // list test finds this one through customers_.back().
    auto& c = add("CUS-ID-1", "Id in capitals");
    // The cast to unsigned char is needed because toupper is undefined for negative char values.
    for (auto& ch : c.id) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return out;
}

// Every test in this fixture runs once for each schema named at the end of the file, on a database
// newly filled by SetUp.
class CustomerListText : public ::testing::TestWithParam<Schema> {
 protected:
  void SetUp() override {
    pool_ = testing::open_migrated_sqlite(testing::sqlite_options(dir_), GetParam());
    testing::insert_tenant(*pool_, kTenant);
    // The tenant, user and price level go in before the customers and transactions that refer to
    // them.
    pool_->execute(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ($1, "
        "$1, 'a@b.c', 'x', 'Admin', 'active')",
        {db::Value::text(kTenant.to_string())});
    pool_->execute(
        "INSERT INTO price_levels (id, tenant_id, name, slug) VALUES ($1, $2, 'Gold', 'gold')",
        {db::Value::text(kLevel.to_string()), db::Value::text(kTenant.to_string())});
    customers_ = stored_customers();
    for (const auto& c : customers_) {
      // The cells are bound as they stand, without going through the repository, which is how
      // spellings it might not write itself get into the table.
      pool_->execute(
          "INSERT INTO customers (id, tenant_id, code, name, type, price_level_id, email, phone, "
          "address_line1, address_line2, city, state, postal_code, country, invoice_numbers, "
          "credit_limit, notes, status, version, created_at, updated_at) VALUES ($1, $2, $3, $4, "
          "$5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, $18, 3, $19, $20)",
          {db::Value::text(c.id),
           db::Value::text(kTenant.to_string()),
           c.code,
           db::Value::text(c.name),
           db::Value::text(c.type),
           c.price_level,
           c.email,
           c.phone,
           c.line1,
           c.line2,
           c.city,
           c.state,
           c.postal,
           db::Value::text(c.country),
           c.invoices,
           c.credit,
           c.notes,
           db::Value::text(c.status),
           db::Value::text(c.created_at),
           db::Value::text(c.updated_at)});
    }
    // Balances for some customers: money they owe from an opening balance.
    // (Not for the id in capitals, whose money rows a page looks up by the
    // id's canonical text.)
    for (std::size_t i = 0; i + 1 < customers_.size(); i += 3) {
      // The loop takes every third customer, 0 to 15 of the 19. Index 18, the id in capitals,
      // would be next, and only the i + 1 bound keeps it out. The amounts have three decimals and
      // differ by row: 100.120 for index 0, 103.123 for index 3.
      pool_->execute(
          "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, party_type, party_id, "
          "amount, reference_type, status, created_by) VALUES ($1, $2, 'out', '2026-01-02', "
          "'customer', $3, $4, 'opening_balance', 'posted', $2)",
          {db::Value::text(Uuid::now_v7().to_string()), db::Value::text(kTenant.to_string()),
           db::Value::text(customers_[i].id),
           db::Value::text(std::to_string(100 + i) + ".12" + std::to_string(i % 10))});
    }
    repo_ = std::make_unique<CustomerRepository>(*pool_, clock_);
  }
  void TearDown() override { pool_->close(); }

  // Takes the direct path, where the repository writes the JSON into the writer itself. It must
  // get the same filter as through_records for the two texts to be comparable.
  std::string written(const CustomerFilter& filter) {
    records::TextWriter w;
    repo_->write_listed(kTenant, filter, std::nullopt, w);
    return w.take();
  }
  // The reference path: the list is read into records first and these are then written as text.
  std::string through_records(const CustomerFilter& filter) {
    return records::write_text(repo_->list(kTenant, filter, std::nullopt));
  }

  // Members are destroyed in reverse order, so the repository goes before the clock and pool it
  // was given, and the folder holding the database file goes last. Keep this order when adding
  // members.
  testing::TempDir dir_;
  std::shared_ptr<db::Pool> pool_;
  domain::shared::ManualClock clock_{domain::shared::Timestamp::from_utc(2026, 1, 3)};
  std::vector<Stored> customers_;
  std::unique_ptr<CustomerRepository> repo_;
};

TEST_P(CustomerListText, IsTheTextOfTheListedRecordsForEveryStoredForm) {
  struct Case {
    const char* name;
    CustomerFilter filter;
  };
  CustomerFilter whole;
  whole.page = 1;
  // A page size of 0 asks for the whole list, as the count check further down confirms.
  whole.page_size = 0;
  CustomerFilter first_page = whole;
  first_page.page_size = 7;
  CustomerFilter third_page = first_page;
  // With 7 to a page, the 19 customers leave 5 for page three, so a page that is not full is
  // covered too.
  third_page.page = 3;
  CustomerFilter searched = whole;
  searched.search = "code";
  // Only the customer with the quote and backslash in its name is stored as blocked.
  CustomerFilter blocked = whole;
  blocked.status = records::trading::PartyStatus::Blocked;
  CustomerFilter none = whole;
  // Covers the empty result, which must still be a valid JSON text.
  none.search = "no such customer";
  for (const auto& [name, filter] :
       {Case{"whole", whole}, Case{"first page", first_page}, Case{"third page", third_page},
        Case{"searched", searched}, Case{"blocked", blocked}, Case{"none", none}}) {
    SCOPED_TRACE(name);
    const std::string expected = through_records(filter);
    // The texts are compared character by character, so the order of the keys and the spacing must
    // match as well as the values.
    EXPECT_EQ(written(filter), expected);
    // Equal texts could both be malformed, so one of them is also checked to be JSON.
    EXPECT_TRUE(nlohmann::json::accept(expected));
  }
  // The whole list holds every row, and the forms the rule changes read as
  // the record reads them.
  const auto listed = nlohmann::json::parse(written(whole));
  ASSERT_EQ(listed.size(), customers_.size());
  std::map<std::string, nlohmann::json> by_name;
  // The names in stored_customers are all different, so no entry overwrites another.
  for (const auto& c : listed) by_name[c["name"].get<std::string>()] = c;
  EXPECT_EQ(by_name["Lower-case code"]["code"], "CUS-LOWER");
  EXPECT_EQ(by_name["Blank code"]["code"], "UNKNOWN");
  EXPECT_EQ(by_name["Padded code"]["code"], "CUS-PADDED");
  EXPECT_EQ(by_name["Code too long"]["code"], "UNKNOWN");
  // The row was stored in capitals, while the list shows the canonical spelling that parsing and
  // printing the id gives.
  EXPECT_EQ(by_name["Id in capitals"]["id"], Uuid::parse(customers_.back().id)->to_string());
  // The opening balance stored as 100.120 for the first customer is shown with four decimals, on
  // both schemas.
  EXPECT_EQ(by_name["Plain"]["currentBalance"], "100.1200");
  // This row has only the default country PK, which alone does not make an address.
  EXPECT_FALSE(by_name["Plain"].contains("address"));
  EXPECT_EQ(by_name["Address abroad only"]["address"]["country"], "AE");
}

TEST_P(CustomerListText, AStoredValueThatDoesNotReadFailsTheListAsTheRecordsDo) {
  // One unreadable amount among otherwise readable rows is enough to fail the whole list.
  pool_->execute("UPDATE customers SET credit_limit = 'lots' WHERE code = 'CUS-INV-1'", {});
  CustomerFilter whole;
  whole.page_size = 0;
  // Turns the outcome into text: the exception's message, or "no failure" when the read succeeds.
  // One comparison then covers both whether a path fails and what it says.
  const auto failure = [&](auto&& read) -> std::string {
    try {
      read();
    } catch (const std::exception& e) {
      return e.what();
    }
    return "no failure";
  };
  const std::string expected = failure([&] { (void)through_records(whole); });
  // Without this check the test would also pass if both paths accepted the value, since both would
  // return "no failure".
  EXPECT_NE(expected.find("credit_limit"), std::string::npos) << expected;
  EXPECT_EQ(failure([&] { (void)written(whole); }), expected);
}

INSTANTIATE_TEST_SUITE_P(Schemas, CustomerListText,
                         ::testing::Values(Schema::Shared, Schema::Desktop),
                         [](const ::testing::TestParamInfo<Schema>& schema) {
                           // The returned word becomes the end of the test's name, so a failure
                           // shows which schema it happened on.
                           return schema.param == Schema::Shared ? "Shared" : "Desktop";
                         });

}  // namespace
}  // namespace ferrovane::persistence::trading
