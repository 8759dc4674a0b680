/*
 * Checks the parts of the outbox that work on plain values, so no database is opened. Action and
 * status texts are converted both ways, and outbox rows are turned into the changes sent by a
 * push, where one unreadable row fails the whole batch. The list of synchronised tables is checked
 * for duplicates and used to filter a list of names.
 */
#include "persistence/local/sync_outbox.hpp"

#include <gtest/gtest.h>

#include <set>

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using domain::shared::Uuid;

TEST(OutboxTexts, ActionsAndStatusesRoundTripAndRejectAnythingElse) {
  for (auto a : {OutboxAction::Create, OutboxAction::Update, OutboxAction::Delete}) {
    EXPECT_EQ(parse_action(to_text(a)).value(), a);
  }
  for (auto s : {OutboxStatus::Pending, OutboxStatus::Failed})
    EXPECT_EQ(parse_status(to_text(s)).value(), s);
  // Parsing neither trims nor ignores case, so near misses such as "create " are refused along
  // with the empty text.
  for (const char* bad : {"Create", "create ", " delete", "", "upsert"}) {
    auto r = parse_action(bad);
    ASSERT_FALSE(r) << bad;
    // The refused text is repeated unchanged: "create " keeps its trailing space in the message.
    EXPECT_EQ(r.error(), std::string("invalid outbox action: ") + bad);
  }
  for (const char* bad : {"sent", "Pending", ""}) {
    auto r = parse_status(bad);
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), std::string("invalid outbox status: ") + bad);
  }
}

TEST(OutboxTexts, PushChangesCarryTheRowOrStopAtTheFirstBadOne) {
  // The capitals are deliberate: the change built below must carry the tenant in lower case.
  const Uuid tenant = Uuid::parse("0190B7A2-0000-7000-8000-0000000000AA").value();
  OutboxRow with_data{Uuid::parse("0190b7a2-0000-7000-8000-000000000001").value(),
                      "customers",
                      Uuid::parse("0190b7a2-0000-7000-8000-000000000002").value(),
                      OutboxAction::Update,
                      4,
                      R"({"name":"Ali"})"};
  OutboxRow without_data = with_data;
  without_data.data_json.reset();
  without_data.action = OutboxAction::Delete;

  auto ok = push_changes({with_data, without_data}, tenant);
  ASSERT_TRUE(ok);
  ASSERT_EQ(ok->size(), 2u);
  const auto& first = (*ok)[0];
  EXPECT_EQ(first.change_id, "0190b7a2-0000-7000-8000-000000000001");
  EXPECT_EQ(first.id, "0190b7a2-0000-7000-8000-000000000002");
  EXPECT_EQ(first.tenant_id, "0190b7a2-0000-7000-8000-0000000000aa");
  EXPECT_EQ(first.table, "customers");
  EXPECT_EQ(first.base_version, 4);
  EXPECT_EQ(first.action, "update");
  // The row's JSON text arrives as a parsed object, not as a quoted string.
  EXPECT_EQ(first.data, (nlohmann::json{{"name", "Ali"}}));
  EXPECT_FALSE((*ok)[1].data);
  EXPECT_EQ((*ok)[1].action, "delete");

  // The bad row stands between two good ones, so returning only the readable changes would fail
  // the test.
  OutboxRow broken = with_data;
  broken.data_json = "{";
  auto bad = push_changes({with_data, broken, without_data}, tenant);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().rfind("outbox data_json invalid: ", 0), 0u) << bad.error();
}

TEST(SyncedTables, RegistryFiltersNamesInTheGivenOrder) {
  // A set drops repeats, so equal sizes mean that no table is listed twice.
  EXPECT_EQ(std::set<std::string_view>(kSyncedTables.begin(), kSyncedTables.end()).size(),
            kSyncedTables.size());
  EXPECT_EQ(kSyncedTables.front(), "audit_logs");
  EXPECT_EQ(kSyncedTables.back(), "report_definitions");
  // The result follows the argument's order: sales_orders stays ahead of audit_logs, although
  // audit_logs is first in the registry. Sales_Orders is dropped because names match by exact
  // case.
  EXPECT_EQ(registered_tables(
                {"sync_outbox", "sales_orders", "device_sync_state", "audit_logs", "Sales_Orders"}),
            (std::vector<std::string>{"sales_orders", "audit_logs"}));
}

}  // namespace
}  // namespace ferrovane::persistence::local::sync_outbox
