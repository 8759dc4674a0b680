// The stock take commands through the real engine on SQLCipher: every command
// in every status (allowed, or its exact refusal, and the stock afterwards),
// system quantities frozen at creation and corrections posted on top of later
// movements, counts in another unit, the branch rule, the outbox rows of every
// change, and a completion racing a cancellation.
#include <atomic>
#include <thread>

#include <nlohmann/json.hpp>

#include "stock_fixture.hpp"

namespace {

using ferrovane::testing::StockCommands;
using nlohmann::json;

// The grants outside stock_take are there because the tests also make locations, post adjustments
// and read the ledger through the real commands.
constexpr const char* kAllStockTake[] = {
    "stock_take:list",   "stock_take:read",   "stock_take:create",
    "stock_take:update", "stock_take:cancel", "stock_take:complete",
    "location:create",   "inventory:adjust",  "inventory:list"};

// SetUp leaves two products and two locations without stock; each test adds the stock it needs.
class StockTakeCommands : public StockCommands {
 protected:
  void SetUp() override {
    StockCommands::SetUp();
    // The grant has to precede location(), which runs a real command and needs location:create.
    // product() writes by SQL and needs none.
    grant(std::vector<std::string>(std::begin(kAllStockTake), std::end(kAllStockTake)));
    item = product("P1");
    other = product("P2");
    store = location("STO");
    elsewhere = location("ELS");
  }

  // Adds pieces through a real adjustment, at `store` unless `at` is given. It leaves outbox rows
  // of its own, so tests that compare the outbox clear it afterwards.
  void add_stock(const std::string& product_id, const std::string& quantity,
                 const std::string& at = "") {
    ok("inv_create_adjustment",
       {{"req", adjustment(product_id, at.empty() ? store : at, "add", quantity, unit_pc)}});
  }

  json create(json req) { return ok("inv_create_stock_take", {{"req", std::move(req)}}); }

  // Counts the line at `index` of a create reply. `extra` carries the optional unit, entered
  // quantity and note; a note left out is cleared by the command, not kept.
  json count_line(const json& take, std::size_t index, const std::string& quantity,
                  json extra = json::object()) {
    extra["countedQuantity"] = quantity;
    return ok(
        "inv_update_stock_take_line",
        {{"stockTakeId", take["id"]}, {"lineId", take["lines"][index]["id"]}, {"req", extra}});
  }

  // A stock take of P1 (10 on hand) brought to `status`, its line counted 7.
  json in_status(const std::string& status) {
    // The count of 7 against 10 on hand is a difference of -3, which only a completion posts. The
    // caller must have added the 10 beforehand.
    json take = create({{"name", "Shelf A"},
                        {"locationId", store},
                        {"lines", json::array({{{"productId", item}, {"countedQuantity", "7"}}})}});
    const std::string id = take["id"];
    // A completed stock take passes through in_progress, while a cancelled one is cancelled
    // straight from draft.
    if (status != "draft" && status != "cancelled") ok("inv_begin_stock_take", {{"id", id}});
    if (status == "completed") ok("inv_complete_stock_take", {{"id", id}});
    if (status == "cancelled") ok("inv_cancel_stock_take", {{"id", id}});
    // This is still the creation reply, so its ids hold but its status and version may be out of
    // date.
    return take;
  }

  // The index of the product's line in a stock take's reply.
  static std::size_t index_of(const json& take, const std::string& product_id) {
    // Tests look a line up by product because the order of lines in a reply is not something they
    // rely on.
    for (std::size_t i = 0; i < take["lines"].size(); ++i) {
      if (take["lines"][i]["productId"] == product_id) return i;
    }
    // ADD_FAILURE marks the test failed without stopping it, so an index still has to be returned.
    ADD_FAILURE() << "no line of " << product_id;
    return 0;
  }

  std::string stock(const std::string& product_id) {
    const std::string text = on_hand(product_id, store);
    // A dash stands for a missing snapshot row, which keeps it apart from a stored "0" in failure
    // output.
    return text.empty() ? "-" : text;
  }

  std::string item, other, store, elsewhere;
};

// Runs the sixteen pairs of four statuses and four commands, each on a new stock take, and checks
// the answer and the stock of P1 after it.
TEST_F(StockTakeCommands, EveryCommandInEveryStatus) {
  struct Row {
    const char* status;
    const char* command;
    const char* refusal;  // empty: allowed
    const char* stock;    // of P1 afterwards
  };
  // The completed rows expect 7 because in_status has already posted the -3. Elsewhere only
  // completing from in_progress moves the stock; counting, beginning and cancelling leave it at
  // 10.
  const Row rows[] = {
      {"draft", "inv_begin_stock_take", "", "10"},
      {"draft", "inv_update_stock_take_line", "", "10"},
      {"draft", "inv_complete_stock_take", "from draft to completed", "10"},
      {"draft", "inv_cancel_stock_take", "", "10"},
      {"in_progress", "inv_begin_stock_take", "from in_progress to in_progress", "10"},
      {"in_progress", "inv_update_stock_take_line", "", "10"},
      {"in_progress", "inv_complete_stock_take", "", "7"},
      {"in_progress", "inv_cancel_stock_take", "", "10"},
      {"completed", "inv_begin_stock_take", "from completed to in_progress", "7"},
      {"completed", "inv_update_stock_take_line",
       "Lines of a completed or cancelled stock take cannot be changed", "7"},
      {"completed", "inv_complete_stock_take", "from completed to completed", "7"},
      {"completed", "inv_cancel_stock_take", "from completed to cancelled", "7"},
      {"cancelled", "inv_begin_stock_take", "from cancelled to in_progress", "10"},
      {"cancelled", "inv_update_stock_take_line",
       "Lines of a completed or cancelled stock take cannot be changed", "10"},
      {"cancelled", "inv_complete_stock_take", "from cancelled to completed", "10"},
      {"cancelled", "inv_cancel_stock_take", "from cancelled to cancelled", "10"},
  };
  for (const auto& row : rows) {
    // Stock must start at exactly 10 in each round. Without the clearing, a round that ended at 7
    // would leave the next one at 17.
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM manual_adjustments");
    exec("DELETE FROM inventory_ledger");
    add_stock(item, "10");
    const json take = in_status(row.status);
    const std::string label = std::string(row.status) + " " + row.command;
    // Read after in_status, so the correction posted on the way to "completed" is not mistaken for
    // an effect of the command under test.
    const auto ledger_before = count("SELECT COUNT(*) AS n FROM inventory_ledger");
    const auto line_before = ok("inv_get_stock_take", {{"id", take["id"]}})["lines"][0];
    // The line command takes three arguments and the others only an id. Its count of 4 differs
    // from the stored 7, so a refused count that was written anyway would show in the line
    // comparison.
    const bool counting = std::string(row.command) == "inv_update_stock_take_line";
    json args = counting ? json{{"stockTakeId", take["id"]},
                                {"lineId", take["lines"][0]["id"]},
                                {"req", {{"countedQuantity", "4"}}}}
                         : json{{"id", take["id"]}};
    const auto answer = call(row.command, args);
    if (*row.refusal == '\0') {
      EXPECT_TRUE(answer.ok) << label << ": " << answer.json_text;
    } else {
      EXPECT_FALSE(answer.ok) << label;
      const std::string text = row.refusal;
      // rfind with position 0 is a prefix test. "from draft to completed" becomes
      // INVALID_STATUS_TRANSITION with the fixed words in front; other texts are expected word for
      // word as VALIDATION.
      EXPECT_EQ(json::parse(answer.json_text),
                text.rfind("from ", 0) == 0
                    ? error("INVALID_STATUS_TRANSITION", "Invalid status transition: " + text)
                    : error("VALIDATION", text))
          << label;
      EXPECT_EQ(count("SELECT COUNT(*) AS n FROM inventory_ledger"), ledger_before) << label;
      EXPECT_EQ(ok("inv_get_stock_take", {{"id", take["id"]}})["lines"][0], line_before) << label;
    }
    EXPECT_EQ(stock(item), row.stock) << label;
  }
}

TEST_F(StockTakeCommands, LifeOfAStockTakeWithItsOutbox) {
  add_stock(item, "10");
  add_stock(other, "5");
  // Stock at the other location must stay out of the count: P2's system quantity below is 5, not
  // 8.
  add_stock(other, "3", elsewhere);
  // Drops the rows queued by the adjustments, so the next comparison sees the creation alone.
  exec("DELETE FROM sync_outbox");

  // Every product stocked at the location, each with what it holds now.
  const json made = create({{"name", "Year end"}, {"locationId", store}});
  const std::string id = made["id"];
  EXPECT_EQ(made["status"], "draft");
  EXPECT_EQ(made["version"], 0);
  EXPECT_EQ(made["locationName"], "Store STO");
  EXPECT_TRUE(made["stockTakeNumber"].get<std::string>().rfind("SKT-", 0) == 0)
      << made["stockTakeNumber"];
  ASSERT_EQ(made["lines"].size(), 2U);
  // Lines are keyed by product, and `at` keeps each one's position because count_line needs an
  // index.
  std::map<std::string, json> lines;
  std::map<std::string, std::size_t> at;
  for (std::size_t i = 0; i < 2; ++i) {
    lines[made["lines"][i]["productId"]] = made["lines"][i];
    at[made["lines"][i]["productId"]] = i;
    EXPECT_FALSE(made["lines"][i]["isCounted"]);
    // An uncounted line has no discrepancy at all, which tells it from a line counted with a
    // difference of zero.
    EXPECT_FALSE(made["lines"][i].contains("discrepancy"));
  }
  EXPECT_EQ(lines[item]["systemQuantity"], "10");
  EXPECT_EQ(lines[other]["systemQuantity"], "5");
  // The stock take is queued before its lines, and the audit row comes last.
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_takes create 0", "stock_take_items create 0",
                                      "stock_take_items create 0", "audit_logs create 0"}));

  // Stock that moves after creation leaves the frozen system quantities alone.
  add_stock(item, "4");
  // Cleared after the adjustment, whose own rows would otherwise appear in front of those of the
  // begin.
  exec("DELETE FROM sync_outbox");
  const json begun = ok("inv_begin_stock_take", {{"id", id}});
  EXPECT_EQ(begun["status"], "in_progress");
  EXPECT_EQ(begun["version"], 1);
  // The start time is set at creation, and beginning the count does not replace it.
  EXPECT_EQ(begun["startedAt"], made["startedAt"]);
  // The lines are identical to those at creation, so P1 still shows 10 although 14 are now on
  // hand.
  EXPECT_EQ(begun["lines"], made["lines"]);
  // An outbox update carries the version the row had before the change: 0 here, while the reply
  // already says 1.
  EXPECT_EQ(outbox(), (std::vector<std::string>{"stock_takes update 0", "audit_logs create 0"}));

  // P1 counted as 2 boxes (24 pieces), P2 as its system quantity.
  exec("DELETE FROM sync_outbox");
  // The request claims 5 entered boxes, but the command works the figure out itself: 24 pieces /
  // 12 per box = 2. The discrepancy is 24 - 10 = 14, taken from the frozen quantity and not from
  // the 14 on hand.
  const json boxes = count_line(made, at[item], "24",
                                {{"countedUnitId", unit_box.to_string()},
                                 {"enteredCountedQuantity", "5"},
                                 {"note", "back room"}});
  EXPECT_EQ(boxes["enteredCountedQuantity"], "2");
  EXPECT_EQ(boxes["countedQuantity"], "24");
  EXPECT_EQ(boxes["discrepancy"], "14");
  EXPECT_EQ(boxes["systemQuantity"], "10");
  EXPECT_TRUE(boxes["isCounted"]);
  // The line has its own version. Counting leaves the stock take's version at 1, as the
  // completion's base version below shows.
  EXPECT_EQ(boxes["version"], 1);
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"stock_take_items update 0", "audit_logs create 0"}));
  const json same = count_line(made, at[other], "5.00");
  // The difference keeps the scale of the count, 5.00 - 5 = 0.00, and the comparison is on text,
  // so "0" would fail.
  EXPECT_EQ(same["discrepancy"], "0.00");
  EXPECT_EQ(same["enteredCountedQuantity"], "5.00");

  // Completion moves P1 by the difference (+14) on top of the 4 added since.
  exec("DELETE FROM sync_outbox");
  const json done = ok("inv_complete_stock_take", {{"id", id}});
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["version"], 2);
  // 10 + 4 + 14 = 28. The correction is added to the current stock; setting the stock to the count
  // would give 24 and lose the 4 that came in meanwhile.
  EXPECT_EQ(stock(item), "28");
  // A counted line with no difference posts nothing, which is why the outbox below holds a single
  // inventory_ledger row.
  EXPECT_EQ(stock(other), "5");
  const auto entry = pool_->fetch_one(
      "SELECT movement_type, quantity, unit_cost, reference_type, notes, location_id FROM "
      "inventory_ledger WHERE reference_id = $1",
      {ferrovane::persistence::db::Value::text(id)});
  EXPECT_EQ(entry.text("movement_type"), "correction");
  EXPECT_EQ(entry.text("quantity"), "14");
  // The correction is posted without a unit cost, stored as null and not as zero.
  EXPECT_FALSE(entry.optional_text("unit_cost").has_value());
  EXPECT_EQ(entry.text("reference_type"), "stock_take");
  // The line's note is carried into the ledger; the next test shows the text used when there is
  // none.
  EXPECT_EQ(entry.text("notes"), "back room");
  EXPECT_EQ(entry.text("location_id"), store);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"stock_takes update 1", "inventory_ledger create 0",
                                                "audit_logs create 0"}));

  // The ledger names the stock take as the correction's source.
  const auto ledger = ok("inv_list_ledger_page", {{"productId", item}});
  // The correction was posted last and comes first on the page, so index 0 is the entry to look
  // at.
  EXPECT_EQ(ledger["items"][0]["referenceLabel"], made["stockTakeNumber"]);
  EXPECT_EQ(ledger["items"][0]["referenceRoute"], "/stock-takes");

  const json listed = ok("inv_list_stock_takes");
  ASSERT_EQ(listed.size(), 1U);
  // List and get have to give the same JSON as the completion's reply, field for field.
  EXPECT_EQ(listed[0], done);
  EXPECT_EQ(ok("inv_get_stock_take", {{"id", id}}), done);
}

// Covers creation with explicit lines, a missing name and a recount, ending with the note that a
// completion writes by default.
TEST_F(StockTakeCommands, RequestLinesAndNames) {
  add_stock(item, "10");
  const json take = create(
      {{"name", ""},
       {"locationId", store},
       {"lines", json::array({{{"productId", item}, {"countedQuantity", "7"}, {"note", "shelf"}},
                              {{"productId", other}}})}});
  // An empty name is stored and returned as given; only a null name, set by SQL further down, is
  // replaced by the number.
  EXPECT_EQ(take["name"], "");
  const std::size_t counted = index_of(take, item);
  const std::size_t uncounted = index_of(take, other);
  // A count sent with the creation is applied at once: 7 - 10 = -3.
  EXPECT_EQ(take["lines"][counted]["discrepancy"], "-3");
  EXPECT_EQ(take["lines"][counted]["note"], "shelf");
  // P2 has never had stock at this location. Named explicitly it still gets a line, with a system
  // quantity of 0.
  EXPECT_EQ(take["lines"][uncounted]["systemQuantity"], "0");
  EXPECT_FALSE(take["lines"][uncounted]["isCounted"]);

  // A location without stock gives a stock take without lines.
  const json empty = create({{"name", "Empty"}, {"locationId", elsewhere}});
  // The field is left out when there are no lines; it is not an empty array, so a reader has to
  // allow for its absence.
  EXPECT_FALSE(empty.contains("lines"));
  // Without a name the number stands in; the completion note names the stock take.
  exec("UPDATE stock_takes SET name = NULL WHERE id = $1", {take["id"].get<std::string>()});
  const json unnamed = ok("inv_get_stock_take", {{"id", take["id"]}});
  EXPECT_EQ(unnamed["name"], take["stockTakeNumber"]);
  const json listed = ok("inv_list_stock_takes", {{"locationId", elsewhere}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], empty["id"]);
  // Every location: each stock take as its own read gives it, the one
  // without lines beside the one with them.
  const json all = ok("inv_list_stock_takes");
  ASSERT_EQ(all.size(), 2U);
  for (const auto& listed_take : all)
    EXPECT_EQ(listed_take, ok("inv_get_stock_take", {{"id", listed_take["id"]}}));

  // Recounting without unit or note clears them; the last count wins.
  count_line(take, counted, "9");
  // The count moves from 7 to 9 and the system quantity stays 10, so the discrepancy goes from -3
  // to -1. The version is 1 because the count made at creation belonged to version 0.
  const json line = ok("inv_get_stock_take", {{"id", take["id"]}})["lines"][counted];
  EXPECT_FALSE(line.contains("note"));
  EXPECT_EQ(line["discrepancy"], "-1");
  EXPECT_EQ(line["version"], 1);
  ok("inv_begin_stock_take", {{"id", take["id"]}});
  // The uncounted P2 line does not block completion. P1's note was cleared above, so its ledger
  // entry falls back to the text with the stock take's number.
  ok("inv_complete_stock_take", {{"id", take["id"]}});
  EXPECT_EQ(
      pool_
          ->fetch_one("SELECT notes FROM inventory_ledger WHERE reference_id = $1",
                      {ferrovane::persistence::db::Value::text(take["id"].get<std::string>())})
          .text("notes"),
      "Stock take correction for " + take["stockTakeNumber"].get<std::string>());
}

TEST_F(StockTakeCommands, Refusals) {
  add_stock(item, "10");
  // The request is printed on a mismatch, since several requests share this one check.
  const auto refused = [&](json req, const json& expected) {
    EXPECT_EQ(failed("inv_create_stock_take", {{"req", req}}), expected) << req.dump();
  };
  refused({{"name", "N"},
           {"locationId", store},
           {"lines", json::array({{{"productId", item}, {"countedQuantity", "-1"}}})}},
          error("VALIDATION", "Counted quantity cannot be negative"));
  // The location id is well formed but has no row, so the refusal is about a missing related
  // record and not INVALID_ID.
  refused({{"name", "N"}, {"locationId", ferrovane::domain::shared::Uuid::new_v4().to_string()}},
          error("VALIDATION",
                "A related record is missing. Refresh the data and select an available option."));
  // A product may appear only once in a stock take; the second line makes the whole creation fail.
  refused({{"name", "N"},
           {"locationId", store},
           {"lines", json::array({{{"productId", item}}, {{"productId", item}}})}},
          error("CONFLICT", "A record with this unique identifier or value already exists."));
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM stock_takes"), 0);
  // The refused creations leave no sequence row either, so they have used up no stock take number.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM document_sequences WHERE doc_type = 'stock_take'"), 0);

  const json take = create({{"name", "N"}, {"locationId", store}});
  const json second = create({{"name", "M"}, {"locationId", store}});
  // The line id is taken from the first stock take whichever one is passed as `t`. With `second`
  // the line exists but belongs to another stock take, and the answer is NOT_FOUND.
  const auto line = [&](const json& t, const std::string& quantity) {
    return failed("inv_update_stock_take_line", {{"stockTakeId", t["id"]},
                                                 {"lineId", take["lines"][0]["id"]},
                                                 {"req", {{"countedQuantity", quantity}}}});
  };
  EXPECT_EQ(line(take, "-0.5"), error("VALIDATION", "Counted quantity cannot be negative"));
  EXPECT_EQ(
      line(second, "1"),
      error("NOT_FOUND", "An unexpected error occurred. Please contact support if this persists."));
  // Both ids are malformed, and the refusal names the stock take's, which is parsed first.
  EXPECT_EQ(failed("inv_update_stock_take_line",
                   {{"stockTakeId", "x"}, {"lineId", "y"}, {"req", {{"countedQuantity", "1"}}}}),
            error("INVALID_ID", "Invalid identifier: x"));
  for (const char* command : {"inv_get_stock_take", "inv_begin_stock_take",
                              "inv_complete_stock_take", "inv_cancel_stock_take"}) {
    EXPECT_EQ(failed(command, {{"id", ferrovane::domain::shared::Uuid::new_v4().to_string()}}),
              error("STOCK_TAKE_NOT_FOUND", "Stock take not found"))
        << command;
    EXPECT_EQ(failed(command, {{"id", "abc"}}), error("INVALID_ID", "Invalid identifier: abc"));
  }
  EXPECT_EQ(failed("inv_list_stock_takes", {{"locationId", ""}}),
            error("INVALID_ID", "Invalid identifier: "));

  // A branch user counts the own branch only, and lists it whatever is asked.
  bind_to_branch(elsewhere);
  refused({{"name", "N"}, {"locationId", store}},
          error("FORBIDDEN", "You can only create records for your own branch."));
  // Two stock takes exist at `store`, but the user is bound to `elsewhere`, so the filter is
  // replaced by the own branch and the list is empty.
  EXPECT_EQ(ok("inv_list_stock_takes", {{"locationId", store}}).size(), 0U);
  // Nor moves another branch's count on: it is refused by the branch it is kept at.
  EXPECT_EQ(failed("inv_begin_stock_take", {{"id", take["id"]}}),
            error("FORBIDDEN", "You can only create records for your own branch."));

  // Bound to the branch that holds the stock takes, the user can only be refused for the missing
  // permission, so the branch rule cannot account for the errors below.
  bind_to_branch(store);
  grant({"stock_take:read", "stock_take:complete"});
  EXPECT_EQ(failed("inv_cancel_stock_take", {{"id", take["id"]}}),
            error("FORBIDDEN", "Unauthorized: stock_take:cancel"));
  EXPECT_EQ(failed("inv_list_stock_takes"), error("FORBIDDEN", "Unauthorized: stock_take:list"));
  // Beginning a count has no permission of its own; it falls under stock_take:update.
  EXPECT_EQ(failed("inv_begin_stock_take", {{"id", second["id"]}}),
            error("FORBIDDEN", "Unauthorized: stock_take:update"));
}

// Both commands start from in_progress, where each alone would be allowed. Whichever comes second
// must find the status changed and be refused.
TEST_F(StockTakeCommands, ACompletionRacingACancellationPostsAtMostOnce) {
  for (int round = 0; round < 5; ++round) {
    exec("DELETE FROM stock_snapshots");
    exec("DELETE FROM manual_adjustments");
    exec("DELETE FROM inventory_ledger");
    add_stock(item, "10");
    const json take = in_status("in_progress");
    // The flag holds the other thread back until both calls can start close together. It has to be
    // atomic because one thread spins on it while the other sets it.
    std::atomic<bool> go{false};
    // A plain bool is enough here: it is written in the thread and read only after the join, which
    // orders the two.
    bool cancelled = false;
    std::thread canceller([&] {
      while (!go) std::this_thread::yield();
      cancelled = call("inv_cancel_stock_take", {{"id", take["id"]}}).ok;
    });
    go = true;
    const bool completed = call("inv_complete_stock_take", {{"id", take["id"]}}).ok;
    canceller.join();
    // For two bools, unequal means exactly one succeeded, so two successes and two refusals both
    // fail the test.
    EXPECT_NE(completed, cancelled) << "round " << round;
    const json now = ok("inv_get_stock_take", {{"id", take["id"]}});
    EXPECT_EQ(now["status"], completed ? "completed" : "cancelled");
    // A completion that won posts 7 - 10 = -3 once. A cancellation that won must leave the 10
    // untouched.
    EXPECT_EQ(stock(item), completed ? "7" : "10") << "round " << round;
  }
}

// A channel that takes the list in pieces gets the same text, cut between
// stock takes; a failure after pieces went out still ends the call with its
// rejection, so the taker never reads a part as the answer.
TEST_F(StockTakeCommands, TheListInPiecesIsTheWholeTextCutBetweenStockTakes) {
  // Stock at both locations gives each of the three stock takes a line, so the pieces carry lines
  // as well as headers.
  add_stock(item, "10");
  add_stock(other, "4", elsewhere);
  const json first = create({{"name", "One"}, {"locationId", store}});
  create({{"name", "Two"}, {"locationId", elsewhere}});
  create({{"name", "Three"}, {"locationId", store}});
  // The plain call is the reference that the pieced answers are compared with, byte for byte.
  const auto whole = call("inv_list_stock_takes");
  ASSERT_TRUE(whole.ok) << whole.json_text;
  ASSERT_EQ(json::parse(whole.json_text).size(), 3U);

  struct Case {
    std::size_t piece_bytes;
    std::size_t pieces;
  };
  // One byte: the opening bracket, then each stock take but the last (which
  // comes with the answer); a megabyte: the whole text in the answer.
  for (const Case c : {Case{1, 3}, Case{std::size_t{1} << 20, 0}}) {
    std::vector<std::string> pieces;
    const auto answered =
        call_in_pieces("inv_list_stock_takes", json::object(), c.piece_bytes, pieces);
    ASSERT_TRUE(answered.ok) << answered.json_text;
    EXPECT_EQ(pieces.size(), c.pieces) << c.piece_bytes;
    std::string text;
    for (const auto& piece : pieces) {
      // The size given is a minimum: a piece goes out once it has at least that many bytes, and
      // may be larger because cuts fall between stock takes.
      EXPECT_GE(piece.size(), c.piece_bytes);
      text += piece;
    }
    // A successful call answers with only the text not yet sent, so a taker has to append it after
    // the pieces to get the list.
    EXPECT_EQ(text + answered.json_text, whole.json_text) << c.piece_bytes;
  }

  // The oldest stock take comes last; once it cannot be read, the call fails
  // after the newer ones went out as pieces.
  exec("UPDATE stock_take_items SET system_quantity = 'many' WHERE stock_take_id = $1",
       {first["id"].get<std::string>()});
  // "many" is not a number, so reading that line fails. The plain call gives the rejection that
  // the pieced call has to match.
  const auto refused = call("inv_list_stock_takes");
  ASSERT_FALSE(refused.ok);
  std::vector<std::string> pieces;
  // The local name hides the fixture's failed() helper for the rest of this test.
  const auto failed = call_in_pieces("inv_list_stock_takes", json::object(), 1, pieces);
  EXPECT_FALSE(failed.ok);
  EXPECT_EQ(failed.json_text, refused.json_text);
  // Without this check, a failure before the first piece would pass too and the late failure would
  // go untested.
  EXPECT_FALSE(pieces.empty());
}

}  // namespace
