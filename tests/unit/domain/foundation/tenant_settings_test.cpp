/*
 * Pins the default tenant settings and the table that ties each document number prefix to its
 * member in the configuration. The second test walks that table through its member pointers, so
 * the table, the defaults and the members have to stay in step.
 */
#include "domain/foundation/tenant_settings.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ferrovane::domain::foundation {
namespace {

TEST(TenantSettings, Defaults) {
  const auto s = TenantSettings::default_settings();
  EXPECT_EQ(s.offline_grace_days, 7);
  EXPECT_TRUE(s.negative_stock_allowed);
  EXPECT_EQ(s.auto_sku_prefix, "SKU-");
  EXPECT_EQ(s.auto_sku_sequence, 1000);
  EXPECT_EQ(s.decimal_places_quantity, 4);
  EXPECT_EQ(s.decimal_places_currency, 2);
  EXPECT_EQ(s.quotation_validity_days, 30);
  EXPECT_EQ(s.default_payment_terms_days, 30);
  EXPECT_EQ(s.doc_number_config, DocNumberConfig::default_config());
  EXPECT_EQ(s.doc_number_config.sales_order, "SO");
  EXPECT_EQ(s.doc_number_config.equity_transaction, "EQTX");
  // One prefix may begin with another, as INV and INVT do; they just have to differ as a whole.
  EXPECT_EQ(s.doc_number_config.investor, "INV");
  EXPECT_EQ(s.doc_number_config.investment, "INVT");
}

TEST(TenantSettings, DocNumberFieldTableCoversEveryPrefixInDeclaredOrder) {
  EXPECT_EQ(kDocNumberFields.front().key, "stock_transfer");
  EXPECT_EQ(kDocNumberFields.back().key, "expense_category");
  const DocNumberConfig config = DocNumberConfig::default_config();
  std::set<std::string> prefixes;
  for (const auto& f : kDocNumberFields) {
    EXPECT_EQ(config.*f.member, f.default_prefix()) << f.key;
    const std::string& p = config.*f.member;
    EXPECT_GE(p.size(), 2U);
    EXPECT_LE(p.size(), 4U);
    // A set ignores repeats, so two rows with one prefix, or two rows pointing at one member, add
    // a single entry here.
    prefixes.insert(p);
  }
  EXPECT_EQ(prefixes.size(), 25U);  // distinct prefixes and members
}

}  // namespace
}  // namespace ferrovane::domain::foundation
