// The location and manual adjustment reads through the real engine on
// SQLCipher, over rows written by the repositories themselves: the list by
// name with inactive locations, the get in every identifier form, the
// adjustment reads with the branch narrowing, and the refused delete.
#include <nlohmann/json.hpp>

#include "persistence/db/transaction_provider.hpp"
#include "persistence/inventory/location_repository.hpp"
#include "persistence/inventory/manual_adjustment_repository.hpp"
#include "stock_fixture.hpp"

namespace {

using ferrovane::domain::inventory::AdjustmentType;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::SystemClock;
using ferrovane::domain::shared::SystemIdGenerator;
using ferrovane::testing::StockCommands;
using nlohmann::json;
namespace inv = ferrovane::persistence::inventory;
namespace db = ferrovane::persistence::db;

// An unknown location id is answered with code NOT_FOUND but this general text, so the test pins
// the code and the wording together.
constexpr std::string_view kUnexpectedStockReads =
    "An unexpected error occurred. Please contact support if this persists.";

// Rows are written through the repositories rather than the commands, so a test can grant the read
// permissions alone and still have data.
class StockReads : public StockCommands {
 protected:
  // Gives back the new location's id. City and the other optional fields stay unset, which the
  // list test relies on.
  Uuid store(const std::string& code, const std::string& name, bool active = true) {
    inv::LocationFields f;
    f.id = Uuid::new_v4();
    f.tenant_id = tenant;
    f.name = name;
    f.code = code;
    f.is_active = active;
    db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    inv::LocationRepository(*pool_, clock).create(tx, f);
    // The repository writes inside the caller's transaction, so the commit has to come before a
    // command is expected to read the row.
    tx.commit();
    return f.id;
  }

  // Posts one adjustment in pieces and returns the created record as JSON, so a test can compare
  // it whole with what the get command answers.
  json adjust(const std::string& product_id, const Uuid& location, AdjustmentType type,
              const char* quantity) {
    inv::NewManualAdjustment a;
    a.id = Uuid::new_v4();
    a.ledger_entry_id = Uuid::new_v4();
    a.tenant_id = tenant;
    a.product_id = Uuid::parse(product_id).value();
    a.location_id = location;
    a.unit_id = unit_pc;
    a.stock_quantity = Decimal::parse_text(quantity).value();
    a.adjustment_type = type;
    a.audit_note = "count";
    a.performed_by = user;
    db::TransactionProvider provider(pool_);
    auto tx = provider.begin();
    const auto made =
        inv::ManualAdjustmentRepository(*pool_, clock, SystemIdGenerator::instance()).create(tx, a);
    tx.commit();
    // Going through the record writer and back gives the same field names and text values as a
    // command's reply.
    return json::parse(ferrovane::records::write_text(made));
  }

  SystemClock clock;
};

TEST_F(StockReads, LocationsByNameInEveryIdentifierForm) {
  grant({"location:list", "location:read"});
  store("B2", "beta");
  // Made in the order beta, Gamma, Alpha, which is neither the expected order nor its reverse, so
  // the list cannot pass by insertion order.
  const Uuid gamma = store("C3", "Gamma", false);
  store("A1", "Alpha");
  const auto listed = ok("inv_list_locations");
  ASSERT_EQ(listed.size(), 3U);
  // The database's byte order: upper case before lower case; inactive ones included.
  EXPECT_EQ(listed[0]["name"], "Alpha");
  // "G" is byte 0x47 and "b" is 0x62, so Gamma precedes beta; a case-blind sort would swap them.
  EXPECT_EQ(listed[1]["name"], "Gamma");
  EXPECT_EQ(listed[1]["isActive"], false);
  EXPECT_EQ(listed[2]["name"], "beta");
  // An unset field is left out of the reply instead of being sent as null.
  EXPECT_FALSE(listed[0].contains("city"));

  std::string upper = gamma.to_string();
  // The cast to unsigned char is needed because std::toupper is undefined for negative values
  // other than EOF.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  std::string bare = gamma.to_string();
  std::erase(bare, '-');
  // Hyphenated, upper case, braced, 32 bare digits and URN all have to reach the same row.
  for (const std::string& form :
       {gamma.to_string(), upper, "{" + upper + "}", bare, "urn:uuid:" + gamma.to_string()}) {
    EXPECT_EQ(ok("inv_get_location", {{"id", form}})["code"], "C3") << form;
  }
  EXPECT_EQ(failed("inv_get_location", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // A well-formed id without a row is a different refusal from text that does not parse.
  EXPECT_EQ(failed("inv_get_location", {{"id", Uuid::new_v4().to_string()}}),
            error("NOT_FOUND", kUnexpectedStockReads));

  grant({});
  EXPECT_EQ(failed("inv_list_locations"), error("FORBIDDEN", "Unauthorized: location:list"));
  EXPECT_EQ(failed("inv_get_location", {{"id", gamma.to_string()}}),
            error("FORBIDDEN", "Unauthorized: location:read"));
  // Without the profile row there is no session. The list reports that, but the get parses its id
  // first, so "abc" is still INVALID_ID.
  exec("DELETE FROM user_profile_cache");
  EXPECT_EQ(failed("inv_list_locations"), error("INTERNAL", "No active session found"));
  EXPECT_EQ(failed("inv_get_location", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
}

TEST_F(StockReads, AdjustmentsNarrowedToTheBranchAndNeverDeleted) {
  grant({"inventory:read", "inventory:list", "inventory:adjust"});
  const std::string item = product("P1");
  const Uuid a = store("A", "Store A");
  const Uuid b = store("B", "Store B");
  // Store A goes to 5 and is then set to 3; store B gets one removal. That makes two rows for A
  // and one for B.
  const auto first = adjust(item, a, AdjustmentType::Add, "5");
  adjust(item, b, AdjustmentType::Remove, "2");
  const auto third = adjust(item, a, AdjustmentType::Set, "3");
  // Set replaces the balance: 5 becomes 3, where an addition would have given 8.
  EXPECT_EQ(third["balanceAfter"], "3");
  EXPECT_EQ(on_hand(item, a.to_string()), "3");

  const std::string id = first["id"].get<std::string>();
  // Key order is checked on the raw text because parsing into nlohmann::json sorts the keys, which
  // would put locationId before sku whatever the command wrote.
  const auto text = call("inv_get_adjustment", {{"id", id}}).json_text;
  EXPECT_LT(text.find("\"sku\""), text.find("\"locationId\""));
  EXPECT_EQ(json::parse(text), first);
  EXPECT_EQ(first["productName"], "Product P1");
  EXPECT_EQ(first["locationName"], "Store A");

  EXPECT_EQ(ok("inv_list_adjustments").size(), 3U);
  EXPECT_EQ(ok("inv_list_adjustments", {{"locationId", b.to_string()}}).size(), 1U);
  bind_to_branch(a.to_string());
  // Bound to A, the user gets A's two rows whether the filter is left out, names B or is null: the
  // branch replaces the filter and no error is raised.
  for (const json& args :
       {json::object(), json{{"locationId", b.to_string()}}, json{{"locationId", nullptr}}}) {
    const auto listed = ok("inv_list_adjustments", args);
    ASSERT_EQ(listed.size(), 2U) << args.dump();
    for (const auto& row : listed) EXPECT_EQ(row["locationId"], a.to_string());
  }
  // An empty string does not count as "no filter"; it is parsed as an id and refused.
  EXPECT_EQ(failed("inv_list_adjustments", {{"locationId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));

  // Taken before the refused deletes, so the comparison at the end shows that they posted no
  // reversing entry.
  const auto ledger = count("SELECT COUNT(*) AS n FROM inventory_ledger");
  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", id}}),
            error("VALIDATION",
                  "Manual adjustments post inventory immediately and cannot be deleted. Create a "
                  "compensating adjustment instead."));
  const std::string unknown = Uuid::new_v4().to_string();
  // The row is looked up before deletion is refused, so an unknown id gets not found and not the
  // advice about a compensating adjustment.
  for (const char* command : {"inv_get_adjustment", "inv_delete_adjustment"}) {
    EXPECT_EQ(failed(command, {{"id", unknown}}),
              error("ADJUSTMENT_NOT_FOUND", "Manual adjustment not found"));
  }
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM manual_adjustments"), 3);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), ledger);

  grant({});
  // The permission comes before the lookup: the same unknown id now gives FORBIDDEN.
  EXPECT_EQ(failed("inv_get_adjustment", {{"id", unknown}}),
            error("FORBIDDEN", "Unauthorized: inventory:read"));
  EXPECT_EQ(failed("inv_list_adjustments"), error("FORBIDDEN", "Unauthorized: inventory:list"));
  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", unknown}}),
            error("FORBIDDEN", "Unauthorized: inventory:adjust"));
  exec("DELETE FROM user_profile_cache");
  // The delete asks for the session before it parses the id, the reverse of the location get
  // above.
  EXPECT_EQ(failed("inv_delete_adjustment", {{"id", "abc"}}),
            error("INTERNAL", "No active session found"));
}

}  // namespace
