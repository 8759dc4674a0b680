// The customer points commands through the real engine on a migrated
// SQLCipher file: the rules of a new entry in their order (type, sign,
// programme, balance, expiry, zero), the balance after each, the expiry
// batch first in first out, the reads, ids in any standard form and the
// permissions.
#include "loyalty_fixture.hpp"

namespace ferrovane::testing {
namespace {

// Sends ledger entries, expiry batches and reads through the commands, then compares the answers
// with balances, stored rows and the outbox. Earning and redeeming need the programme on, so tests
// that expect either to succeed switch it on through programme, which carries the settings version
// from call to call; adjustments need no such step and serve where just a balance is wanted. Many
// rules are tested by tables whose rows run in order, and some rows build on the state left by
// those before. Several refusals are followed by a check that nothing changed.
const std::string kLoyaltyOff =
    "loyalty program must be enabled before earn or redeem transactions";
constexpr std::string_view kGenericPoints =
    "An unexpected error occurred. Please contact support if this persists.";

class PointsTest : public LoyaltyCommands {
 protected:
  // Starts at 0, the version of settings with no row. Changing the settings by other means than
  // programme would leave it behind, and the next call would be a conflict.
  std::int64_t settings_version_ = 0;
  void programme(bool on, json more = json::object()) {
    json changes{{"enabled", on}};
    // A null in more removes its key, so the request goes out without that setting and it is
    // cleared.
    changes.merge_patch(more);
    const auto saved = ok("customer_programs_loyalty_update_settings",
                          {{"req", settings_request(settings_version_, changes)}});
    settings_version_ = saved["version"].get<std::int64_t>();
  }
  // The customer's batch expiries as "points->earn id" (expiries by hand carry no reference).
  std::vector<std::string> expiries(const std::string& customer_id) {
    std::vector<std::string> out;
    for (const auto& e :
         ok("customer_programs_points_list_for_customer", {{"customerId", customer_id}})) {
      if (e["entryType"] != "expire" || !e.contains("referenceType")) continue;
      EXPECT_EQ(e["referenceType"], "loyalty_earn");
      out.push_back(e["points"].get<std::string>() + "->" + e["referenceId"].get<std::string>());
    }
    // Batch entries of one date are listed by id, and the ids vary by run, so both sides are
    // sorted before comparing.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(PointsTest, EntriesFollowTheSignProgrammeAndBalanceRulesInOrder) {
  struct Row {
    const char* what;
    bool enabled;
    const char* type;
    const char* points;
    std::string refusal;  // empty: recorded
    const char* balance;  // the customer's balance after the row
  };
  // One customer through all rows, starting from 10 points.
  const std::vector<Row> rows = {
      {"adjust while off", false, "adjust", "10", "", "10.0000"},
      {"earn while off", false, "earn", "5", kLoyaltyOff, "10.0000"},
      {"redeem while off", false, "redeem", "-1", kLoyaltyOff, "10.0000"},
      {"expire by hand while off", false, "expire", "-1", "", "9.0000"},
      {"earn with spaces", true, " earn ", "1", "", "10.0000"},
      {"earn in capitals", true, "Earn", "1", "invalid entry_type: Earn", "10.0000"},
      {"earn of zero", true, "earn", "0", "earn entries must have positive points", "10.0000"},
      {"earn that rounds to zero", true, "earn", "0.00004",
       "earn entries must have positive points", "10.0000"},
      {"positive redeem", true, "redeem", "5", "redeem entries must have negative points",
       "10.0000"},
      {"zero expire", true, "expire", "0", "expire entries must have negative points", "10.0000"},
      {"adjust of zero", true, "adjust", "0", "points must be non-zero", "10.0000"},
      {"redeem past the balance", true, "redeem", "-10.0001",
       "redeem would drop points balance below zero", "10.0000"},
      {"redeem to exactly zero", true, "redeem", "-10", "", "0.0000"},
      {"adjust below zero", true, "adjust", "-5", "", "-5.0000"},
      {"adjust back", true, "adjust", "+5.5", "", "0.5000"},
  };
  // The balance runs 10, 9 after the hand expiry, then 10 after the earn with spaces. From there
  // -10.0001 would leave -0.0001 and is refused, while -10 leaves exactly 0 and is recorded. The
  // adjustment to -5 shows that the floor holds for redemptions, not adjustments.
  const std::string c = customer("C-1");
  bool on = false;
  for (const auto& row : rows) {
    // The settings are touched just when a row differs from the current state, so the first four
    // rows run with no settings row at all.
    if (row.enabled != on) {
      programme(row.enabled);
      on = row.enabled;
    }
    const json payload{{"req", entry_request(c, row.type, row.points)}};
    if (row.refusal.empty()) {
      const auto e = ok("customer_programs_points_create_entry", payload);
      EXPECT_EQ(e["customerId"], c) << row.what;
    } else {
      EXPECT_EQ(failed("customer_programs_points_create_entry", payload),
                error("VALIDATION", "validation error: " + row.refusal))
          << row.what;
    }
    // Checked after refusals too, which catches an entry that was written and then reported as
    // failed.
    EXPECT_EQ(balance(c), row.balance) << row.what;
  }
  EXPECT_EQ(settings_rows(), 1);
}

TEST_F(PointsTest, ANewEntryIsOneLedgerRowWithItsAuditRowInTheOutbox) {
  const std::string c = customer("C-1");
  clear_outbox();
  const auto e = entry(c, "adjust", "10.5");
  EXPECT_EQ(outbox(),
            (std::vector<std::string>{"customer_points_ledger create 0", "audit_logs create 0"}));
  EXPECT_EQ(settings_rows(), 0) << "recording on the default settings writes none";
  EXPECT_EQ(e["points"], "10.5000");
  EXPECT_EQ(e["entryType"], "adjust");
  EXPECT_EQ(e["entryDate"], "2024-01-31");
  EXPECT_EQ(e["createdBy"], user.to_string());
  EXPECT_EQ(e["version"], 0);
  for (const char* absent : {"referenceType", "referenceId", "expiresAt", "notes"})
    EXPECT_FALSE(e.contains(absent)) << absent << " in " << e.dump();
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'loyalty:create_points_entry' AND resource_id = $1",
                  {e["id"].get<std::string>()}),
            1);
  EXPECT_EQ(ok("customer_programs_points_get_entry", {{"id", e["id"]}}), e);

  // A customer that does not exist is refused by its key, and nothing is written.
  EXPECT_EQ(failed("customer_programs_points_create_entry",
                   {{"req", entry_request(Uuid::new_v4().to_string(), "adjust", "1")}}),
            error("VALIDATION",
                  "A related record is missing. Refresh the data and select an available option."));
  // The count stays at the one entry recorded above, so the refused insert left no ledger row.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM customer_points_ledger"), 1);
}

TEST_F(PointsTest, AnEarnEntryWithoutItsOwnDateExpiresAfterTheSettingsDays) {
  const std::string c = customer("C-1");
  programme(true, {{"pointsExpireDays", 30}});
  // February 2024 has 29 days: 29 of the 30 days reach the 29th and the last one reaches 1 March.
  EXPECT_EQ(entry(c, "earn", "10")["expiresAt"], "2024-03-01");
  EXPECT_EQ(entry(c, "earn", "10", "2024-01-31", {{"expiresAt", "2024-01-01"}})["expiresAt"],
            "2024-01-01")
      << "an explicit date is kept, even before the entry date";
  EXPECT_FALSE(entry(c, "adjust", "10").contains("expiresAt")) << "only earned points default";
  programme(true, {{"pointsExpireDays", nullptr}});
  EXPECT_FALSE(entry(c, "earn", "10").contains("expiresAt"));
  // Days past the calendar's end are refused rather than stored as a wrong date.
  programme(true, {{"pointsExpireDays", 4000000}});
  // 4000000 days are more than 10000 years, so a date counted from 2024 falls far past year 9999.
  EXPECT_EQ(
      failed("customer_programs_points_create_entry", {{"req", entry_request(c, "earn", "1")}}),
      error("VALIDATION",
            "validation error: points_expire_days puts the expiry date of "
            "this entry past 9999-12-31"));
  // Four entries of 10 were recorded: three earns and an adjustment. The refused point is not
  // among them.
  EXPECT_EQ(balance(c), "40.0000");
}

TEST_F(PointsTest, ExpiryTakesWhatIsLeftOfEachDueEarnFirstInFirstOut) {
  // One ledger entry to record; its position in moves is the index that expired refers to.
  struct Move {
    const char* type;
    const char* points;
    const char* date;
    const char* expires;  // nullptr: none
  };
  struct Row {
    const char* what;
    std::vector<Move> moves;
    std::vector<std::string> expired;  // "points->index of the earn move"
    const char* balance;
  };
  // kDue is the very as-of date of the batch, which makes it due, and kFresh lies after it.
  constexpr const char* kDue = "2024-06-30";
  constexpr const char* kFresh = "2024-12-31";
  // Uses draw on earns and positive adjustments in date order, due or not. With 100 fresh from 1
  // January, 100 due from 2 January and 50 redeemed, the 50 comes out of the fresh points, so the
  // whole due 100 expires and 50 remain. With two due earns of 50 and 30 redeemed, the older has
  // 20 left and the younger 50, and both remainders expire as separate entries.
  const std::vector<Row> rows = {
      {"used up by a redemption before a fresh earn",
       {{"earn", "100", "2024-01-01", kDue},
        {"redeem", "-100", "2024-02-01", nullptr},
        {"earn", "100", "2024-03-01", kFresh}},
       {},
       "100.0000"},
      {"the rest after a redemption",
       {{"earn", "150", "2024-01-01", kDue}, {"redeem", "-50", "2024-02-01", nullptr}},
       {"-100.0000->0"},
       "0.0000"},
      {"two due earns, the older used first",
       {{"earn", "50", "2024-01-01", kDue},
        {"earn", "50", "2024-01-02", kDue},
        {"redeem", "-30", "2024-02-01", nullptr}},
       {"-20.0000->0", "-50.0000->1"},
       "0.0000"},
      {"an older fresh earn is used before a due one",
       {{"earn", "100", "2024-01-01", kFresh},
        {"earn", "100", "2024-01-02", kDue},
        {"redeem", "-50", "2024-02-01", nullptr}},
       {"-100.0000->1"},
       "50.0000"},
      {"an older positive adjustment is used first",
       {{"adjust", "50", "2024-01-01", nullptr},
        {"earn", "100", "2024-01-02", kDue},
        {"redeem", "-50", "2024-02-01", nullptr}},
       {"-100.0000->1"},
       "0.0000"},
      {"due on the as-of date itself",
       {{"earn", "10", "2024-01-01", kDue}},
       {"-10.0000->0"},
       "0.0000"},
      {"a negative adjustment and an expiry by hand count as uses",
       {{"earn", "100", "2024-01-01", kDue},
        {"adjust", "-30", "2024-02-01", nullptr},
        {"expire", "-20", "2024-02-02", nullptr}},
       {"-50.0000->0"},
       "0.0000"},
      {"nothing left when the balance is zero",
       {{"earn", "100", "2024-01-01", kDue}, {"adjust", "-100", "2024-02-01", nullptr}},
       {},
       "0.0000"},
      {"nothing due yet", {{"earn", "100", "2024-01-01", kFresh}}, {}, "100.0000"},
  };
  programme(true);
  int n = 0;
  for (const auto& row : rows) {
    // The batch covers the tenant's customers together. Those of earlier rows stay in the ledger
    // but have nothing left that is due on this date, so the number written belongs to this row.
    const std::string c = customer("C-" + std::to_string(++n));
    std::vector<std::string> ids;
    for (const auto& m : row.moves) {
      json more = json::object();
      if (m.expires) more["expiresAt"] = m.expires;
      ids.push_back(entry(c, m.type, m.points, m.date, more)["id"].get<std::string>());
    }
    const auto written = ok("customer_programs_points_expire", {{"asOf", "2024-06-30"}});
    EXPECT_EQ(written, row.expired.size()) << row.what;
    std::vector<std::string> expected;
    for (const auto& e : row.expired) {
      const auto arrow = e.find("->");
      // Turns an index into the recorded id: "-100.0000->1" becomes "-100.0000->" followed by
      // ids[1].
      expected.push_back(e.substr(0, arrow + 2) + ids[std::stoul(e.substr(arrow + 2))]);
    }
    // Sorted after the ids are filled in, since they change the order of the texts.
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expiries(c), expected) << row.what;
    EXPECT_EQ(balance(c), row.balance) << row.what;
  }
  // A second run finds nothing left, and still writes its audit row.
  clear_outbox();
  EXPECT_EQ(ok("customer_programs_points_expire", {{"asOf", "2024-06-30"}}), 0);
  EXPECT_EQ(outbox(), (std::vector<std::string>{"audit_logs create 0"}));
  // One audit row per run: nine runs in the loop and the one just made give 10.
  EXPECT_EQ(count("SELECT COUNT(*) AS n FROM audit_logs WHERE action = "
                  "'loyalty:expire_points_batch'"),
            static_cast<std::int64_t>(rows.size()) + 1);
}

TEST_F(PointsTest, AnExpiryBatchSendsEveryEntryItWritesToTheOutbox) {
  programme(true);
  const std::string a = customer("C-1");
  const std::string b = customer("C-2");
  // The expiry date equals the as-of date below, so both customers have one earn due in the same
  // batch.
  entry(a, "earn", "10", "2024-01-01", {{"expiresAt", "2024-02-01"}});
  entry(b, "earn", "20", "2024-01-01", {{"expiresAt", "2024-02-01"}});
  clear_outbox();
  EXPECT_EQ(ok("customer_programs_points_expire", {{"asOf", "2024-02-01"}}), 2);
  auto rows = outbox();
  std::sort(rows.begin(), rows.end());
  EXPECT_EQ(rows,
            (std::vector<std::string>{"audit_logs create 0", "customer_points_ledger create 0",
                                      "customer_points_ledger create 0"}));
  // One value is text for a day February lacks, the other a number where text is expected.
  for (const json& not_a_date : {json("2024-02-30"), json(20240201)})
    EXPECT_FALSE(call("customer_programs_points_expire", {{"asOf", not_a_date}}).ok)
        << not_a_date << " is refused by the argument reader";

  // Days the reader takes but the stored dates cannot be compared with (they
  // compare as texts) are refused as the points create refuses them, and
  // nothing is written; the last day there is expires what is due by then.
  entry(a, "earn", "5", "2024-03-01", {{"expiresAt", "2030-01-01"}});
  // The earn of 5 goes in before this, so the outbox stays empty unless a refused call writes.
  clear_outbox();
  const std::string range = " must be a date between 0001-01-01 and 9999-12-31";
  // Compared as text, 10000-01-01 comes before 2024-02-01 because 1 sorts before 2, and a leading
  // minus sorts before the digits. Such a day would select the wrong entries.
  for (const char* day : {"10000-01-01", "0000-01-01", "-2026-01-01"}) {
    EXPECT_EQ(failed("customer_programs_points_expire", {{"asOf", day}}),
              error("VALIDATION", "validation error: asOf" + range))
        << day;
    EXPECT_EQ(failed("customer_programs_points_create_entry",
                     {{"req", entry_request(a, "adjust", "1", day)}}),
              error("VALIDATION", "validation error: entryDate" + range))
        << day;
  }
  EXPECT_EQ(outbox(), std::vector<std::string>{});
  // Just the earn of 5, due 2030-01-01, is left: the earlier 10 and 20 were expired by the first
  // batch.
  EXPECT_EQ(ok("customer_programs_points_expire", {{"asOf", "9999-12-31"}}), 1);
}

TEST_F(PointsTest, ReadsListNewestFirstAndTakeIdsInAnyStandardForm) {
  const std::string c = customer("C-1");
  const auto older = entry(c, "adjust", "1", "2024-01-01");
  const auto x = entry(c, "adjust", "2", "2024-02-01");
  const auto y = entry(c, "adjust", "3", "2024-02-01");
  const auto listed = ok("customer_programs_points_list_for_customer", {{"customerId", c}});
  ASSERT_EQ(listed.size(), 3u);
  // x and y share a date and their ids differ by run, so which comes first is worked out here from
  // the id texts.
  const bool y_first = y["id"].get<std::string>() > x["id"].get<std::string>();
  EXPECT_EQ(listed[0]["id"], y_first ? y["id"] : x["id"]) << "same date: greater id first";
  EXPECT_EQ(listed[2]["id"], older["id"]);

  std::string id = older["id"];
  std::string upper = id;
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  std::string bare = id;
  bare.erase(std::remove(bare.begin(), bare.end(), '-'), bare.end());
  // Upper case, no hyphens, braces and the urn:uuid: prefix name the same entry, and the answer
  // gives back the usual form.
  for (const auto& form : {upper, bare, "{" + id + "}", "urn:uuid:" + id})
    EXPECT_EQ(ok("customer_programs_points_get_entry", {{"id", form}})["id"], id) << form;

  // A well-formed id with no customer behind it is no error for the list or the balance: they
  // answer empty and zero. Asking for a single entry by such an id is NOT_FOUND.
  const std::string nobody = Uuid::new_v4().to_string();
  EXPECT_EQ(ok("customer_programs_points_list_for_customer", {{"customerId", nobody}}),
            json::array());
  EXPECT_EQ(balance(nobody), "0.0000");
  EXPECT_EQ(failed("customer_programs_points_get_entry", {{"id", nobody}}),
            error("NOT_FOUND", kGenericPoints));
  exec("UPDATE customer_points_ledger SET deleted_at = '2024-03-01T00:00:00Z' WHERE id = $1", {id});
  EXPECT_EQ(failed("customer_programs_points_get_entry", {{"id", id}}),
            error("NOT_FOUND", kGenericPoints));
  EXPECT_EQ(balance(c), "5.0000") << "a deleted row is left out of the sum";

  // An id that is not one is refused first, also with nobody signed in.
  exec("DELETE FROM user_profile_cache");
  // The leading space comes back in the message, so ids are not trimmed before they are parsed.
  EXPECT_EQ(failed("customer_programs_points_get_entry", {{"id", " abc"}}),
            error("INVALID_ID", "Invalid identifier:  abc"));
  EXPECT_EQ(failed("customer_programs_points_get_balance", {{"customerId", "abc"}}),
            error("INVALID_ID", "Invalid identifier: abc"));
  // A well-formed id gets past that check and meets the missing session, which shows the order of
  // the two.
  EXPECT_EQ(failed("customer_programs_points_get_balance", {{"customerId", c}}),
            error("INTERNAL", "No active session found"));
}

TEST_F(PointsTest, TheListIsTheTextOfEachEntryAsItsOwnReadWritesIt) {
  const std::string c = customer("C-1");
  // Entries in the form the commands store them...
  entry(c, "adjust", "2.5", "2024-02-01",
        {{"notes", "quote \" backslash \\ line\nbreak \t tab \x07 bell, \u0627\u0631\u062f\u0648"},
         {"referenceType", "sale"},
         {"referenceId", Uuid::new_v4().to_string()}});
  entry(c, "adjust", "-1.25", "2024-02-02", {{"expiresAt", "2025-01-01"}});
  // ... and rows in other stored forms, each read and written anew.
  struct Stored {
    const char* what;
    const char* entry_date;
    const char* points;
    std::optional<std::string> reference_id;
    const char* expires_at;  // empty: none
    const char* created_at;
  };
  std::string upper = Uuid::new_v4().to_string();
  std::transform(upper.begin(), upper.end(), upper.begin(), ::toupper);
  // These rows hold forms the list must bring to the same text as the single read does: for
  // example a day of 2024-3-4, points of 0.30000000000000004 and an instant at +05:00. A shortcut
  // that copied the stored text straight into the answer would differ from the entry's own read.
  const std::vector<Stored> stored = {
      {"usual form", "2024-03-01", "12.5", std::nullopt, "2024-12-31", "2024-03-01T10:00:00Z"},
      {"whole points held as an integer", "2024-03-02", "7", std::nullopt, "",
       "2024-03-01T10:00:00.123456789Z"},
      {"points with float noise", "2024-03-03", "0.30000000000000004", std::nullopt, "",
       "2024-03-01T10:00:00Z"},
      {"day and month of one digit", "2024-3-4", "1", std::nullopt, "2025-1-2",
       "2024-03-01T10:00:00Z"},
      {"braced upper-case reference id", "2024-03-05", "1", "{" + upper + "}", "",
       "2024-03-01T10:00:00Z"},
      {"instant with a space and no zone", "2024-03-06", "1", std::nullopt, "",
       "2024-03-01 10:00:00"},
      {"instant with an offset", "2024-03-07", "1", std::nullopt, "", "2024-03-01T15:00:00+05:00"},
      {"fraction longer than it needs", "2024-03-08", "1", std::nullopt, "",
       "2024-03-01T10:00:00.120000Z"},
  };
  namespace db = persistence::db;
  const auto text_or_null = [](const std::optional<std::string>& v) {
    return v ? db::Value::text(*v) : db::Value::null(db::ValueKind::text);
  };
  for (const auto& r : stored) {
    // Written past the commands, through the pool, because these forms are for the reader to cope
    // with. reference_type is set just when there is a reference id.
    pool_->execute(
        "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
        "entry_type, reference_type, reference_id, expires_at, notes, created_by, version, "
        "created_at, updated_at) VALUES ($1, $2, $3, $4, $5, 'earn', $6, $7, $8, NULL, $9, 3, $10, "
        "$10)",
        {db::Value::text(Uuid::new_v4().to_string()), db::Value::text(tenant.to_string()),
         db::Value::text(c), db::Value::text(r.entry_date), db::Value::text(r.points),
         text_or_null(r.reference_id ? std::optional<std::string>("loyalty_earn") : std::nullopt),
         text_or_null(r.reference_id),
         text_or_null(*r.expires_at ? std::optional<std::string>(r.expires_at) : std::nullopt),
         db::Value::text(user.to_string()), db::Value::text(r.created_at)});
  }
  // Joins the single-entry answers, in the order of the list, into the text of one JSON array with
  // no spaces. The size test skips the comma before the first entry, when text is still "[".
  const auto expected_list = [&] {
    const auto listed = ok("customer_programs_points_list_for_customer", {{"customerId", c}});
    std::string text = "[";
    for (const auto& e : listed) {
      if (text.size() > 1) text += ",";
      text += call("customer_programs_points_get_entry", {{"id", e["id"]}}).json_text;
    }
    return std::make_pair(listed.size(), text + "]");
  };
  const auto [rows, expected] = expected_list();
  EXPECT_EQ(rows, stored.size() + 2);
  // Raw text is compared because parsed JSON would hide a difference in key order, escaping or
  // number form.
  EXPECT_EQ(call("customer_programs_points_list_for_customer", {{"customerId", c}}).json_text,
            expected);

  // A stored value that does not read fails the list as it fails the entry's own read.
  const std::string bad = Uuid::new_v4().to_string();
  exec(
      "INSERT INTO customer_points_ledger (id, tenant_id, customer_id, entry_date, points, "
      "entry_type, created_by, created_at, updated_at) VALUES ($1, $2, $3, '2024-04-01', 1, "
      "'earn', $4, '2024-04-01T00:00:00Z', '2024-04-01T00:00:00Z')",
      {bad, tenant.to_string(), c, user.to_string()});
  for (const auto& [column, value] :
       std::vector<std::pair<std::string, std::string>>{{"entry_date", "2024-02-30"},
                                                        {"expires_at", "2024-13-01"},
                                                        {"points", "abc"},
                                                        {"created_at", "yesterday"}}) {
    // Puts the four columns back to readable values, so one of them is broken at a time.
    exec(
        "UPDATE customer_points_ledger SET entry_date = '2024-04-01', expires_at = NULL, points = "
        "1, created_at = '2024-04-01T00:00:00Z' WHERE id = $1",
        {bad});
    // The list must read before the bad value goes in; otherwise its failure below could come from
    // something else.
    EXPECT_TRUE(call("customer_programs_points_list_for_customer", {{"customerId", c}}).ok);
    // A column name cannot be bound as a parameter, so it is joined in; the names come from the
    // list above.
    exec("UPDATE customer_points_ledger SET " + column + " = $1 WHERE id = $2", {value, bad});
    EXPECT_FALSE(call("customer_programs_points_get_entry", {{"id", bad}}).ok) << column;
    EXPECT_FALSE(call("customer_programs_points_list_for_customer", {{"customerId", c}}).ok)
        << column << " " << value;
  }
}

TEST_F(PointsTest, TheBalanceIsExactAtEveryMagnitude) {
  struct Case {
    const char* what;
    std::vector<const char*> points;
    const char* balance;
  };
  // The cases step across 100000000000 points and its negative in both directions:
  // 99999999999.9999 plus 0.0001 reaches it, and 100000000000 less 0.0001 leaves it. The last
  // total is 17999999999999995000 ten-thousandths, more than a signed 64-bit integer can hold.
  const std::vector<Case> cases = {
      {"fractions", {"10.5", "-3.25", "0.0001"}, "7.2501"},
      {"just under where ten-thousandths of a float stop being exact",
       {"99999999999.9999", "0.0001"},
       "100000000000.0000"},
      {"from there on, added one by one", {"100000000000", "-0.0001"}, "99999999999.9999"},
      {"the same below zero", {"-99999999999.9999", "-0.0001"}, "-100000000000.0000"},
      {"and from there on below zero", {"-100000000000", "0.0001"}, "-99999999999.9999"},
      {"past what a sum of ten-thousandths holds",
       {"900000000000000", "900000000000000", "-0.5"},
       "1799999999999999.5000"},
  };
  for (const auto& c : cases) {
    // The case's text is the customer's code, so no two cases share a balance.
    const std::string customer_id = customer(c.what);
    for (const char* p : c.points) entry(customer_id, "adjust", p);
    EXPECT_EQ(balance(customer_id), c.balance) << c.what;
  }
}

TEST_F(PointsTest, AStoredPointsValueThatIsNoNumberFailsTheBalanceInsteadOfAddingNothing) {
  const std::string c = customer("C-1");
  const std::string id = entry(c, "adjust", "5")["id"].get<std::string>();
  entry(c, "adjust", "2.5");
  EXPECT_EQ(balance(c), "7.5000");
  // SQLite's SUM counts text that is no number as 0, so a plain sum would quietly answer 2.5000
  // here.
  exec("UPDATE customer_points_ledger SET points = 'five' WHERE id = $1", {id});
  EXPECT_FALSE(call("customer_programs_points_get_balance", {{"customerId", c}}).ok);
}

TEST_F(PointsTest, ReadingNeedsTheReadCodeAndWritingTheUpdateCode) {
  const std::string c = customer("C-1");
  // Recorded while the update code is still held; the narrower grant next would refuse it.
  entry(c, "adjust", "1");
  grant({"loyalty:read"});
  EXPECT_EQ(balance(c), "1.0000");
  EXPECT_EQ(
      failed("customer_programs_points_create_entry", {{"req", entry_request(c, "adjust", "1")}}),
      error("FORBIDDEN", "unauthorized: loyalty:update"));
  EXPECT_EQ(failed("customer_programs_points_expire", {{"asOf", "2024-06-30"}}),
            error("FORBIDDEN", "unauthorized: loyalty:update"));
  grant({});
  EXPECT_EQ(failed("customer_programs_points_list_for_customer", {{"customerId", c}}),
            error("FORBIDDEN", "unauthorized: loyalty:read"));
}

}  // namespace
}  // namespace ferrovane::testing
