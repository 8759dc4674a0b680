// Shared nested records and the records written only as command replies.
#include <gtest/gtest.h>

#include "records/catalog/product_uom_record.hpp"
#include "records/foundation/workspace_replies.hpp"
#include "records/inventory/stock_summaries.hpp"
#include "records/printing/whatsapp_share_mode.hpp"
#include "records/trading/order_summaries.hpp"

namespace ferrovane::records {
namespace {

namespace ds = ferrovane::domain::shared;

ds::Decimal dec_reply(std::string_view text) {
  return ds::Decimal::parse_text(text).value();
}

TEST(ReplyBodies, OmittedAndNullAbsences) {
  inventory::StockSummary stock;
  stock.snapshot_count = 3;
  EXPECT_EQ(
      reply_body(stock).json,
      R"({"snapshotCount":3,"negativeStockCount":0,"outOfStockCount":0,"lowStockCount":0,"isStale":false})");
  stock.total_stock_value = dec_reply("10.0000");
  stock.last_synced_at = ds::Timestamp::from_utc(2025, 1, 2, 3, 4, 5, 0);
  EXPECT_EQ(
      reply_body(stock).json,
      R"({"snapshotCount":3,"negativeStockCount":0,"outOfStockCount":0,"lowStockCount":0,)"
      R"("totalStockValue":"10.0000","lastSyncedAt":"2025-01-02T03:04:05Z","isStale":false})");

  inventory::LedgerSummary ledger{
      1, 2, 1, 1, dec_reply("5.0000"), dec_reply("3.0000"), dec_reply("2.0000"), std::nullopt};
  EXPECT_EQ(reply_body(ledger).json,
            R"({"productCount":1,"totalEntries":2,"entriesIn":1,"entriesOut":1,"totalIn":"5.0000",)"
            R"("totalOut":"3.0000","netMovement":"2.0000","closingBalance":null})");

  EXPECT_EQ(reply_body(printing::WhatsappShareMode::Direct).json, R"("direct")");
  EXPECT_EQ(reply_body(printing::WhatsappShareMode::ClipboardFallback).json,
            R"("clipboard_fallback")");
  EXPECT_EQ(reply_body(foundation::TenantLookupResult{"not-a-uuid", "Shop", "shop"}).json,
            R"({"tenantId":"not-a-uuid","name":"Shop","slug":"shop"})");
  EXPECT_EQ(reply_body(foundation::DiagnosticsExportResult{42}).json, R"({"eventCount":42})");
}

TEST(ReplyBodies, SharedNestedRecords) {
  catalog::ProductUomRecord uom{std::nullopt, "pcs", std::nullopt, "box", "pcs"};
  EXPECT_EQ(write_text(uom),
            R"({"stockUnitId":null,"stockUom":"pcs","purchaseUom":"box","salesUom":"pcs"})");
  trading::OrderAmounts amounts{dec_reply("100.0000"), dec_reply("17.0000"),  dec_reply("0.0000"),
                                dec_reply("5.0000"),   dec_reply("122.0000"), dec_reply("0.0000")};
  EXPECT_EQ(
      write_text(amounts),
      R"({"subtotal":"100.0000","tax_amount":"17.0000","discount_amount":"0.0000","shipping_amount":"5.0000",)"
      R"("total_amount":"122.0000","paid_amount":"0.0000"})");
  auto back = read<trading::OrderAmounts>(to_value(amounts));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(write_text(back.value()), write_text(amounts));

  const auto id =
      ds::EntityId(ds::Uuid::parse(std::string("67e55044-10b1-426f-9247-bb680e5fe0c8")).value());
  EXPECT_EQ(write_text(trading::TradingUserSummary{id, "Sana"}),
            R"({"id":"67e55044-10b1-426f-9247-bb680e5fe0c8","name":"Sana"})");

  // A long body (well past the first 128 bytes) is written whole.
  std::vector<trading::TradingUserSummary> many(40, trading::TradingUserSummary{id, "Sana"});
  const auto body = reply_body(many);
  ASSERT_TRUE(body.json);
  EXPECT_EQ(body.json->size(), 2 + 40 * 59 + 39);
}

}  // namespace
}  // namespace ferrovane::records
