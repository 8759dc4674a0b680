// The stock transfer commands through the real engine on SQLCipher: every
// command in every status (allowed, or its exact refusal, and the stock at
// both locations afterwards), quantities in any unit, the branch rule, the
// outbox rows of every change, and an edit racing a dispatch.
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// Drives the transfer commands by name with JSON arguments and judges them by the JSON reply, by
// the stock texts and by direct SQL on the ledger and the outbox. The fixture makes two products
// and two locations for each test; its helpers build the request, and in_status walks a new
// transfer through the real commands to a wanted status. The database is shared by all steps of a
// test, so the outbox, ledger or snapshots are emptied before a step whose rows are counted
// exactly. The race test is the only one that calls commands from a second thread.
constexpr const char* kAllTransfer[] = {
    "stock_transfer:list",    "stock_transfer:read",   "stock_transfer:create",
    "stock_transfer:update",  "stock_transfer:delete", "stock_transfer:dispatch",
    "stock_transfer:receive", "stock_transfer:cancel", "location:create",
    "inventory:adjust",       "inventory:list"};

class TransferCommands : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    // A grant replaces the one before it: RequestRefusals later grants stock_transfer:read alone
    // and then expects dispatch to be refused.
    grant(std::vector<std::string>(std::begin(kAllTransfer), std::end(kAllTransfer)));
    item = product("P1");
    other = product("P2");
    source = location("SRC");
    target = location("DST");
  }

  // The quantity travels as text, so a fraction such as "0.5" arrives exactly as written.
  json line(const std::string& product_id, const std::string& quantity, const Uuid& unit) {
    return json{{"productId", product_id}, {"unitId", unit.to_string()}, {"quantity", quantity}};
  }
  // An empty `from` or `to` stands for the fixture's own source or target, so this helper cannot
  // send an empty location id. Create and update take the same shape.
  json request(json lines, const std::string& from = "", const std::string& to = "") {
    return json{{"fromLocationId", from.empty() ? source : from},
                {"toLocationId", to.empty() ? target : to},
                {"notes", "weekly"},
                {"lineItems", std::move(lines)}};
  }
  json create(json lines) {
    return ok("inv_create_transfer", {{"req", request(std::move(lines))}});
  }

  // A transfer brought to `status`: 2 boxes of P1 and 3 pieces of P2.
  std::string in_status(const std::string& status) {
    // A box of P1 is 12 pieces, so its line moves 24. The second product gives each transfer two
    // lines, and so two ledger rows per movement.
    const auto made = create(json::array({line(item, "2", unit_box), line(other, "3", unit_pc)}));
    const std::string id = made["id"];
    // A receipt is allowed only from in_transit, so "received" has to pass through the dispatch
    // too. "cancelled" is reached straight from draft and therefore never moves stock; any other
    // text leaves a draft.
    if (status == "in_transit" || status == "received") ok("inv_dispatch_transfer", {{"id", id}});
    if (status == "received") ok("inv_receive_transfer", {{"id", id}});
    if (status == "cancelled") ok("inv_cancel_transfer", {{"id", id}});
    return id;
  }

  // "-" means there is no stock figure at all, which differs from "0", stock that moved and came
  // back. Cancelling in transit leaves "0" at the source and "-" at the destination.
  std::string stock(const std::string& product_id, const std::string& location_id) {
    const std::string text = on_hand(product_id, location_id);
    return text.empty() ? "-" : text;
  }

  std::string item, other, source, target;
};

TEST_F(TransferCommands, EveryCommandInEveryStatus) {
  // One row per pair of status and command, 4 x 5 = 20. `refusal` holds only the part of the
  // message that varies.
  struct Row {
    const char* status;
    const char* command;
    const char* refusal;  // empty: allowed
    // Nothing is stocked beforehand, so a dispatch takes the source below zero: 0 - 24 = "-24".
    const char* source_stock;
    const char* target_stock;
  };
  // Stock of P1 (2 boxes = 24 pieces) at the source and the destination after the command.
  const Row rows[] = {
      {"draft", "inv_update_transfer", "", "-", "-"},
      {"draft", "inv_delete_transfer", "", "-", "-"},
      {"draft", "inv_dispatch_transfer", "", "-24", "-"},
      {"draft", "inv_receive_transfer", "from draft to received", "-", "-"},
      {"draft", "inv_cancel_transfer", "", "-", "-"},
      {"in_transit", "inv_update_transfer", "Can only update draft transfers", "-24", "-"},
      {"in_transit", "inv_delete_transfer", "from in_transit to deleted", "-24", "-"},
      {"in_transit", "inv_dispatch_transfer", "from in_transit to in_transit", "-24", "-"},
      {"in_transit", "inv_receive_transfer", "", "-24", "24"},
      {"in_transit", "inv_cancel_transfer", "", "0", "-"},
      {"received", "inv_update_transfer", "Can only update draft transfers", "-24", "24"},
      {"received", "inv_delete_transfer", "from received to deleted", "-24", "24"},
      {"received", "inv_dispatch_transfer", "from received to in_transit", "-24", "24"},
      {"received", "inv_receive_transfer", "from received to received", "-24", "24"},
      {"received", "inv_cancel_transfer", "from received to cancelled", "-24", "24"},
      {"cancelled", "inv_update_transfer", "Can only update draft transfers", "-", "-"},
      {"cancelled", "inv_delete_transfer", "from cancelled to deleted", "-", "-"},
      {"cancelled", "inv_dispatch_transfer", "from cancelled to in_transit", "-", "-"},
      {"cancelled", "inv_receive_transfer", "from cancelled to received", "-", "-"},
      {"cancelled", "inv_cancel_transfer", "from cancelled to cancelled", "-", "-"},
  };
  for (const auto& row : rows) {
    // The rows run over one database, and stock adds up across transfers: without emptying both
    // tables a second dispatch would bring P1 to -48 instead of -24.
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM inventory_ledger");
    const std::string id = in_status(row.status);
    const std::string label = std::string(row.status) + " " + row.command;
    // Counted after in_status, because a dispatch or receipt on the way to the status writes
    // ledger rows of its own.
    const auto ledger_before = count("SELECT COUNT(*) AS n FROM inventory_ledger");
    json args{{"id", id}};
    // Only the update takes a request. It is a valid one, so a refusal can come from the status
    // alone.
    if (std::string(row.command) == "inv_update_transfer") {
      args["req"] = request(json::array({line(item, "2", unit_box)}));
    }
    auto answer = call(row.command, args);
    if (*row.refusal == '\0') {
      EXPECT_TRUE(answer.ok) << label << ": " << answer.json_text;
    } else {
      EXPECT_FALSE(answer.ok) << label;
      const auto got = json::parse(answer.json_text);
      const std::string text = row.refusal;
      // rfind with position 0 matches only at the start. "from draft to received" is thus a
      // transition refusal and gets the common prefix, while "Can only update draft transfers" is
      // the whole text of a validation error.
      if (text.rfind("from ", 0) == 0) {
        EXPECT_EQ(got, error("INVALID_STATUS_TRANSITION", "Invalid status transition: " + text))
            << label;
      } else {
        EXPECT_EQ(got, error("VALIDATION", text)) << label;
      }
      // The stock figures alone would miss two new rows that balance each other; the row count
      // does not.
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), ledger_before) << label;
    }
    EXPECT_EQ(stock(item, source), row.source_stock) << label;
    EXPECT_EQ(stock(item, target), row.target_stock) << label;
  }
}

TEST_F(TransferCommands, LifeOfATransferWithItsOutbox) {
  // Drops the rows written by the set-up, such as those of products and locations. Each entry
  // below reads as table, operation and version.
  exec("DELETE FROM sync_outbox");
  const auto made = create(json::array({line(item, "2", unit_box), line(other, "0.5", unit_box)}));
  const std::string id = made["id"];
  EXPECT_EQ(made["status"], "draft");
  EXPECT_EQ(made["version"], 0);
  EXPECT_EQ(made["lineCount"], 2);
  EXPECT_EQ(made["fromLocationName"], "Store SRC");
  EXPECT_TRUE(made["transferNumber"].get<std::string>().rfind("ST-", 0) == 0)
      << made["transferNumber"];
  EXPECT_EQ(made["lineItems"][0]["stockQuantity"], "24");
  // The texts are compared, not the numbers: 0.5 x 12 keeps the decimal place of the quantity and
  // gives "6.0", while 2 x 12 gives "24".
  EXPECT_EQ(made["lineItems"][1]["stockQuantity"], "6.0");
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_transfers create 0", "stock_transfer_items create 0",
                                      "stock_transfer_items create 0", "audit_logs create 0"}));

  // An edit keeps P1's line, drops P2's and adds none; the dropped line reaches the outbox.
  exec("DELETE FROM sync_outbox");
  // The request carries no line ids, so P1's line is recognised by its product and keeps its id
  // even though both unit and quantity change.
  const auto edited = ok("inv_update_transfer",
                         {{"id", id}, {"req", request(json::array({line(item, "30", unit_pc)}))}});
  EXPECT_EQ(edited["version"], 1);
  ASSERT_EQ(edited["lineItems"].size(), 1U);
  EXPECT_EQ(edited["lineItems"][0]["id"], made["lineItems"][0]["id"]);
  EXPECT_EQ(edited["lineItems"][0]["stockQuantity"], "30");
  // The rewritten lines go out on the versions they had before the edit; rows
  // already sent (the first audit row) do not come again.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_transfers update 0", "stock_transfer_items update 0",
                                      "stock_transfer_items update 0", "audit_logs create 0"}));

  exec("DELETE FROM sync_outbox");
  const auto shipped = ok("inv_dispatch_transfer", {{"id", id}});
  EXPECT_EQ(shipped["status"], "in_transit");
  EXPECT_TRUE(shipped.contains("shippedAt"));
  EXPECT_EQ(stock(item, source), "-30");
  // The transfer goes out on version 1, the one the edit left. Only one ledger row follows, since
  // P2's line is gone, and the lines themselves are not rewritten by a dispatch.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_transfers update 1", "inventory_ledger create 0",
                                      "audit_logs create 0"}));

  exec("DELETE FROM sync_outbox");
  const auto received = ok("inv_receive_transfer", {{"id", id}});
  EXPECT_EQ(received["status"], "received");
  EXPECT_EQ(received["receivedBy"], user.to_string());
  // The command takes no quantities: a receipt books the full shipped amount on each line.
  EXPECT_EQ(received["lineItems"][0]["receivedQuantity"], "30");
  EXPECT_EQ(stock(item, target), "30");
  // The receipt's own rows only: the kept line, its ledger row, the audit row
  // (the line dropped by the edit is untouched and stays sent).
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_transfers update 2", "stock_transfer_items update 1",
                                      "inventory_ledger create 0", "audit_logs create 0"}));

  // The ledger shows both movements with the transfer's number as their source.
  const auto ledger = ok("inv_list_ledger_page", {{"productId", item}});
  ASSERT_EQ(ledger["items"].size(), 2U);
  EXPECT_EQ(ledger["items"][0]["referenceLabel"], made["transferNumber"]);
  EXPECT_EQ(ledger["items"][0]["referenceRoute"], "/stock-transfers");

  const auto listed = ok("inv_list_transfers");
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["lineCount"], 1);
  EXPECT_FALSE(listed[0].contains("lineItems"));
  // Nothing has changed since the receipt, so reading the transfer must give the same JSON as the
  // receipt's reply.
  EXPECT_EQ(ok("inv_get_transfer", {{"id", id}}), received);
}

TEST_F(TransferCommands, CancelAndDeleteReachTheOutbox) {
  const std::string shipped = in_status("in_transit");
  exec("DELETE FROM sync_outbox");
  const auto cancelled = ok("inv_cancel_transfer", {{"id", shipped}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_TRUE(cancelled.contains("shippedAt"));
  // The cancellation adds opposite rows instead of removing the dispatch's: -24 + 24 and -3 + 3
  // both end at "0", not "-".
  EXPECT_EQ(stock(item, source), "0");
  EXPECT_EQ(stock(other, source), "0");
  // The reversals reach the cloud (the dispatch rows they balance were sent before).
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = 'inventory_ledger'"),
            2);

  const std::string draft = in_status("draft");
  exec("DELETE FROM sync_outbox");
  EXPECT_EQ(call("inv_delete_transfer", {{"id", draft}}).json_text, "null");
  // The transfer itself goes out as a delete, its two lines as updates.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_transfers delete 0", "stock_transfer_items update 0",
                                      "stock_transfer_items update 0", "audit_logs create 0"}));
  for (const char* command : {"inv_get_transfer", "inv_delete_transfer", "inv_dispatch_transfer"}) {
    EXPECT_EQ(failed(command, {{"id", draft}}),
              error("STOCK_TRANSFER_NOT_FOUND", "Stock transfer not found"));
  }
  // The cancelled transfer is still listed; the deleted draft is not.
  EXPECT_EQ(ok("inv_list_transfers").size(), 1U);
}

TEST_F(TransferCommands, RequestRefusals) {
  const auto refused = [&](json req, const json& expected) {
    EXPECT_EQ(failed("inv_create_transfer", {{"req", req}}), expected) << req.dump();
  };
  const auto same = request(json::array({line(item, "1", unit_pc)}), source, source);
  refused(same, error("VALIDATION", "Source and destination must be different"));
  for (const char* quantity : {"0", "-1"}) {
    refused(request(json::array({line(item, quantity, unit_box)})),
            error("VALIDATION", "Quantity must be greater than zero"));
  }
  // A random unit that no conversion of the product leads to.
  const Uuid stray = Uuid::new_v4();
  refused(request(json::array({line(item, "1", stray)})),
          error("VALIDATION",
                "No UOM edge found for unit " + stray.to_string() + " on product " + item));
  // Every refusal above must leave no transfer behind, not even a partly written one.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_transfers"), 0);

  // A branch user moves stock out of the own branch only; the destination is free.
  bind_to_branch(source);
  refused(request(json::array({line(item, "1", unit_pc)}), target, source),
          error("FORBIDDEN", "You can only create records for your own branch."));
  const auto mine = create(json::array({line(item, "1", unit_pc)}));
  // Both the id and the branch are wrong here, and the branch refusal wins: it is decided before
  // the id is parsed. With the own branch as source, the next call gets as far as the id.
  EXPECT_EQ(failed("inv_update_transfer",
                   {{"id", "abc"}, {"req", request(json::array(), target, source)}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(failed("inv_update_transfer", {{"id", "abc"}, {"req", request(json::array())}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // The location filter matches the destination as well as the source. An empty filter is an
  // invalid id, not a missing filter.
  EXPECT_EQ(ok("inv_list_transfers", {{"locationId", target}}).size(), 1U);
  EXPECT_EQ(failed("inv_list_transfers", {{"locationId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));

  grant({"stock_transfer:read"});
  EXPECT_EQ(failed("inv_dispatch_transfer", {{"id", mine["id"]}}),
            error("FORBIDDEN", "Unauthorized: stock_transfer:dispatch"));
  EXPECT_EQ(failed("inv_list_transfers"), error("FORBIDDEN", "Unauthorized: stock_transfer:list"));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), 0);
}

// Either order is valid: an edit that comes first changes what is shipped, one that comes later is
// refused. What must not happen is a ledger row for one quantity and a line showing another.
TEST_F(TransferCommands, AnEditRacingADispatchNeverChangesShippedLines) {
  for (int round = 0; round < 5; ++round) {
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM inventory_ledger");
    const auto made = create(json::array({line(item, "1", unit_box)}));
    const std::string id = made["id"];
    // The editor spins on this flag until the main thread is about to dispatch, so that thread
    // start-up does not decide the race.
    std::atomic<bool> go{false};
    std::thread editor([&] {
      while (!go) std::this_thread::yield();
      // Quantities 2 to 7 all differ from the first 1, so a late edit that slipped through would
      // show. The replies are ignored, since edits after the dispatch are expected to fail.
      for (int i = 2; i < 8; ++i) {
        call(
            "inv_update_transfer",
            {{"id", id}, {"req", request(json::array({line(item, std::to_string(i), unit_box)}))}});
      }
    });
    go = true;
    // EXPECT lets the test go on to the join; an ASSERT would return here and destroy a running
    // thread, which terminates the program.
    EXPECT_TRUE(call("inv_dispatch_transfer", {{"id", id}}).ok);
    editor.join();
    // What left the source is exactly what the transfer says it holds.
    const auto now = ok("inv_get_transfer", {{"id", id}});
    EXPECT_EQ(now["status"], "in_transit");
    // The transfer has one line and is only dispatched, so a single ledger row names it.
    const auto moved =
        pool_->fetch_one("SELECT quantity FROM inventory_ledger WHERE transfer_id = $1",
                         {ferrovane::persistence::db::Value::text(id)});
    // Compared as text: if the edit to 3 boxes was the last before the dispatch, the line says
    // "36" and the ledger "-36".
    EXPECT_EQ("-" + now["lineItems"][0]["stockQuantity"].get<std::string>(), moved.text("quantity"))
        << "round " << round;
  }
}

}  // namespace
