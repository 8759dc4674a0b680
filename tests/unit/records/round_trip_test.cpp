// Records that have both a reader and a writer read back what they wrote,
// from the value form, from the compact text and from the pretty text.
#include <gtest/gtest.h>

#include "records/command_argument.hpp"
#include "records/foundation/login_command_input.hpp"
#include "records/foundation/runtime_preferences.hpp"
#include "records/foundation/tenant_settings.hpp"
#include "records/printing/recipient.hpp"
#include "records/trading/party_contact.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;

template <class T>
void expect_round_trip(const T& value) {
  const std::string text = write_text(value);
  auto from_value = read<T>(nlohmann::json::parse(text));
  ASSERT_TRUE(from_value) << from_value.error();
  EXPECT_EQ(write_text(from_value.value()), text);
  auto from_text = read_text<T>(write_pretty(value));
  ASSERT_TRUE(from_text) << from_text.error();
  EXPECT_EQ(write_text(from_text.value()), text);
  auto from_sorted = read<T>(to_value(value));
  ASSERT_TRUE(from_sorted) << from_sorted.error();
  EXPECT_EQ(write_text(from_sorted.value()), text);
}

TEST(RecordRoundTrip, PilotRecords) {
  expect_round_trip(
      foundation::LoginCommandInput{"a@b", "p\"w", std::string("d"), std::nullopt, true});
  foundation::RuntimePreferences prefs{
      true, foundation::ProvisionReceiptSummary{"t", "s", std::string("N"), "ok"}, false};
  expect_round_trip(prefs);
  expect_round_trip(foundation::RuntimePreferences{});
  foundation::TenantSettings settings;
  settings.decimal_places_quantity = -1;
  settings.doc_number_config.quotation = "Q\u00e9";
  expect_round_trip(settings);
  expect_round_trip(
      std::vector<printing::Recipient>{{std::nullopt, "1"}, {std::string("Ali"), "2"}});
  expect_round_trip(trading::Address{std::string("l\n1"), std::nullopt, std::nullopt,
                                     std::string("s"), std::nullopt, "PK"});
  expect_round_trip(trading::CustomerContact{std::string("e"), std::nullopt, std::string("m")});
  expect_round_trip(trading::SupplierContact{});
  const auto id =
      ds::EntityId(ds::Uuid::parse(std::string("67e55044-10b1-426f-9247-bb680e5fe0c8")).value());
  trading::CorrectSalesOrderLineRequest correct{
      id, 4, "typo",
      trading::CorrectLineReplace{id, id, ds::Quantity{ds::Decimal::parse_text("1.5000").value()},
                                  ds::Money{ds::Decimal::parse_text("-0.10").value(), "PKR"},
                                  ds::Decimal::parse_text("17").value(),
                                  ds::Decimal::parse_text("0.0").value()}};
  expect_round_trip(correct);
}

TEST(RecordRoundTrip, TenantSettingsFallBackToTheDefaultRecordWhole) {
  using foundation::TenantSettings;
  const auto required = nlohmann::json::parse(
      R"({"offline_grace_days":7,"auto_sku_prefix":"S","auto_sku_sequence":1,"negative_stock_allowed":true,)"
      R"("decimal_places_quantity":-1,"decimal_places_currency":2,"quotation_validity_days":30,)"
      R"("default_payment_terms_days":30,"unknown":{"anything":[1]}})");
  auto s = foundation::tenant_settings_or_default(required);
  EXPECT_EQ(s.decimal_places_quantity, -1);
  EXPECT_EQ(foundation::doc_number_prefix(s.doc_number_config, "quotation"), "QT");
  EXPECT_EQ(foundation::doc_number_prefix(s.doc_number_config, "investment"), "INVT");
  EXPECT_EQ(foundation::doc_number_prefix(s.doc_number_config, "nope"), std::nullopt);

  auto with_q = required;
  with_q["doc_number_config"] = {{"quotation", "Q"}};
  EXPECT_EQ(foundation::doc_number_prefix(
                foundation::tenant_settings_or_default(with_q).doc_number_config, "quotation"),
            "Q");
  EXPECT_EQ(foundation::doc_number_prefix(
                foundation::tenant_settings_or_default(with_q).doc_number_config, "sales_order"),
            "SO");

  with_q["doc_number_config"]["quotation"] = nullptr;
  with_q["auto_sku_prefix"] = "KEPT?";
  EXPECT_EQ(foundation::tenant_settings_or_default(with_q), TenantSettings{});

  auto from_array = read<foundation::DocNumberConfig>(nlohmann::json::parse(R"(["X"])"));
  ASSERT_TRUE(from_array);
  EXPECT_EQ(from_array->stock_transfer, "X");
  EXPECT_EQ(from_array->stock_take, "SKT");
}

TEST(CommandArgument, FailuresAreWrappedOnceWithKeyAndCommand) {
  const auto args = nlohmann::json::parse(R"({"input":{"email":"a"},"nothing":null})");
  auto missing_field =
      read_command_argument<foundation::LoginCommandInput>("auth_login", "input", args);
  EXPECT_EQ(missing_field.error(),
            "invalid args `input` for command `auth_login`: missing field `password`");

  auto absent = read_command_argument<foundation::LoginCommandInput>("auth_login", "req", args);
  EXPECT_EQ(
      absent.error(),
      "invalid args `req` for command `auth_login`: command auth_login missing required key req");

  auto null_record =
      read_command_argument<foundation::LoginCommandInput>("auth_login", "nothing", args);
  EXPECT_EQ(null_record.error(),
            "invalid args `nothing` for command `auth_login`: invalid type: null, expected struct "
            "LoginCommandInput");

  auto not_object = read_command_argument<foundation::LoginCommandInput>("auth_login", "input",
                                                                         nlohmann::json(5));
  EXPECT_EQ(not_object.error(),
            "invalid args `input` for command `auth_login`: command auth_login missing required "
            "key input");

  auto optional = read_optional_argument<std::string>("inv_list_ledger", "nothing", args);
  ASSERT_TRUE(optional);
  EXPECT_FALSE(optional->has_value());

  auto ok = read_command_argument<std::vector<printing::Recipient>>(
      "whatsapp_send_prepared", "recipients",
      nlohmann::json::parse(R"({"recipients":[["n","1"]]})"));
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->at(0).phone, "1");
}

}  // namespace
}  // namespace ferrovane::records
