// Two devices of one workspace, each with its own SQLCipher file, syncing
// through the real stand-in (both stores) now and then: random sequences of
// the real commands of the business's owners and investors (share classes
// and equity holders made and deleted, shares issued, transferred and
// bought back, drafts edited, posted, cancelled and deleted; investments
// made with the shares they buy, activated, paid out of, closed, cancelled
// and deleted; earning plans made, paused, ended and deleted, their
// accruals run). After the last sync, and the discards of what lands in
// review, the server and both devices hold the same rows, and what one
// device alone always keeps holds on each: no holder holds fewer than no
// shares of a class, no posted shares name a deleted class or a deleted
// holder, no investment paid out past its balance, no
// plan accrued twice for one period.
#include <random>
#include <sstream>

#include "domain/governance/ledger.hpp"
#include "integration/sync/sync_device.hpp"
#include "integration/sync/walk_holdings.hpp"
#include "persistence/db/row_readers.hpp"

namespace ferrovane::testing {
namespace {
namespace equity_walk {

namespace db = persistence::db;
using domain::shared::Decimal;
using nlohmann::json;
using walk::canonical;
using walk::held_by;
using walk::held_by_server;
using walk::Holding;

// What is compared of each table, and judged.
const std::map<std::string, std::vector<std::string>>& compared_columns() {
  static const std::map<std::string, std::vector<std::string>> columns = {
      {"share_classes", {"name", "status"}},
      {"equity_holders", {"name", "status"}},
      {"equity_transactions",
       {"tx_type", "share_class_id", "from_holder_id", "to_holder_id", "shares", "status"}},
      {"investors", {"name"}},
      {"investments",
       {"investor_id", "status", "principal_amount", "equity_holder_id", "share_class_id",
        "shares"}},
      {"investment_earning_plans", {"investment_id", "status"}},
      {"investment_ledger_entries",
       {"investment_id", "entry_type", "amount", "reference_id", "period_start"}},
      {"transactions", {"status", "amount"}},
      {"transaction_allocations", {"transaction_id", "applies_to_type", "applies_to_id", "amount"}},
  };
  return columns;
}

Decimal figure(const std::string& text) {
  const auto parsed = db::parse_decimal_text(text);
  EXPECT_TRUE(parsed.ok()) << text;
  return parsed ? parsed.value() : Decimal{};
}

// What one device alone always keeps, judged on one holding: each broken
// rule a line.
std::vector<std::string> broken_rules(const Holding& h) {
  std::vector<std::string> broken;
  const auto rows = [&](const std::string& table, bool live_only) {
    std::map<std::string, std::map<std::string, std::string>> out;
    if (const auto t = h.find(table); t != h.end())
      for (const auto& [id, row] : t->second)
        if (!live_only || row.at("deleted") == "0") out[id] = row;
    return out;
  };
  const auto holders = rows("equity_holders", true);
  const auto classes = rows("share_classes", true);
  // What each holder holds of each class by the posted transactions: never
  // below nothing; and a posted transaction names a live class and live
  // holders (a holder whose issues were all bought back stays, named by
  // them).
  std::map<std::pair<std::string, std::string>, Decimal> held;
  for (const auto& [id, t] : rows("equity_transactions", true)) {
    if (t.at("status") != "posted") continue;
    const Decimal shares = figure(t.at("shares"));
    if (t.at("to_holder_id") != "null")
      held[{t.at("to_holder_id"), t.at("share_class_id")}] += shares;
    if (t.at("from_holder_id") != "null")
      held[{t.at("from_holder_id"), t.at("share_class_id")}] -= shares;
    if (!classes.contains(t.at("share_class_id")))
      broken.push_back("posted " + t.at("tx_type") + " " + id + " of class " +
                       t.at("share_class_id") + " not held live");
    for (const char* side : {"from_holder_id", "to_holder_id"})
      if (t.at(side) != "null" && !holders.contains(t.at(side)))
        broken.push_back("posted " + t.at("tx_type") + " " + id + " names holder " + t.at(side) +
                         " not held live");
  }
  // A holder goes with nothing left.
  for (const auto& [key, shares] : held) {
    if (shares < Decimal{})
      broken.push_back("holder " + key.first + " holds " + shares.to_string() + " of class " +
                       key.second);
    if (!holders.contains(key.first) && !shares.is_zero())
      broken.push_back("holder " + key.first + " not held live holds " + shares.to_string() +
                       " of class " + key.second);
  }
  // No investment paid out past its balance; no plan accrued twice for one
  // period.
  namespace ledger = domain::governance::ledger;
  std::map<std::string, Decimal> balances;
  std::map<std::pair<std::string, std::string>, int> accrued;
  for (const auto& [id, e] : rows("investment_ledger_entries", true)) {
    balances[e.at("investment_id")] += ledger::balance_movement(
        ledger::type_from_text(e.at("entry_type")), figure(e.at("amount")));
    if (e.at("entry_type") == "accrual") ++accrued[{e.at("reference_id"), e.at("period_start")}];
  }
  for (const auto& [investment, balance] : balances)
    if (balance < Decimal{})
      broken.push_back("investment " + investment + " balance " + balance.to_string());
  for (const auto& [key, n] : accrued)
    if (n > 1)
      broken.push_back("plan " + key.first + " accrued " + std::to_string(n) + " times for " +
                       key.second);
  return broken;
}

class SyncEquityWalkTest : public TwoDeviceTest {
 protected:
  void SetUp() override {
    b_on_second_process_ = walk::second_process();
    TwoDeviceTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    for (const auto& [name, par] : {std::pair{"Ordinary", "1"}, std::pair{"Preference", "10"}})
      answered(*a_, "share_class_create", {{"req", {{"name", name}, {"parValue", par}}}});
    for (const auto* name : {"Amina", "Bilal", "Chanda"})
      answered(*a_, "equity_holder_create",
               {{"req", {{"name", name}, {"holderType", "person"}, {"isCofounder", false}}}});
    investor_ =
        answered(*a_, "investor_create",
                 {{"req", {{"name", "Amina Capital"}, {"investorType", "individual"}}}})["id"]
            .get<std::string>();
    cycle_both(2);
    ASSERT_EQ(a_->queue_size(), 0);
    ASSERT_EQ(b_->queue_size(), 0);
  }

  // A random live record of `table` on `d` (where `where` holds): (id,
  // version), or none.
  static std::optional<std::pair<std::string, std::int64_t>> pick(Device& d, std::mt19937& rng,
                                                                  const std::string& table,
                                                                  const std::string& where = "") {
    const auto rows =
        d.pool().fetch_all("SELECT id, version FROM " + table + " WHERE deleted_at IS NULL" +
                           (where.empty() ? "" : " AND " + where) + " ORDER BY id");
    if (rows.empty()) return std::nullopt;
    const auto& r = rows[rng() % rows.size()];
    return std::pair{r.text("id"), r.i64("version")};
  }

  // One step of the walk on `d`: what it did, for the log. Each step draws
  // the same count of numbers whatever it does, so that a seed walks the
  // same way whichever commands are refused.
  std::string step(Device& d, std::mt19937& rng) {
    const unsigned kind = rng() % 24;
    const unsigned r1 = rng(), r2 = rng(), r3 = rng(), r4 = rng();
    std::mt19937 picks(rng());
    const auto result = [](const Answered& a) {
      if (a.ok) return std::string(" ok");
      const json j = json::parse(a.json_text, nullptr, false);
      return " refused: " + (j.is_object() ? j.value("message", a.json_text) : a.json_text);
    };
    const auto status_move = [&](const std::string& what, const std::string& table,
                                 const std::string& where, const std::string& command) {
      const auto r = pick(d, picks, table, where);
      if (!r) return "no " + table + " to " + what;
      return what + " " + r->first +
             result(d.command(command, {{"req", {{"id", r->first}, {"version", r->second}}}}));
    };
    const auto deleted = [&](const std::string& table, const std::string& where,
                             const std::string& command) {
      const auto r = pick(d, picks, table, where);
      if (!r) return "no " + table + " to delete";
      return "delete " + r->first +
             result(d.command(command, {{"id", r->first}, {"version", r->second}}));
    };
    const std::string shares = std::to_string(10 * (1 + r2 % 8));
    switch (kind) {
      case 0:
      case 1:
      case 2:
      case 3: {
        const auto share_class = pick(d, picks, "share_classes");
        const auto from = pick(d, picks, "equity_holders");
        const auto to = pick(d, picks, "equity_holders");
        if (!share_class || !from || !to) return "no class or holder for shares";
        const char* type = r1 % 5 < 2 ? "issue" : r1 % 5 < 4 ? "transfer" : "buyback";
        json req = {{"txType", type},
                    {"txDate", "2026-03-01"},
                    {"shareClassId", share_class->first},
                    {"shares", shares}};
        if (std::string(type) != "issue") req["fromHolderId"] = from->first;
        if (std::string(type) != "buyback") req["toHolderId"] = to->first;
        const auto made = d.command("equity_transaction_create", {{"req", req}});
        std::string out = std::string(type) + " " + shares + " of " + share_class->first +
                          (req.contains("fromHolderId") ? " from " + from->first : "") +
                          (req.contains("toHolderId") ? " to " + to->first : "") + result(made);
        if (!made.ok) return out;
        const json t = json::parse(made.json_text);
        out += " " + t["id"].get<std::string>();
        if (r3 % 3 == 0) return out;
        return out + ", posted" +
               result(d.command("equity_transaction_approve",
                                {{"req", {{"id", t["id"]}, {"version", t["version"]}}}}));
      }
      case 4:
      case 5:
        return status_move("post", "equity_transactions", "status = 'draft'",
                           "equity_transaction_approve");
      case 6:
        return status_move("cancel", "equity_transactions", "status = 'draft'",
                           "equity_transaction_cancel");
      case 7:
        return deleted("equity_transactions", "", "equity_transaction_delete");
      case 8: {
        const auto r = pick(d, picks, "equity_transactions", "status = 'draft'");
        if (!r) return std::string("no draft to edit");
        const auto t = d.pool().fetch_one(
            "SELECT tx_type, share_class_id, from_holder_id, to_holder_id FROM "
            "equity_transactions WHERE id = $1",
            {db::Value::text(r->first)});
        json req = {{"id", r->first},         {"txType", t.text("tx_type")},
                    {"txDate", "2026-03-02"}, {"shareClassId", t.text("share_class_id")},
                    {"shares", shares},       {"version", r->second}};
        if (!t.is_null("from_holder_id")) req["fromHolderId"] = t.text("from_holder_id");
        if (!t.is_null("to_holder_id")) req["toHolderId"] = t.text("to_holder_id");
        return "edit " + r->first + " to " + shares +
               result(d.command("equity_transaction_update", {{"req", req}}));
      }
      case 9: {
        const std::string name = "Holder " + std::to_string(r1 % 1000);
        return "holder " + name +
               result(d.command(
                   "equity_holder_create",
                   {{"req", {{"name", name}, {"holderType", "person"}, {"isCofounder", false}}}}));
      }
      case 10:
        if (r1 % 2 != 0) break;
        return deleted("equity_holders", "", "equity_holder_delete");
      case 11: {
        if (r1 % 3 != 0) break;
        const std::string name = "Class " + std::to_string(r2 % 1000);
        return "class " + name +
               result(
                   d.command("share_class_create", {{"req", {{"name", name}, {"parValue", "5"}}}}));
      }
      case 12:
        if (r1 % 2 != 0) break;
        return deleted("share_classes", "", "share_class_delete");
      case 13:
      case 14: {
        const auto i = pick(d, picks, "investments", "status = 'active'");
        if (!i) return std::string("no investment to pay out of");
        const std::string amount = std::to_string(100 * (1 + r1 % 4));
        return "payout " + amount + " of " + i->first +
               result(d.command(
                   "investment_payout_create",
                   {{"req",
                     {{"investmentId", i->first}, {"amount", amount}, {"date", "2026-03-01"}}}}));
      }
      case 15:
        return "accruals" + result(d.command("investment_plan_process_accruals", json::object()));
      case 16:
        if (r1 % 2 != 0) break;
        return status_move("close", "investments", "status = 'active'", "investment_close");
      case 17:
        if (r1 % 3 != 0) break;
        return status_move("cancel", "investments", "status IN ('draft', 'active')",
                           "investment_cancel");
      case 18: {
        const auto holder = pick(d, picks, "equity_holders");
        const auto share_class = pick(d, picks, "share_classes");
        const std::string principal = std::to_string(500 * (1 + r1 % 3));
        json req = {
            {"investorId", investor_}, {"principalAmount", principal}, {"startDate", "2024-01-01"}};
        std::string out = "investment of " + principal;
        if (holder && share_class && r3 % 2 == 0) {
          req["equityHolderId"] = holder->first;
          req["shareClassId"] = share_class->first;
          req["shares"] = shares;
          out += " buying " + shares + " of " + share_class->first + " for " + holder->first;
        }
        const auto made = d.command("investment_create", {{"req", req}});
        out += result(made);
        if (!made.ok) return out;
        const json i = json::parse(made.json_text);
        out += " " + i["id"].get<std::string>();
        if (r4 % 3 == 0) return out;
        return out + ", activated" +
               result(d.command("investment_activate",
                                {{"req", {{"id", i["id"]}, {"version", i["version"]}}}}));
      }
      case 19:
        return status_move("activate", "investments", "status = 'draft'", "investment_activate");
      case 20:
        return deleted("investments", "status = 'draft'", "investment_delete");
      case 21: {
        const auto i = pick(d, picks, "investments", "status = 'active'");
        if (!i) return std::string("no investment for a plan");
        const int month = 1 + static_cast<int>(r1 % 3);
        const std::string rate = std::to_string(1 + r2 % 3);
        char start[16], end[16];
        std::snprintf(start, sizeof start, "2024-%02d-01", month);
        std::snprintf(end, sizeof end, "2024-%02d-28", month);
        return "plan of " + std::string(start) + " at " + rate + " on " + i->first +
               result(d.command("investment_plan_create", {{"req",
                                                            {{"investmentId", i->first},
                                                             {"displayName", "Rate " + rate},
                                                             {"method", "percent_principal"},
                                                             {"ratePercent", rate},
                                                             {"period", "monthly"},
                                                             {"scope", "company"},
                                                             {"targetAmount", "0"},
                                                             {"startDate", start},
                                                             {"endDate", end}}}}));
      }
      case 22:
        if (r1 % 3 == 0)
          return status_move("pause plan", "investment_earning_plans", "status = 'active'",
                             "investment_plan_pause");
        if (r1 % 3 == 1)
          return status_move("end plan", "investment_earning_plans", "status <> 'ended'",
                             "investment_plan_end");
        return deleted("investment_earning_plans", "", "investment_plan_delete");
      default:
        break;
    }
    const auto failed = d.cycle();
    return "sync" + (failed ? " failed: " + *failed : std::string());
  }

  // `steps` random steps of seed `seed` on either device, then the devices
  // settled and judged; the walk is printed when anything failed.
  void walk(unsigned seed, int steps) {
    const int failures = walk::failures_so_far();
    std::mt19937 rng(seed);
    std::ostringstream log;
    for (int i = 0; i < steps; ++i) {
      const bool on_a = rng() % 2 == 0;
      log << i << " " << (on_a ? "A" : "B") << ": " << step(on_a ? *a_ : *b_, rng) << "\n";
    }
    const std::string discarded = walk::settle(*a_, *b_);
    const Holding server = held_by_server(get("/__standin/sync/rows").body, compared_columns());
    const Holding on_a = held_by(*a_, compared_columns());
    const Holding on_b = held_by(*b_, compared_columns());
    for (const auto& [name, held] :
         {std::pair{"server", &server}, std::pair{"A", &on_a}, std::pair{"B", &on_b}})
      for (const auto& line : broken_rules(*held)) ADD_FAILURE() << name << ": " << line;
    for (const auto& [table, columns] : compared_columns()) {
      const auto rows_of = [&](const Holding& h) {
        const auto t = h.find(table);
        auto rows =
            t == h.end() ? std::map<std::string, std::map<std::string, std::string>>() : t->second;
        // A deleted record is held deleted or not at all (one made and
        // deleted before it was sent never reaches the server), whatever it
        // held when it went.
        std::erase_if(rows, [&](const auto& row) { return row.second.at("deleted") == "1"; });
        return rows;
      };
      EXPECT_EQ(rows_of(on_a), rows_of(server)) << table << " on A";
      EXPECT_EQ(rows_of(on_b), rows_of(server)) << table << " on B";
    }
    if (walk::failures_so_far() > failures)
      ADD_FAILURE() << "seed " << seed << " walked:\n" << log.str() << "discarded:" << discarded;
  }

  std::string investor_;
};

// Each seed a workspace of its own, 80 steps: seed 41 closes an investment
// on a PC while the other cancels it, 19 buys back shares that a posting the
// server then refuses for its number had issued, 228 deletes a holder with
// the draft issue another PC posted, 236 buys back shares of one holder on
// both PCs apart.
TEST_P(SyncEquityWalkTest, RandomEquityApartKeepsWhatOneDeviceKeepsSeed41) {
  walk(41, 80);
}
TEST_P(SyncEquityWalkTest, RandomEquityApartKeepsWhatOneDeviceKeepsSeed19) {
  walk(19, 80);
}
TEST_P(SyncEquityWalkTest, RandomEquityApartKeepsWhatOneDeviceKeepsSeed228) {
  walk(228, 80);
}
TEST_P(SyncEquityWalkTest, RandomEquityApartKeepsWhatOneDeviceKeepsSeed236) {
  walk(236, 80);
}

// A few walks of other seeds, one after the other on the same workspace (or
// those FV_WALK_SEEDS names, for a search).
TEST_P(SyncEquityWalkTest, RandomEquityApartKeepsWhatOneDeviceKeeps) {
  const auto [seeds, steps] = walk::walk_seeds({1u, 2u}, 80);
  for (const unsigned seed : seeds) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    walk(seed, steps);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, SyncEquityWalkTest,
                         ::testing::Values(StandinStore::Memory, StandinStore::Postgres),
                         standin_store_name);

}  // namespace equity_walk
}  // namespace
}  // namespace ferrovane::testing
