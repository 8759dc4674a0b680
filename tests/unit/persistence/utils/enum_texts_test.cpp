/*
 * Checks the small helpers that turn domain values into the texts and bound values a query takes,
 * and that read optional values back. They share no state; the common theme is how an absent value
 * travels, as an empty optional in and out. Only the stock take number needs a database, and there
 * a SQLite connection serves just to build rows.
 */
#include "persistence/utils/enum_texts.hpp"

#include <gtest/gtest.h>

#include "unit/persistence/db/support.hpp"

namespace ferrovane::persistence::utils {
namespace {

using namespace domain::shared;
using domain::errors::GovernanceError;

TEST(EnumTexts, OptionalEnumsBindTheirStoredTextOrNothing) {
  EXPECT_EQ(enum_text<ProfitBasis>(std::nullopt), std::nullopt);
  EXPECT_EQ(enum_text<ProfitBasis>(ProfitBasis::Net), "net");
  EXPECT_EQ(enum_text<SettlementMethod>(SettlementMethod::PurchaseOffset), "purchase_offset");
  EXPECT_EQ(enum_text<SettlementMethod>(SettlementMethod::CreditBalance), "credit_balance");
  EXPECT_EQ(enum_text<TxPaymentMethod>(TxPaymentMethod::Cash), "cash");
  EXPECT_EQ(enum_text<TxPaymentMethod>(TxPaymentMethod::Other), "other");
  EXPECT_EQ(enum_text<PartyType>(PartyType::Investor), "investor");
  // Pins the number of stored texts, so adding or dropping a payroll payment method fails here
  // until the test is changed too.
  EXPECT_EQ(kPayrollPaymentMethodTexts.size(), 3u);
  EXPECT_EQ(enum_text<PayrollPaymentMethod>(PayrollPaymentMethod::Other), "other");
  EXPECT_EQ(optional_text(false, "x"), std::nullopt);
  EXPECT_EQ(optional_text(true, "notes"), "notes");
}

TEST(EnumTexts, DatesAndLabels) {
  const auto d = BusinessDate::from_ymd(2026, 3, 31).value();
  EXPECT_EQ(date_text(d), "2026-03-31");
  EXPECT_EQ(month_label(d), "Mar 2026");
  EXPECT_EQ(month_label(BusinessDate::from_ymd(2025, 12, 1).value()), "Dec 2025");
  EXPECT_EQ(payout_label(), "Payout");
  EXPECT_EQ(stock_take_label(), "Stock take");

  EXPECT_EQ(parse_optional_date(std::nullopt, kInvestmentEndDateContext), std::nullopt);
  EXPECT_EQ(parse_optional_date(std::string("2026-02-28"), kInvestmentEndDateContext),
            BusinessDate::from_ymd(2026, 2, 28).value());
  // A day that does not exist, the wrong separators and a word. Each must be reported as a
  // validation error that names the field passed as context, not be read as an absent date.
  for (const char* bad : {"2026-02-30", "2026/02/01", "soon"}) {
    try {
      parse_optional_date(std::string(bad), kInvestmentEndDateContext);
      ADD_FAILURE() << bad;
    } catch (const GovernanceError& e) {
      EXPECT_EQ(e.variant(), GovernanceError::Variant::Validation);
      EXPECT_EQ(e.message().rfind("validation error: Investment.end_date: ", 0), 0u) << e.message();
    }
  }
}

TEST(EnumTexts, PartyStatementValuesAndStockTakeNumber) {
  const Uuid t = Uuid::parse("0190b7a2-0000-7000-8000-000000000001").value();
  // Without a location there are four values, with one there are five. The location comes last, so
  // the positions of the tenant, party and dates do not shift.
  EXPECT_EQ(party_statement_values(db::BackendKind::Sqlite, t, t, "2025-01-01", "2025-01-31",
                                   std::nullopt)
                .size(),
            4u);
  auto with_location =
      party_statement_values(db::BackendKind::Postgres, t, t, "2025-01-01", "2025-01-31", t);
  ASSERT_EQ(with_location.size(), 5u);
  // On PostgreSQL the start date is bound as a date even though it is passed in as text.
  EXPECT_EQ(with_location[2].kind(), db::ValueKind::date);
  EXPECT_EQ(with_location[4], db::Value::uuid(t));
  EXPECT_EQ(party_statement_error(db::Error::custom("boom")).message(),
            "Repository error: Custom Error: boom");

  // Declared before the connection so that it is destroyed after it; the database lives in this
  // directory.
  testing::TempDir dir;
  auto conn = db::SqliteConnection::open(testing::sqlite_options(dir));
  auto row = conn->fetch_one("SELECT 'ST-1' AS stock_take_number, NULL AS other");
  // A number given by the caller wins over the one in the row.
  EXPECT_EQ(stock_take_number_or(std::string("given"), row), "given");
  EXPECT_EQ(stock_take_number_or(std::nullopt, row), "ST-1");
  // A missing column and, below, an integer in its place both give no number and do not throw, so
  // the helper can be used on rows that never selected it.
  auto without = conn->fetch_one("SELECT 1 AS x");
  EXPECT_EQ(stock_take_number_or(std::nullopt, without), std::nullopt);
  auto wrong_type = conn->fetch_one("SELECT 5 AS stock_take_number");
  EXPECT_EQ(stock_take_number_or(std::nullopt, wrong_type), std::nullopt);
}

}  // namespace
}  // namespace ferrovane::persistence::utils
