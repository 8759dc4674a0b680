// The loyalty settings commands through the real engine on a migrated
// SQLCipher file: the defaults answered without a row and without writing,
// the first update creating the row (captured as a create), the version
// compared before the texts, the validation rules in their order, and the
// permission.
#include "loyalty_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Drives the settings commands from the tenant's unsaved defaults through creation, update,
// conflict and refusal. An update carries the version it was based on: 0 stands for defaults with
// no row, and a success returns that version plus one, which the next request must name. Where the
// outbox is checked it is cleared first, so the rows found belong to the step being measured. A
// conflict answers with this generic text, while a validation error names the rule that failed.
constexpr std::string_view kGenericLoyalty =
    "An unexpected error occurred. Please contact support if this persists.";

class LoyaltySettingsTest : public LoyaltyCommands {};

TEST_F(LoyaltySettingsTest, DefaultsAreAnsweredWithoutARowAndNothingIsWritten) {
  clear_outbox();
  const auto first = ok("customer_programs_loyalty_get_settings");
  EXPECT_EQ(first["enabled"], false);
  EXPECT_EQ(first["conversionMode"], "fixed_value");
  EXPECT_EQ(first["conversionValue"], "0.0000");
  EXPECT_EQ(first["earnBasis"], "post_discount_pre_tax");
  EXPECT_EQ(first["version"], 0);
  EXPECT_EQ(first["tenantId"], tenant.to_string());
  EXPECT_EQ(first["createdAt"], first["updatedAt"]);
  // Settings without a value are left out of the answer rather than given as null.
  EXPECT_FALSE(first.contains("redeemMaxPercent")) << first.dump();
  EXPECT_FALSE(first.contains("pointsExpireDays")) << first.dump();
  const auto second = ok("customer_programs_loyalty_get_settings");
  // The id is stable across reads though no row holds it, which lets the first update keep it.
  EXPECT_EQ(second["id"], first["id"]);
  EXPECT_EQ(settings_rows(), 0);
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs"), 0);
  EXPECT_TRUE(outbox().empty());
}

TEST_F(LoyaltySettingsTest, TheFirstUpdateCreatesTheRowAndLaterOnesUpdateIt) {
  const auto read = ok("customer_programs_loyalty_get_settings");
  clear_outbox();
  const auto saved =
      ok("customer_programs_loyalty_update_settings",
         {{"req", settings_request(0, {{"redeemMaxPercent", "50"}, {"pointsExpireDays", 30}})}});
  EXPECT_EQ(saved["id"], read["id"]) << "the row takes the id the defaults were answered with";
  EXPECT_EQ(saved["version"], 1);
  EXPECT_EQ(saved["enabled"], true);
  EXPECT_EQ(saved["redeemMaxPercent"], "50.0000");
  EXPECT_EQ(saved["pointsExpireDays"], 30);
  EXPECT_EQ(settings_rows(), 1);
  // The number is the base version: 0 for a row that is new, and further down 1 for the update
  // that makes version 2.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"loyalty_program_settings create 0", "audit_logs create 0"}));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = 'loyalty:update' AND "
                  "resource_type = 'loyalty_program_setting' AND resource_id = $1",
                  {saved["id"].get<std::string>()}),
            1);

  clear_outbox();
  // The same values again still make a new version; null clears the expiry.
  const auto again = ok(
      "customer_programs_loyalty_update_settings",
      {{"req", settings_request(1, {{"redeemMaxPercent", "50"}, {"pointsExpireDays", nullptr}})}});
  EXPECT_EQ(again["version"], 2);
  EXPECT_EQ(again["createdAt"], saved["createdAt"]);
  // The null drops the key from the request, so a setting left out of an update is cleared, not
  // kept at its earlier 30.
  EXPECT_FALSE(again.contains("pointsExpireDays")) << again.dump();
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"loyalty_program_settings update 1", "audit_logs create 0"}));
  EXPECT_EQ(ok("customer_programs_loyalty_get_settings"), again);
}

TEST_F(LoyaltySettingsTest, AStaleVersionIsAConflictBeforeAnyTextIsRead) {
  // Both the version and the mode are wrong here; reading the mode first would answer VALIDATION
  // instead.
  EXPECT_EQ(failed("customer_programs_loyalty_update_settings",
                   {{"req", settings_request(5, {{"conversionMode", "nonsense"}})}}),
            error("CONFLICT", kGenericLoyalty));
  EXPECT_EQ(settings_rows(), 0) << "a refused first update leaves no row";
  // This makes version 1, so the 0 sent next is out of date.
  enable();
  EXPECT_EQ(failed("customer_programs_loyalty_update_settings", {{"req", settings_request(0)}}),
            error("CONFLICT", kGenericLoyalty));
}

TEST_F(LoyaltySettingsTest, ValuesAreCheckedInTheirOrderAsTheyWillBeStored) {
  struct Row {
    const char* what;
    json changes;
    std::string refusal;  // empty: accepted
  };
  // The ceiling is judged after rounding to four places: 100.00004 becomes 100.0000 and passes,
  // 100.0001 stays above and fails. When both conversion and expiry are wrong the conversion is
  // reported, which fixes their order. Spaces around a mode are accepted, other capitals are not.
  const std::vector<Row> rows = {
      {"mode with spaces", {{"conversionMode", " percent_discount "}}, ""},
      {"mode in capitals",
       {{"conversionMode", "Percent_Discount"}},
       "invalid conversion_mode: Percent_Discount"},
      {"unknown basis", {{"earnBasis", "post_discount"}}, "invalid earn_basis: post_discount"},
      {"ceiling 0", {{"redeemMaxPercent", "0"}}, ""},
      {"ceiling 100", {{"redeemMaxPercent", 100}}, ""},
      {"ceiling above 100",
       {{"redeemMaxPercent", "100.0001"}},
       "redeem_max_percent must be between 0 and 100 when set"},
      {"ceiling rounding to 100", {{"redeemMaxPercent", "100.00004"}}, ""},
      {"ceiling below 0",
       {{"redeemMaxPercent", "-1"}},
       "redeem_max_percent must be between 0 and 100 when set"},
      {"expiry 1 day", {{"pointsExpireDays", 1}}, ""},
      {"expiry 0 days", {{"pointsExpireDays", 0}}, "points_expire_days must be >= 1 when set"},
      {"conversion 0", {{"conversionValue", 0}}, ""},
      {"conversion below 0", {{"conversionValue", "-0.01"}}, "conversion_value must be >= 0"},
      {"several failing",
       {{"conversionValue", "-1"}, {"pointsExpireDays", 0}},
       "conversion_value must be >= 0"},
      {"no limit tied to the mode",
       {{"conversionMode", "percent_discount"}, {"conversionValue", "250"}},
       ""},
  };
  // Advanced just on success. If a refused update still raised the stored version, the next
  // accepted row would meet a conflict. Seven rows are accepted, so it ends at 7.
  std::int64_t version = 0;
  for (const auto& row : rows) {
    const json payload{{"req", settings_request(version, row.changes)}};
    if (row.refusal.empty()) {
      const auto saved = ok("customer_programs_loyalty_update_settings", payload);
      EXPECT_EQ(saved["version"], version + 1) << row.what;
      ++version;
    } else {
      EXPECT_EQ(failed("customer_programs_loyalty_update_settings", payload),
                error("VALIDATION", "validation error: " + row.refusal))
          << row.what;
    }
  }
  // The alias n lets the count helper read the stored version of the single row.
  EXPECT_EQ(count("SELECT version AS n FROM loyalty_program_settings"), version);
}

TEST_F(LoyaltySettingsTest, ReadingNeedsTheReadCodeAndChangingTheUpdateCode) {
  grant({"loyalty:read"});
  EXPECT_EQ(ok("customer_programs_loyalty_get_settings")["version"], 0);
  EXPECT_EQ(failed("customer_programs_loyalty_update_settings", {{"req", settings_request(0)}}),
            error("FORBIDDEN", "unauthorized: loyalty:update"));
  grant({});
  EXPECT_EQ(failed("customer_programs_loyalty_get_settings"),
            error("FORBIDDEN", "unauthorized: loyalty:read"));
  // Neither the read nor the refused update made a row.
  EXPECT_EQ(settings_rows(), 0);
}

}  // namespace
}  // namespace ferrovane::testing
