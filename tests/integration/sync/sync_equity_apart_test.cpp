// The business's shares and its investors' money on two devices apart,
// through the real stand-in (both stores): what one device refuses (shares
// taken from a holder past what it holds) two devices apart do not achieve
// either, and what a device gives up of its own change leaves what the
// server took of the other's as it stands.
#include "domain/shared/record_lifecycles.hpp"
#include "integration/sync/sync_device.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;

class SyncEquityApartTest : public TwoDeviceTest {
 protected:
  static Decimal figure(const std::string& text) {
    const auto parsed = db::parse_decimal_text(text);
    EXPECT_TRUE(parsed.ok()) << text;
    return parsed ? parsed.value().normalized() : Decimal{};
  }

  // What `holder` holds of `share_class` by the live posted transactions
  // of `d` (the server's where null).
  std::string held(Device* d, const std::string& holder, const std::string& share_class) {
    std::vector<json> rows;
    if (d == nullptr) {
      rows = server_live("equity_transactions");
    } else {
      for (const auto& r : d->pool().fetch_all(
               "SELECT status, share_class_id, from_holder_id, to_holder_id, CAST(shares AS TEXT) "
               "AS shares FROM equity_transactions WHERE deleted_at IS NULL"))
        rows.push_back(
            {{"status", r.text("status")},
             {"share_class_id", r.text("share_class_id")},
             {"from_holder_id",
              r.is_null("from_holder_id") ? json() : json(r.text("from_holder_id"))},
             {"to_holder_id", r.is_null("to_holder_id") ? json() : json(r.text("to_holder_id"))},
             {"shares", r.text("shares")}});
    }
    Decimal sum;
    for (const auto& r : rows) {
      if (r["status"] != "posted" || r["share_class_id"] != share_class) continue;
      if (r["to_holder_id"] == holder) sum += figure(r["shares"].get<std::string>());
      if (r["from_holder_id"] == holder) sum -= figure(r["shares"].get<std::string>());
    }
    return Decimal::to_text(sum.normalized());
  }

  std::int64_t version_of(Device& d, const std::string& table, const std::string& id) {
    return d.pool()
        .fetch_one("SELECT version FROM " + table + " WHERE id = $1", {db::Value::text(id)})
        .i64("version");
  }

  // `shares` of `share_class` moved by a transaction of `type` on `d`,
  // posted there: its id.
  std::string posted(Device& d, const std::string& type, const std::string& share_class,
                     const std::optional<std::string>& from, const std::optional<std::string>& to,
                     const std::string& shares) {
    json req = {{"txType", type},
                {"txDate", "2026-03-01"},
                {"shareClassId", share_class},
                {"shares", shares}};
    if (from) req["fromHolderId"] = *from;
    if (to) req["toHolderId"] = *to;
    const json t = answered(d, "equity_transaction_create", {{"req", req}});
    answered(
        d, "equity_transaction_approve",
        {{"req", {{"id", t["id"]}, {"version", version_of(d, "equity_transactions", t["id"])}}}});
    return t["id"].get<std::string>();
  }

  std::string holder(const std::string& name) {
    return answered(
               *a_, "equity_holder_create",
               {{"req", {{"name", name}, {"holderType", "person"}, {"isCofounder", false}}}})["id"]
        .get<std::string>();
  }

  // A, then B, then A synced.
  void cycle_then_a() {
    cycle_both(1);
    cycle(*a_);
  }

  // Syncs both devices, discarding what each has in review, until nothing
  // waits.
  void settle() {
    for (int round = 0; round < 4; ++round) {
      for (Device* d : {a_.get(), b_.get()}) {
        cycle(*d);
        // The audit rows of a refused write go with its discard, as may
        // other rows of its step: each discard reads what is left.
        for (int left = 100; left > 0; --left) {
          const auto failed = d->pool().fetch_optional(
              "SELECT id FROM sync_outbox WHERE status = 'failed' AND "
              "table_name <> 'audit_logs' ORDER BY created_at, id LIMIT 1");
          if (!failed) break;
          const auto answer = d->command("discard_sync_queue_item",
                                         {{"id", failed->text("id")}, {"takeChildren", true}});
          ASSERT_TRUE(answer.ok) << answer.json_text;
        }
      }
    }
  }
};

// Amina holds 100 posted shares on both devices. Apart, A transfers 60 of
// them to Bilal, and B buys 30 back and then 30 more, each posted within
// what B holds. A syncs, then B: the server takes one of B's buybacks (10
// left) and refuses the other SYNC_LIMIT_CONFLICT, which would leave Amina
// holding 20 fewer than nothing; once B gives it up, Amina holds 10 and
// Bilal 60 on the server and both devices, as on one device.
TEST_P(SyncEquityApartTest, SharesTakenFromOneHolderApartNeverLeaveItHoldingBelowNothing) {
  const std::string share_class =
      answered(*a_, "share_class_create",
               {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}})["id"]
          .get<std::string>();
  const std::string amina = holder("Amina");
  const std::string bilal = holder("Bilal");
  posted(*a_, "issue", share_class, std::nullopt, amina, "100");
  cycle_then_a();
  posted(*a_, "transfer", share_class, amina, bilal, "60");
  const std::string first = posted(*b_, "buyback", share_class, amina, std::nullopt, "30");
  const std::string second = posted(*b_, "buyback", share_class, amina, std::nullopt, "30");
  for (Device* d : {a_.get(), b_.get(), b_.get()}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  // Whichever the server judged first (the first waits for a number of its
  // own when A's transfer took the one B gave it) is taken.
  const auto refused = std::make_pair(std::string("failed"), std::string("SYNC_LIMIT_CONFLICT"));
  using Entry = std::optional<std::pair<std::string, std::string>>;
  const std::set<Entry> entries = {b_->entry(first), b_->entry(second)};
  EXPECT_EQ(entries, (std::set<Entry>{std::nullopt, refused}));
  settle();
  for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
    EXPECT_EQ(held(d, amina, share_class), "10");
    EXPECT_EQ(held(d, bilal, share_class), "60");
  }
}

// A draft issue of 50 shares to Amina on both devices. Apart, A posts it,
// and B deletes the draft and then Amina, who holds nothing there. A syncs,
// then B: the server refuses B's delete of the posted issue, and with it
// stands Amina's holding of 50, which refuses her delete (SYNC_STATE_CONFLICT,
// with the delete's own text); once B gives both up, Amina is live with 50
// posted shares on the server and both devices, as on one device.
TEST_P(SyncEquityApartTest, AHolderDeletedWithTheDraftIssueAnotherDevicePostedKeepsItsShares) {
  const std::string share_class =
      answered(*a_, "share_class_create",
               {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}})["id"]
          .get<std::string>();
  const std::string amina = holder("Amina");
  const std::string issue = answered(*a_, "equity_transaction_create",
                                     {{"req",
                                       {{"txType", "issue"},
                                        {"txDate", "2026-03-01"},
                                        {"shareClassId", share_class},
                                        {"toHolderId", amina},
                                        {"shares", "50"}}}})["id"]
                                .get<std::string>();
  cycle_then_a();
  answered(*a_, "equity_transaction_approve",
           {{"req", {{"id", issue}, {"version", version_of(*a_, "equity_transactions", issue)}}}});
  answered(*b_, "equity_transaction_delete",
           {{"id", issue}, {"version", version_of(*b_, "equity_transactions", issue)}});
  answered(*b_, "equity_holder_delete",
           {{"id", amina}, {"version", version_of(*b_, "equity_holders", amina)}});
  for (Device* d : {a_.get(), b_.get()}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  const auto refused = std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT"));
  EXPECT_EQ(b_->entry(issue), refused);
  EXPECT_EQ(b_->entry(amina), refused);
  settle();
  for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
    EXPECT_EQ(held(d, amina, share_class), "50");
    const auto holders = server_live("equity_holders");
    const bool live =
        d == nullptr ? std::any_of(holders.begin(), holders.end(),
                                   [&](const json& h) { return h["id"] == amina; })
                     : d->pool()
                           .fetch_optional(
                               "SELECT 1 FROM equity_holders WHERE id = $1 AND deleted_at IS NULL",
                               {db::Value::text(amina)})
                           .has_value();
    EXPECT_TRUE(live);
  }
}

// Amina, made on A, is on both devices. Apart, A issues her 50 shares and
// buys all 50 back, both posted, and B, which has seen neither, deletes her.
// A syncs, then B: the server refuses B's delete SYNC_STATE_CONFLICT with
// the delete's own text (the posted issue and buyback name her, as they
// would keep her on one device); once B gives it up, Amina is live, holding
// nothing and named by both postings, on the server and both devices.
TEST_P(SyncEquityApartTest, AHolderWhoseIssuesAnotherDeviceBoughtBackStaysWithThem) {
  namespace lifecycle = domain::shared::lifecycle;
  const std::string share_class =
      answered(*a_, "share_class_create",
               {{"req", {{"name", "Ordinary"}, {"parValue", "1"}}}})["id"]
          .get<std::string>();
  const std::string amina = holder("Amina");
  cycle_then_a();
  const std::string issue = posted(*a_, "issue", share_class, std::nullopt, amina, "50");
  const std::string buyback = posted(*a_, "buyback", share_class, amina, std::nullopt, "50");
  answered(*b_, "equity_holder_delete",
           {{"id", amina}, {"version", version_of(*b_, "equity_holders", amina)}});
  for (Device* d : {a_.get(), b_.get()}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(b_->entry(amina),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  const auto message = b_->pool().fetch_optional(
      "SELECT COALESCE(last_error_message, '') AS m FROM sync_outbox WHERE record_id = $1",
      {db::Value::text(amina)});
  const std::string said = message ? message->text("m") : "no entry";
  EXPECT_NE(said.find(lifecycle::kHolderNamedByPostings), std::string::npos) << said;
  settle();
  for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
    EXPECT_EQ(held(d, amina, share_class), "0");
    std::set<std::string> naming;
    if (d == nullptr) {
      for (const auto& t : server_live("equity_transactions"))
        if (t["status"] == "posted" && (t["to_holder_id"] == amina || t["from_holder_id"] == amina))
          naming.insert(t["id"].get<std::string>());
    } else {
      for (const auto& r : d->pool().fetch_all(
               "SELECT id FROM equity_transactions WHERE deleted_at IS NULL AND status = 'posted' "
               "AND (to_holder_id = $1 OR from_holder_id = $1)",
               {db::Value::text(amina)}))
        naming.insert(r.text("id"));
    }
    EXPECT_EQ(naming, (std::set<std::string>{issue, buyback}));
    const auto holders = server_live("equity_holders");
    const bool live =
        d == nullptr ? std::any_of(holders.begin(), holders.end(),
                                   [&](const json& h) { return h["id"] == amina; })
                     : d->pool()
                           .fetch_optional(
                               "SELECT 1 FROM equity_holders WHERE id = $1 AND deleted_at IS NULL",
                               {db::Value::text(amina)})
                           .has_value();
    EXPECT_TRUE(live);
  }
}

// An active investment of 1,000 that paid out 100, on both devices. Apart,
// B cancels it and A closes it. B syncs, then A: A's close is refused (the
// server holds it cancelled) and A gives it up. The cancel of an active
// investment keeps its principal and what was paid out of it, as on one
// device: the investment is cancelled with its principal of 1,000 (and its
// money in, posted) and its payout of 100, a balance of 900, on the server
// and both devices.
TEST_P(SyncEquityApartTest, AnInvestmentClosedOnOneDeviceAndCancelledOnTheOtherKeepsItsPrincipal) {
  const json investment = active_investment(*a_, "1000", "2024-01-01");
  const std::string id = investment["id"].get<std::string>();
  answered(*a_, "investment_payout_create",
           {{"req", {{"investmentId", id}, {"amount", "100"}, {"date", "2026-03-01"}}}});
  cycle_then_a();
  const auto status_request = [&](Device& d) {
    return json{{"req", {{"id", id}, {"version", version_of(d, "investments", id)}}}};
  };
  answered(*b_, "investment_cancel", status_request(*b_));
  answered(*a_, "investment_close", status_request(*a_));
  for (Device* d : {b_.get(), a_.get()}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  EXPECT_EQ(a_->entry(id),
            std::make_pair(std::string("failed"), std::string("SYNC_STATE_CONFLICT")));
  settle();
  // Each live ledger entry (type amount) and the status, with the principal's
  // money in.
  const auto held_on = [&](Device* d) {
    std::multiset<std::string> out;
    if (d == nullptr) {
      for (const auto& e : server_live("investment_ledger_entries"))
        if (e["investment_id"] == id)
          out.insert(e["entry_type"].get<std::string>() + " " +
                     Decimal::to_text(figure(e["amount"].get<std::string>())));
      for (const auto& i : server_live("investments"))
        if (i["id"] == id) out.insert(i["status"].get<std::string>());
      for (const auto& t : server_live("transactions"))
        if (t["reference_id"] == id && t["tx_type"] == "in")
          out.insert("in " + t["status"].get<std::string>());
      return out;
    }
    for (const auto& r : d->pool().fetch_all(
             "SELECT entry_type, CAST(amount AS TEXT) AS amount FROM investment_ledger_entries "
             "WHERE investment_id = $1 AND deleted_at IS NULL",
             {db::Value::text(id)}))
      out.insert(r.text("entry_type") + " " + Decimal::to_text(figure(r.text("amount"))));
    for (const auto& r :
         d->pool().fetch_all("SELECT status FROM investments WHERE id = $1 AND deleted_at IS NULL",
                             {db::Value::text(id)}))
      out.insert(r.text("status"));
    for (const auto& r : d->pool().fetch_all(
             "SELECT status FROM transactions WHERE reference_id = $1 AND tx_type = 'in' AND "
             "deleted_at IS NULL",
             {db::Value::text(id)}))
      out.insert("in " + r.text("status"));
    return out;
  };
  const std::multiset<std::string> kept = {"cancelled", "principal_in 1000", "payout 100",
                                           "in posted"};
  for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
    EXPECT_EQ(held_on(d), kept);
  }
}

// An active investment of 1,000 with an earning plan of 1 % a month for
// January 2024, not yet accrued, on both devices. Apart, A closes it and B
// runs the accruals. A syncs, then B: a closed investment earns nothing on
// one device, and the server takes no accrual of it either: B's accrual is
// refused, and once B gives it up the investment holds its principal alone
// on the server and both devices.
TEST_P(SyncEquityApartTest, AnInvestmentClosedOnOneDeviceTakesNoAccrualRunOnTheOther) {
  const std::string plan = january_earning_plan(*a_);
  const std::string id = a_->pool()
                             .fetch_one(
                                 "SELECT investment_id FROM investment_earning_plans WHERE "
                                 "id = $1",
                                 {db::Value::text(plan)})
                             .text("investment_id");
  cycle_then_a();
  answered(*a_, "investment_close",
           {{"req", {{"id", id}, {"version", version_of(*a_, "investments", id)}}}});
  answered(*b_, "investment_plan_process_accruals", json::object());
  for (Device* d : {a_.get(), b_.get()}) {
    due_now(*d);
    EXPECT_EQ(d->cycle(), std::nullopt);
  }
  settle();
  for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
    SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
    std::multiset<std::string> entries;
    if (d == nullptr) {
      for (const auto& e : server_live("investment_ledger_entries"))
        if (e["investment_id"] == id) entries.insert(e["entry_type"].get<std::string>());
    } else {
      for (const auto& r : d->pool().fetch_all(
               "SELECT entry_type FROM investment_ledger_entries WHERE investment_id = $1 AND "
               "deleted_at IS NULL",
               {db::Value::text(id)}))
        entries.insert(r.text("entry_type"));
    }
    EXPECT_EQ(entries, std::multiset<std::string>{"principal_in"});
  }
}

// A draft investment of 1,000 on both devices. A makes and activates one
// of its own and syncs, its principal's money taking the next number. B,
// apart, activates the draft, its principal's money drawing that same
// number, and pays 400 out of it, then syncs: the server gives the money a
// new number and takes the activation back whole, to come again with it, and
// the payout, paid out of a principal the server does not hold, waits too
// (taken on its own, the server held a draft paying out 400 of nothing).
// Left alone, B's next sync brings the activation and the payout, a balance
// of 600; where A first deletes the draft, as the server holds it, and syncs,
// B gives up what the server refuses, and the investment is gone with
// nothing paid out of it. Either way, on the server and both devices.
TEST_P(SyncEquityApartTest, APayoutOutOfAnActivationTakenBackForItsNumberWaitsWithIt) {
  for (const bool a_deletes : {false, true}) {
    SCOPED_TRACE(a_deletes ? "A deletes the draft" : "left alone");
    const json investor =
        answered(*b_, "investor_create",
                 {{"req", {{"name", "Bilal Capital"}, {"investorType", "individual"}}}});
    const std::string id = answered(*b_, "investment_create",
                                    {{"req",
                                      {{"investorId", investor["id"]},
                                       {"principalAmount", "1000"},
                                       {"startDate", "2024-01-01"}}}})["id"]
                               .get<std::string>();
    cycle(*b_);
    cycle(*a_);
    active_investment(*a_, "500", "2024-01-01");
    cycle(*a_);
    answered(*b_, "investment_activate",
             {{"req", {{"id", id}, {"version", version_of(*b_, "investments", id)}}}});
    answered(*b_, "investment_payout_create",
             {{"req", {{"investmentId", id}, {"amount", "400"}, {"date", "2026-03-01"}}}});
    cycle(*b_);
    // The investment's status and its live entries, on the server (null) or
    // a device.
    const auto held_on = [&](Device* d) {
      std::multiset<std::string> out;
      if (d == nullptr) {
        for (const auto& i : server_live("investments"))
          if (i["id"] == id) out.insert(i["status"].get<std::string>());
        for (const auto& e : server_live("investment_ledger_entries"))
          if (e["investment_id"] == id)
            out.insert(e["entry_type"].get<std::string>() + " " +
                       Decimal::to_text(figure(e["amount"].get<std::string>())));
        return out;
      }
      for (const auto& r : d->pool().fetch_all(
               "SELECT status FROM investments WHERE id = $1 AND deleted_at IS NULL",
               {db::Value::text(id)}))
        out.insert(r.text("status"));
      for (const auto& r : d->pool().fetch_all(
               "SELECT entry_type, CAST(amount AS TEXT) AS amount FROM investment_ledger_entries "
               "WHERE investment_id = $1 AND deleted_at IS NULL",
               {db::Value::text(id)}))
        out.insert(r.text("entry_type") + " " + Decimal::to_text(figure(r.text("amount"))));
      return out;
    };
    EXPECT_EQ(held_on(nullptr), std::multiset<std::string>{"draft"});
    if (a_deletes) {
      cycle(*a_);
      answered(*a_, "investment_delete",
               {{"id", id}, {"version", version_of(*a_, "investments", id)}});
      cycle(*a_);
    }
    settle();
    const std::multiset<std::string> kept =
        a_deletes ? std::multiset<std::string>{}
                  : std::multiset<std::string>{"active", "principal_in 1000", "payout 400"};
    for (Device* d : {static_cast<Device*>(nullptr), a_.get(), b_.get()}) {
      SCOPED_TRACE(d == nullptr ? "server" : d == a_.get() ? "A" : "B");
      EXPECT_EQ(held_on(d), kept);
      if (d != nullptr) {
        EXPECT_EQ(d->queue_size(), 0);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncEquityApartTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace
}  // namespace ferrovane::testing
