// The sales-return commands through the engine on a real migrated SQLCipher
// file: drafting against what the customer's order lines shipped less what
// other live returns take back, the line rule's refusals (prices per stock
// unit included), every status move, edits with line identity and version,
// branch scope, the credit position and the outbox rows each change leaves.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "records/record.hpp"
#include "records/returns/sales_return_records.hpp"
#include "sales_return_fixture.hpp"

namespace ferrovane::testing {
namespace {

TEST_F(SalesReturnTest, CreateDraftsAReturnWithPricesPerStockUnit) {
  // Drops the rows the fixture's setup left, so the set checked below belongs to this create.
  clear_outbox();
  // One box of 12 returned at 120 a box is 10 a piece: 120 in all, not 1,440.
  // Q names no line: it takes the order's line of that product.
  auto req = return_request(
      json::array({item(p, "12", "120", line_p, unit_box.to_string()), item(q, "2", "10")}));
  // Needed for Q, which names no order line: without an order to search, such a line is refused.
  req["salesOrderId"] = order["id"];
  const auto created = create_return(req);
  const std::string year = business_year_of(created["createdAt"]);
  EXPECT_EQ(created["srNumber"], "SR-" + year + "-00001");
  EXPECT_EQ(created["status"], "draft");
  EXPECT_EQ(created["version"], 0);
  EXPECT_EQ(created["customer"]["name"], "Bilal Traders");
  EXPECT_EQ(created["location"]["id"], branch_a);
  ASSERT_EQ(created["items"].size(), 2U);
  EXPECT_EQ(created["items"][0]["salesOrderItemId"], line_p);
  // The line keeps the box as its unit while its price is held per piece, 120 / 12 = 10.
  // Multiplying the stored price by a number of boxes would therefore give a wrong total.
  EXPECT_EQ(created["items"][0]["unitId"], unit_box.to_string());
  EXPECT_EQ(created["items"][0]["unitPrice"], "10.0000");
  EXPECT_EQ(created["items"][0]["lineTotal"], "120.0000");
  EXPECT_EQ(created["items"][0]["billReference"], "B-1");
  EXPECT_EQ(created["items"][0]["sourceOrderNumber"], order["soNumber"]);
  EXPECT_EQ(created["items"][1]["salesOrderItemId"], line_q);
  EXPECT_EQ(created["items"][1]["unitId"], unit_pc.to_string());  // the sales unit
  EXPECT_EQ(created["salesOrderId"], order["id"]);
  EXPECT_EQ(created["salesOrderNumber"], order["soNumber"]);
  // 120 for the box of P plus 2 x 10 for Q.
  EXPECT_EQ(created["refundTotal"], "140.0000");
  // Drafting a return gives the customer no credit yet.
  EXPECT_EQ(created["creditAmount"], "0.0000");
  EXPECT_EQ(created["activity"][0]["action"], "created");
  EXPECT_EQ(recorded_set(),
            (std::set<std::string>{"sales_return_items create 0", "sales_return_activity create 0",
                                   "sales_returns create 0", "audit_logs create 0"}));
  // The whole replies are compared, so create and get must agree on every field, history included.
  EXPECT_EQ(ok("returns_get_sales_return", {{"id", created["id"]}}), created);
}

TEST_F(SalesReturnTest, TheLineRuleHoldsReturnsToWhatWasShipped) {
  // 3 on a draft return, 4 on a cancelled one: 20 - 3 = 17 left.
  const auto draft = create_return(return_request(json::array({item(p, "3", "10", line_p)})));
  const auto cancelled = create_return(return_request(json::array({item(p, "4", "10", line_p)})));
  // Cancelling gives the 4 back to the order line, so the draft's 3 are what still counts as
  // returned.
  act("cancel", cancelled["id"]);
  const auto left = line_of(returnable(), line_p);
  EXPECT_EQ(left["fulfilledQuantity"], "20.0000");
  EXPECT_EQ(left["returnedQuantity"], "3.0000");
  EXPECT_EQ(left["remainingQuantity"], "17.0000");
  EXPECT_EQ(left["billReference"], "B-1");
  // Leaving the draft out of the count frees its 3 again, as someone editing that draft would
  // need.
  EXPECT_EQ(line_of(returnable(draft["id"]), line_p)["remainingQuantity"], "20.0000");

  // Cleared so the empty outbox checked after the refusals shows that none of them wrote a row.
  clear_outbox();
  struct Case {
    const char* name;
    json req;
    std::string text;
  };
  const std::string box = unit_box.to_string();
  // Lines on the same order line are added up: 9 + 8.0001 = 17.0001 is over the 17 left, though
  // each alone would fit. The box price is brought down to a piece before it is compared: 120.0012
  // / 12 = 10.0001, just above the 10 sold at. Each limit is missed by the smallest step at four
  // places.
  const std::vector<Case> table = {
      {"one more than is left", return_request(json::array({item(p, "17.0001", "10", line_p)})),
       "Total return quantity cannot exceed the quantity delivered on the source order line"},
      {"two lines on one order line",
       return_request(json::array({item(p, "9", "10", line_p), item(p, "8.0001", "1", line_p)})),
       "Total return quantity cannot exceed the quantity delivered on the source order line"},
      {"above the sold price", return_request(json::array({item(p, "1", "10.0001", line_p)})),
       "Return price cannot exceed the source order line price"},
      {"a box above 12 pieces' price",
       return_request(json::array({item(p, "12", "120.0012", line_p, box)})),
       "Return price cannot exceed the source order line price"},
      {"a line of another product", return_request(json::array({item(q, "1", "10", line_p)})),
       "Return line for product " + q + " must come from a delivered order line of this party"},
      {"no line and no order named", return_request(json::array({item(p, "1", "10")})),
       "Return line for product " + p + " must come from a delivered order line of this party"},
      {"no lines", return_request(json::array()), "Sales return must have at least one item"},
      {"no quantity", return_request(json::array({item(p, "0", "10", line_p)})),
       "stockQuantity must be greater than zero for item " + p},
      {"a negative price", return_request(json::array({item(p, "1", "-1", line_p)})),
       "unitPrice cannot be negative for item " + p},
  };
  for (const auto& c : table) {
    EXPECT_EQ(failed("returns_create_sales_return", {{"req", c.req}}), error("VALIDATION", c.text))
        << c.name;
  }
  auto no_customer = return_request(json::array({item(p, "1", "10", line_p)}));
  // Erased, not emptied: this covers a request that lacks the key altogether.
  no_customer.erase("customerId");
  EXPECT_EQ(failed("returns_create_sales_return", {{"req", no_customer}}),
            error("VALIDATION", "Sales return requires a customer"));
  auto bad_date = return_request(json::array({item(p, "1", "10", line_p)}));
  // The form is right but February has no 30th day, so the date must be checked against the
  // calendar and not just by its pattern.
  bad_date["returnDate"] = "2026-02-30";
  EXPECT_EQ(failed("returns_create_sales_return", {{"req", bad_date}}),
            error("VALIDATION", "returnDate must be a YYYY-MM-DD date"));
  auto bad_condition = return_request(json::array({item(p, "1", "10", line_p)}));
  // The capital letter is enough to have the request refused. Just the failure is asserted here,
  // not its code or text.
  bad_condition["items"][0]["condition"] = "Good";
  EXPECT_FALSE(call("returns_create_sales_return", {{"req", bad_condition}}).ok);
  EXPECT_TRUE(outbox().empty());

  // Exactly what is left passes, at the sold price; an unshipped line has
  // nothing to take back.
  const auto full = create_return(
      return_request(json::array({item(p, "12", "120", line_p, box), item(p, "5", "10", line_p)})));
  // 12 pieces in a box at 120 plus 5 pieces at 10 make 17 pieces and 170, so lines in different
  // units can share one order line.
  EXPECT_EQ(full["refundTotal"], "170.0000");
  // The draft's 3 and these 17 use up the 20 shipped. A line with nothing left drops out of the
  // list instead of showing a remaining quantity of zero.
  EXPECT_EQ(line_of(returnable(), line_p), nullptr);
  // Sets the shipped quantity back to 0. The return is then refused with the text for a line that
  // was never delivered, not with the one for exceeding the quantity.
  ship(line_q, "0");
  EXPECT_EQ(failed("returns_create_sales_return",
                   {{"req", return_request(json::array({item(q, "1", "10", line_q)}))}}),
            error("VALIDATION", "Return line for product " + q +
                                    " must come from a delivered order line of this party"));
}

TEST_F(SalesReturnTest, ARefundNeverExceedsWhatTheDiscountedLineCharged) {
  // 10 at 15 less 50 %: each piece charged 7.5, so 4 back refund 30 at most.
  auto o = create(request(json::array({line(p, "10", "15", "0", "50")})));
  const auto confirmed = ok("trading_confirm_sales_order", {{"id", o["id"]}});
  const std::string half = confirmed["items"][0]["id"].get<std::string>();
  ship(half, "4");
  // The returnable line offers the price after the discount, so a return that starts from it stays
  // within the limit.
  EXPECT_EQ(line_of(returnable(), half)["unitPrice"], "7.5000");
  clear_outbox();
  // The undiscounted price and the smallest step above the charged one must both fail; checking
  // against the order's listed 15 would let them through.
  for (const char* price : {"15", "7.5001"}) {
    EXPECT_EQ(failed("returns_create_sales_return",
                     {{"req", return_request(json::array({item(p, "4", price, half)}))}}),
              error("VALIDATION", "Return price cannot exceed the source order line price"))
        << price;
  }
  EXPECT_TRUE(outbox().empty());
  // The charged price itself is allowed: 4 x 7.5 = 30.
  EXPECT_EQ(create_return(return_request(json::array({item(p, "4", "7.5", half)})))["refundTotal"],
            "30.0000");
}

TEST_F(SalesReturnTest, StatusMovesFollowTheLifeOfAReturn) {
  const std::string id =
      create_return(return_request(json::array({item(p, "1", "10", line_p)})))["id"];
  // Removes the create's rows, so the approval's own three remain to be checked.
  clear_outbox();
  const auto approved = act("approve", id);
  EXPECT_EQ(approved["status"], "approved");
  EXPECT_EQ(approved["version"], 1);
  // The first history entry is the move just made, not the creation that came before it.
  EXPECT_EQ(approved["activity"][0]["action"], "approved");
  EXPECT_EQ(approved["activity"][0]["actorName"], "Olive Owner");
  // A history entry without a reason leaves it out; a status move answers
  // the return without its customer and location.
  EXPECT_FALSE(approved["activity"][0].contains("reason"));
  EXPECT_FALSE(approved.contains("customer"));
  EXPECT_FALSE(approved.contains("location"));
  // The return goes out with the version it had before the approval, 0, though the reply already
  // says 1. Its lines are not sent, as a status move leaves them alone.
  EXPECT_EQ(recorded_set(),
            (std::set<std::string>{"sales_return_activity create 0", "sales_returns update 0",
                                   "audit_logs create 0"}));
  EXPECT_EQ(failed("returns_approve_sales_return", {{"id", id}}),
            error("INVALID_STATUS_TRANSITION", kGeneric));
  auto edit = return_request(json::array({item(p, "1", "10", line_p)}));
  edit["id"] = id;
  // This is the return's current version, so it is the approved status that stops the edit and not
  // a version conflict.
  edit["version"] = 1;
  EXPECT_EQ(failed("returns_update_sales_return", {{"req", edit}}),
            error("VALIDATION", "Only draft sales returns can be updated"));
  // The reason given here belongs to the cancellation and is stored on its history entry.
  const auto cancelled = ok("returns_cancel_sales_return", {{"id", id}, {"reason", "Kept"}});
  EXPECT_EQ(cancelled["status"], "cancelled");
  EXPECT_EQ(cancelled["activity"][0]["reason"], "Kept");
  EXPECT_EQ(cancelled["reason"], "Wrong size");  // the return's own reason stays
  // A cancelled return accepts neither move; cancelling twice is an error and not a silent
  // success.
  for (const char* command : {"approve", "cancel"}) {
    EXPECT_EQ(failed(std::string("returns_") + command + "_sales_return", {{"id", id}}),
              error("INVALID_STATUS_TRANSITION", kGeneric))
        << command;
  }
  EXPECT_EQ(failed("returns_approve_sales_return", {{"id", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // A fresh, well-formed id passes the format check that "abc" fails, and so reaches the lookup.
  EXPECT_EQ(failed("returns_get_sales_return", {{"id", Uuid::new_v4().to_string()}}),
            error("SALES_RETURN_NOT_FOUND", kGeneric));
}

TEST_F(SalesReturnTest, UpdateKeepsLineIdsByOrderLineAndChecksTheVersion) {
  const auto created = create_return(
      return_request(json::array({item(p, "1", "10", line_p), item(q, "1", "10", line_q)})));
  const std::string id = created["id"];
  const std::string first = created["items"][0]["id"];
  clear_outbox();
  auto req = return_request(json::array({item(p, "4", "9", line_p)}));  // Q's line goes
  req["id"] = id;
  req["version"] = 0;
  // An update replaces the return's fields: a reason left out is removed, not kept from before.
  req.erase("reason");
  const auto updated = ok("returns_update_sales_return", {{"req", req}});
  EXPECT_EQ(updated["version"], 1);
  EXPECT_FALSE(updated.contains("reason"));
  // 4 x 9 = 36. A price below the 10 sold at is accepted, as the order's price is just an upper
  // limit.
  EXPECT_EQ(updated["refundTotal"], "36.0000");
  ASSERT_EQ(updated["items"].size(), 1U);
  // The request carries no line id; the stored line is found through its order line, so its
  // identity survives the new quantity and price.
  EXPECT_EQ(updated["items"][0]["id"], first);
  EXPECT_EQ(updated["items"][0]["stockQuantity"], "4.0000");
  EXPECT_EQ(updated["srNumber"], created["srNumber"]);
  EXPECT_EQ(recorded_set(),
            (std::set<std::string>{"sales_return_items update 0", "sales_returns update 0",
                                   "audit_logs create 0"}));
  // The changed line and the removed one give the same text and merge in the set, so the rows are
  // counted to show that both went out.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM sync_outbox WHERE table_name = "
                  "'sales_return_items'"),
            2);
  // Its own lines do not count against it: all 20 can be asked for.
  req["version"] = 1;
  // The return already holds 4 of the 20. If they counted against it, 16 would be left and this
  // request would be refused.
  req["items"] = json::array({item(p, "20", "10", line_p)});
  EXPECT_EQ(ok("returns_update_sales_return", {{"req", req}})["version"], 2);
  // Sent again unchanged, the request still names version 1 while the return stands at 2, so the
  // stale copy is refused.
  EXPECT_EQ(failed("returns_update_sales_return", {{"req", req}}),
            error("VERSION_CONFLICT", kGeneric));
}

TEST_F(SalesReturnTest, BranchUsersWorkOnTheirBranchOnly) {
  // Made while the user is not yet bound to a branch; after bind_to, creating it for branch_b
  // would be refused.
  const std::string at_b = create_return([&] {
    auto r = return_request(json::array({item(p, "1", "10", line_p)}));
    r["locationId"] = branch_b;
    return r;
  }())["id"];
  bind_to(branch_a);
  auto no_location = return_request(json::array({item(p, "1", "10", line_p)}));
  // A bound user may leave the location out and gets their own branch.
  no_location.erase("locationId");
  const auto at_a = create_return(no_location);
  EXPECT_EQ(at_a["location"]["id"], branch_a);
  auto other = return_request(json::array({item(p, "1", "10", line_p)}));
  other["locationId"] = branch_b;
  EXPECT_EQ(failed("returns_create_sales_return", {{"req", other}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  // Asking for branch_b does not widen what a bound user sees: the one row returned is from
  // branch_a.
  const auto listed = ok("returns_list_sales_returns", {{"locationId", branch_b}});
  ASSERT_EQ(listed.size(), 1U);
  EXPECT_EQ(listed[0]["id"], at_a["id"]);
  // Naming the id directly does not get round the branch either, and the text is the one used for
  // creating.
  EXPECT_EQ(failed("returns_get_sales_return", {{"id", at_b}}),
            error("FORBIDDEN", "You can only create records for your own branch."));
  EXPECT_EQ(ok("returns_get_sales_return", {{"id", at_a["id"]}})["id"], at_a["id"]);
  for (const char* command : {"approve", "cancel"}) {
    EXPECT_EQ(failed(std::string("returns_") + command + "_sales_return", {{"id", at_b}}),
              error("FORBIDDEN", "You can only create records for your own branch."))
        << command;
  }
  // The returnable lines need the right to draft or to edit a return.
  grant_returns({"sales_return:update"});
  // The update right alone is enough, as grant_returns takes the place of the rights held before.
  EXPECT_TRUE(line_of(returnable(), line_p).is_object());
  grant_returns({"sales_return:read"});
  // The right to read returns does not open this list; the refusal names the update right.
  EXPECT_EQ(failed("returns_list_returnable_sales_lines", {{"customerId", customer_id}}),
            error("FORBIDDEN", "Unauthorized: sales_return:update"));
}

TEST_F(SalesReturnTest, GetShowsTheCreditPositionAndTheListNarrowsByCustomer) {
  // 15 x 10 makes the return worth 150, the amount of the credit note posted below.
  const std::string id =
      create_return(return_request(json::array({item(p, "15", "10", line_p)})))["id"];
  // A credit note of 150 (and a later one that is not the note), 40 applied
  // to orders and 10 refunded; drafts, deletions and other returns do not
  // count.
  const auto money = [&](const std::string& type, const std::string& amount,
                         const std::string& status, const std::string& at, const std::string& ref) {
    const std::string tx = Uuid::new_v4().to_string();
    // Rows are written straight to the table so the test can choose type, status and time freely.
    // $8 fills both created_at and updated_at, and the reference type is fixed, so just the id
    // decides which return a row belongs to.
    exec(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, reference_type, "
        "reference_id, status, created_by, created_at, updated_at) VALUES ($1, $2, $3, "
        "'2026-03-11', $4, 'sales_return', $5, $6, $7, $8, $8)",
        {tx, tenant.to_string(), type, amount, ref, status, user.to_string(), at});
    return tx;
  };
  // The note is the earliest posted "in" row of this return. The 70 comes an hour later and is
  // passed over; the 99 is earlier but a draft, so picking by time alone would give the wrong row.
  const std::string note = money("in", "150", "posted", "2026-03-11T10:00:00Z", id);
  money("in", "70", "posted", "2026-03-11T11:00:00Z", id);
  money("in", "99", "draft", "2026-03-11T09:00:00Z", id);
  money("out", "10", "posted", "2026-03-11T12:00:00Z", id);
  money("out", "5", "draft", "2026-03-11T12:00:00Z", id);
  money("out", "7", "posted", "2026-03-11T12:00:00Z", Uuid::new_v4().to_string());
  // Two allocations of the same note, so they have to be summed: 30 + 10 = 40.
  for (const char* amount : {"30", "10"}) {
    exec(
        "INSERT INTO transaction_allocations (id, tenant_id, transaction_id, applies_to_type, "
        "applies_to_id, amount) VALUES ($1, $2, $3, 'sales_order', $4, $5)",
        {Uuid::new_v4().to_string(), tenant.to_string(), note, order["id"].get<std::string>(),
         amount});
  }
  const auto got = ok("returns_get_sales_return", {{"id", id}});
  EXPECT_EQ(got["creditAmount"], "150.0000");
  // 40 applied plus the 10 paid out. The draft of 5 and the 7 that refers to another return stay
  // out; counting them would give 62.
  EXPECT_EQ(got["settledAmount"], "50.0000");
  // What the customer can still use: 150 - 50 = 100.
  EXPECT_EQ(got["openCredit"], "100.0000");
  const auto listed = ok("returns_list_sales_returns", json::object());
  ASSERT_EQ(listed.size(), 1U);
  // The list does not work out the credit position: the same return that get shows with 150 stands
  // at zero here.
  EXPECT_EQ(listed[0]["creditAmount"], "0.0000");
  EXPECT_EQ(ok("returns_list_sales_returns", {{"customerId", customer_id}}).size(), 1U);
  const std::string other = customer("Other Traders")["id"];
  EXPECT_TRUE(ok("returns_list_sales_returns", {{"customerId", other}}).empty());
}

// The lists are written into the reply as their rows are read; the text is
// the one the records' own writer gives for the same records.
template <class List>
void expect_records_text(const Answered& a) {
  // A failed ASSERT leaves just this helper, not the test that called it, so the checks after the
  // call still run.
  ASSERT_TRUE(a.ok) << a.json_text;
  const auto read = records::read<List>(json::parse(a.json_text));
  ASSERT_TRUE(read) << read.error();
  // Compares text, not parsed values, so a difference in field order, number form or escaping
  // fails even where the JSON means the same.
  EXPECT_EQ(records::write_text(*read), a.json_text);
}

TEST_F(SalesReturnTest, ListRepliesAreTheRecordsOwnText) {
  using Lines = std::vector<records::returns::ReturnableLineRecord>;
  using Returns = std::vector<records::returns::SalesReturnRecord>;
  const std::string other = customer("Other Traders")["id"];
  // Nothing to list yet for the other customer; two lines for this one.
  expect_records_text<Lines>(call("returns_list_returnable_sales_lines", {{"customerId", other}}));
  // An empty list is a case of its own for text written row by row, as there is no first row to
  // open it with.
  expect_records_text<Returns>(call("returns_list_sales_returns", {{"customerId", other}}));
  auto req = return_request(json::array({item(p, "2", "10", line_p), item(q, "1", "10", line_q)}));
  // Quotes, a backslash and letters outside ASCII make the reply's escaping match the records'
  // writer character by character.
  req["reason"] = "Torn \"box\" \\ خراب";
  const std::string first = create_return(req)["id"];
  // Approving one of the two returns puts different statuses in the list.
  act("approve", first);
  create_return(return_request(json::array({item(p, "1", "10", line_p)})));
  for (const json& args : {json{{"customerId", customer_id}},
                           json{{"customerId", customer_id}, {"excludeReturnId", first}}}) {
    const auto lines = call("returns_list_returnable_sales_lines", args);
    // Guards the comparison after it: an empty reply would match its own rewritten text and prove
    // nothing about the rows.
    EXPECT_EQ(json::parse(lines.json_text).size(), 2U);
    expect_records_text<Lines>(lines);
  }
  const auto listed = call("returns_list_sales_returns", json::object());
  EXPECT_EQ(json::parse(listed.json_text).size(), 2U);
  expect_records_text<Returns>(listed);
}

}  // namespace
}  // namespace ferrovane::testing
