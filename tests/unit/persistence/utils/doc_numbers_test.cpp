/*
 * Draws document numbers of the form prefix-year-sequence from next_document_number and checks
 * each part on both backends. The prefix comes from the tenant's settings, the year from the clock
 * read in the tenant's time zone, and the sequence from a document_sequences row for tenant, type
 * and year. Most tests go through draw(), which commits each number, while the rollback,
 * unknown-type and concurrency tests handle transactions themselves. The last tests cover settings
 * text that only SQLite can hold, and the formatting function alone.
 */
#include "persistence/utils/doc_numbers.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <thread>

#include "domain/foundation/tenant_settings.hpp"
#include "domain/shared/clock.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "unit/persistence/migrated_db.hpp"

namespace ferrovane::persistence::utils {
namespace {

using domain::shared::ManualClock;
using domain::shared::Timestamp;
using domain::shared::Uuid;
using testing::Backend;
using testing::MigratedDb;

const Uuid kTenantDocNumbers = Uuid::parse("0190b7a2-0000-7000-8000-000000000001").value();

// A complete settings record (every required key) with the given prefixes.
std::string full_settings(const std::string& doc_number_config) {
  // The argument is spliced in as raw JSON, so callers pass an object such as {"sales_order":"X"}.
  // It stays the last key because one case in PrefixFromSettingsOrDefault cuts it out together
  // with the comma before it.
  return R"({"offline_grace_days":7,"auto_sku_prefix":"SKU-","auto_sku_sequence":1000,)"
         R"("negative_stock_allowed":true,"decimal_places_quantity":4,"decimal_places_currency":2,)"
         R"("quotation_validity_days":30,"default_payment_terms_days":30,"doc_number_config":)" +
         doc_number_config + "}";
}

void add_tenant(db::Executor& ex, const Uuid& id, const std::string& settings) {
  testing::insert_tenant(ex, id, settings);
}

class DocNumbers : public ::testing::TestWithParam<Backend> {
 protected:
  void SetUp() override {
    if (GetParam() == Backend::Postgres) FV_REQUIRE_PG();
    db_ = MigratedDb::open(GetParam());
  }

  // One number in a transaction of its own. The commit is what makes the next draw go on from this
  // one; if the call throws, tx is dropped and nothing is kept.
  std::string draw(const std::string& doc_type, const Uuid& tenant = kTenantDocNumbers) {
    auto tx = db_.pool->begin();
    auto number = next_document_number(tx, tenant, doc_type, clock_);
    tx.commit();
    return number;
  }

  MigratedDb db_;
  // Mid-year, so the day falls in 2025 both in UTC and in Karachi, and tests that leave the clock
  // alone can expect 2025 whatever the tenant's time zone.
  ManualClock clock_{Timestamp::from_utc(2025, 6, 30, 23, 59, 59)};
};

// Without a tenant record the workspace counts its days in UTC.
TEST_P(DocNumbers, CountsPerTypeAndYear) {
  EXPECT_EQ(draw("sales_order"), "SO-2025-00001");
  EXPECT_EQ(draw("sales_order"), "SO-2025-00002");
  EXPECT_EQ(draw("purchase_order"), "PO-2025-00001");
  // A new year starts at 1 without touching the 2025 counter.
  clock_.set(Timestamp::from_utc(2026, 1, 1));
  EXPECT_EQ(draw("sales_order"), "SO-2026-00001");
  // Back in 2025 the sequence goes on at 3, after the two numbers drawn before the clock moved to
  // 2026.
  clock_.set(Timestamp::from_utc(2025, 12, 31, 23, 59, 59));
  EXPECT_EQ(draw("sales_order"), "SO-2025-00003");
  // Another tenant has its own counters.
  EXPECT_EQ(draw("sales_order", Uuid::parse("0190b7a2-0000-7000-8000-000000000002").value()),
            "SO-2025-00001");
}

// Every numbered kind takes its year from the workspace's business day: in
// Karachi (UTC+5) 1 January begins at 19:00 UTC on 31 December, and a number
// drawn from then on belongs to the new year, while a UTC workspace's stays in
// the old one until its own midnight. A counter already stored for the old
// year goes on from where it was.
TEST_P(DocNumbers, YearIsThatOfTheWorkspaceDay) {
  const Uuid karachi = Uuid::parse("0190b7a2-0000-7000-8000-000000000201").value();
  const Uuid utc = Uuid::parse("0190b7a2-0000-7000-8000-000000000202").value();
  add_tenant(*db_.pool, karachi, "{}");
  add_tenant(*db_.pool, utc, "{}");
  const auto b = db_.pool->backend();
  // Only this tenant is moved to UTC; the other keeps the time zone a new tenant row starts with,
  // which the expectations below take to be Karachi's.
  db_.pool->execute("UPDATE tenants SET timezone = 'UTC' WHERE id = $1", {db::uuid_value(b, utc)});
  struct Moment {
    const char* what;
    Timestamp at;
    const char* karachi;  // year-sequence drawn by each workspace
    const char* utc;
  };
  // The rows must run in this order, since each expected sequence builds on the draws before it.
  // From a stored 7, Karachi draws 8 in 2025 and then 1, 2 and 3 in 2026, while UTC draws 8, 9 and
  // 10 in 2025 and reaches 2026 only in the last row.
  const Moment moments[] = {
      {"last second of 31 December in Karachi", Timestamp::from_utc(2025, 12, 31, 18, 59, 59),
       "2025-00008", "2025-00008"},
      {"Karachi's midnight", Timestamp::from_utc(2025, 12, 31, 19, 0, 0), "2026-00001",
       "2025-00009"},
      {"last second of 31 December in UTC", Timestamp::from_utc(2025, 12, 31, 23, 59, 59),
       "2026-00002", "2025-00010"},
      {"UTC's midnight", Timestamp::from_utc(2026, 1, 1, 0, 0, 0), "2026-00003", "2026-00001"},
  };
  // Going through the field table covers each kind listed there. Counters are separate for each
  // type, so the same expected sequences hold on every pass.
  for (const auto& field : domain::foundation::kDocNumberFields) {
    SCOPED_TRACE(std::string(field.key));
    // Only 2025 is seeded, with 7 as the last number given out. The first draw of that year must
    // therefore be 8, and 2026 has no row yet and starts at 1.
    for (const auto& tenant : {karachi, utc})
      db_.pool->execute(
          "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, "
          "2025, 7)",
          {db::uuid_value(b, tenant), db::Value::text(std::string(field.key))});
    const std::string prefix = field.default_prefix();
    for (const auto& m : moments) {
      SCOPED_TRACE(m.what);
      clock_.set(m.at);
      EXPECT_EQ(draw(std::string(field.key), karachi), prefix + "-" + m.karachi);
      EXPECT_EQ(draw(std::string(field.key), utc), prefix + "-" + m.utc);
    }
  }
}

TEST_P(DocNumbers, PrefixFromSettingsOrDefault) {
  struct Case {
    const char* what;
    std::optional<std::string> settings;  // none: no tenant row
    const char* doc_type;
    const char* expected;
  };
  // Valid JSON that does not decode as a full settings record gives the default prefix and does
  // not fail the draw. Decoding is all or nothing: one null prefix for quotation also discards the
  // "X" set for sales_order. An empty prefix is a configured value and keeps its hyphen. The case
  // without doc_number_config removes the key, its {} and the leading comma, leaving the closing
  // brace so the text is still valid JSON.
  const Case cases[] = {
      {"no tenant row", std::nullopt, "purchase_order", "PO-2025-00001"},
      {"new tenant's empty object", "{}", "purchase_order", "PO-2025-00001"},
      {"not an object", "[1, 2]", "investment", "INVT-2025-00001"},
      {"a number", "42", "investor", "INV-2025-00001"},
      {"configured prefix", full_settings(R"({"purchase_order":"BUY"})"), "purchase_order",
       "BUY-2025-00001"},
      {"missing key defaults", full_settings(R"({"purchase_order":"BUY"})"), "sales_order",
       "SO-2025-00001"},
      {"no doc_number_config",
       full_settings("{}").replace(full_settings("{}").find(",\"doc_number_config\""),
                                   std::string(",\"doc_number_config\":{}").size(), ""),
       "delivery", "DLV-2025-00001"},
      {"empty prefix", full_settings(R"({"sales_order":""})"), "sales_order", "-2025-00001"},
      {"non-text prefix fails the whole record",
       full_settings(R"({"sales_order":"X","quotation":null})"), "sales_order", "SO-2025-00001"},
      {"missing required key", R"({"doc_number_config":{"sales_order":"X"}})", "sales_order",
       "SO-2025-00001"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A tenant for each case, with ids ending in 100, 101 and so on, so every sequence starts at 1
    // and no case sees another's settings.
    const Uuid tenant =
        Uuid::parse(fmt::format("0190b7a2-0000-7000-8000-{:012}", 100 + n++)).value();
    if (c.settings) add_tenant(*db_.pool, tenant, *c.settings);
    EXPECT_EQ(draw(c.doc_type, tenant), c.expected);
  }
}

// The settings are read with each number: a change counts at the next one,
// back and forth, however often the same text was read before.
TEST_P(DocNumbers, ASettingsChangeCountsAtTheNextNumber) {
  const std::string first = full_settings(R"({"sales_order":"A"})");
  add_tenant(*db_.pool, kTenantDocNumbers, first);
  EXPECT_EQ(draw("sales_order"), "A-2025-00001");
  EXPECT_EQ(draw("sales_order"), "A-2025-00002");
  // Replaces the settings outside any draw, as an edit between two documents would.
  const auto set = [&](const std::string& settings) {
    db_.pool->execute(
        "UPDATE tenants SET settings = $1 WHERE id = $2",
        {db::Value::json(settings), db::uuid_value(db_.pool->backend(), kTenantDocNumbers)});
  };
  set(full_settings(R"({"sales_order":"B"})"));
  // The prefix is no part of the counter's key, so the sequence runs on to 3 under the new prefix.
  EXPECT_EQ(draw("sales_order"), "B-2025-00003");
  set(first);
  // This is the very text read for the first two numbers. A result kept from the draw under "B"
  // would show here as B-2025-00004.
  EXPECT_EQ(draw("sales_order"), "A-2025-00004");
}

// Whatever the tenant's settings, an unknown type draws no counter, even in
// a transaction that goes on and commits.
TEST_P(DocNumbers, UnknownTypeFailsBeforeDrawing) {
  add_tenant(*db_.pool, kTenantDocNumbers, full_settings(R"({"sales_order":"X"})"));
  // Wrong case, a trailing space, an empty text and a kind that is not listed: types are matched
  // exactly, with no trimming or folding.
  for (const char* bad : {"Sales_order", "sales_order ", "", "invoice"}) {
    auto tx = db_.pool->begin();
    try {
      next_document_number(tx, kTenantDocNumbers, bad, clock_);
      ADD_FAILURE() << bad;
    } catch (const db::Error& e) {
      EXPECT_EQ(e.kind(), db::ErrorKind::Custom);
      EXPECT_EQ(e.message(), std::string("unknown doc_type: ") + bad);
    }
    // Committed on purpose: a counter row written before the type was checked would survive and be
    // counted below.
    tx.commit();
  }
  EXPECT_EQ(db_.pool->fetch_one("SELECT COUNT(*) AS n FROM document_sequences").i64("n"), 0);
  // The failed calls used up nothing, so the first valid draw still gets 1.
  EXPECT_EQ(draw("sales_order"), "X-2025-00001");
}

TEST_P(DocNumbers, RollbackGivesTheNumberBack) {
  EXPECT_EQ(draw("expense"), "EXP-2025-00001");
  {
    auto tx = db_.pool->begin();
    // Inside the transaction the second call sees the first one's increment although neither is
    // committed.
    EXPECT_EQ(next_document_number(tx, kTenantDocNumbers, "expense", clock_), "EXP-2025-00002");
    EXPECT_EQ(next_document_number(tx, kTenantDocNumbers, "expense", clock_), "EXP-2025-00003");
    // dropped without commit
  }
  // Both uncommitted numbers, 2 and 3, went back with the rollback, so 2 is given out again and
  // the series has no gap.
  EXPECT_EQ(draw("expense"), "EXP-2025-00002");
}

TEST_P(DocNumbers, SixthDigitPastNinetyNineThousand) {
  const auto b = db_.pool->backend();
  // Seeded one short of the five-digit limit, so the two draws fall on either side of it: 99999
  // fills the width and 100000 widens it.
  db_.pool->execute(
      "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, $3, "
      "$4)",
      {db::uuid_value(b, kTenantDocNumbers), db::Value::text("sales_order"), db::Value::i64(2025),
       db::Value::i64(99998)});
  EXPECT_EQ(draw("sales_order"), "SO-2025-99999");
  EXPECT_EQ(draw("sales_order"), "SO-2025-100000");
}

// Each draw in a transaction of its own, and each straight on the pool, in no
// transaction: no number is given twice either way.
TEST_P(DocNumbers, ConcurrentDrawsNeverRepeat) {
  constexpr int kPerThread = 40;
  // The two passes use different types, so the second also counts from 1 and can be checked with
  // the same bounds.
  for (const bool in_transaction : {true, false}) {
    SCOPED_TRACE(in_transaction ? "in transactions" : "on the pool");
    const std::string type = in_transaction ? "stock_transfer" : "stock_take";
    std::vector<std::string> drawn[2];
    // Thread t appends only to drawn[t], and the main thread reads the vectors after both joins,
    // so they need no lock. Nothing sets clock_ while the threads run.
    auto worker = [&](int t) {
      for (int i = 0; i < kPerThread; ++i) {
        if (!in_transaction) {
          drawn[t].push_back(next_document_number(*db_.pool, kTenantDocNumbers, type, clock_));
          continue;
        }
        auto tx = db_.pool->begin();
        drawn[t].push_back(next_document_number(tx, kTenantDocNumbers, type, clock_));
        tx.commit();
      }
    };
    std::thread a(worker, 0), b(worker, 1);
    a.join();
    b.join();
    // The set drops duplicates, so a size of 80 means that no number came twice. With 1 as the
    // smallest and 80 as the largest, there is no gap either. Sorting as text agrees with the
    // numeric order because each sequence is padded to five digits.
    std::set<std::string> all(drawn[0].begin(), drawn[0].end());
    all.insert(drawn[1].begin(), drawn[1].end());
    ASSERT_EQ(all.size(), 2u * kPerThread);
    const std::string prefix = in_transaction ? "ST" : "SKT";
    EXPECT_EQ(*all.begin(), prefix + "-2025-00001");
    EXPECT_EQ(*all.rbegin(), fmt::format("{}-2025-{:05}", prefix, 2 * kPerThread));
  }
}

INSTANTIATE_TEST_SUITE_P(Backends, DocNumbers,
                         ::testing::Values(Backend::Sqlite, Backend::Postgres),
                         testing::backend_name);

// Only SQLite keeps the settings as free text, so only there can it be
// something that is not JSON at all.
TEST(DocNumbersSqlite, SettingsTextThatIsNotJsonFails) {
  // Needs no parameter or PostgreSQL server, so it opens a SQLite database directly and does not
  // use the fixture.
  testing::MigratedSqlite db;
  add_tenant(*db.pool, kTenantDocNumbers, "{");
  ManualClock clock(Timestamp::from_utc(2025, 1, 1));
  auto tx = db.pool->begin();
  // Unlike valid JSON of the wrong shape, which falls back to default prefixes, text that cannot
  // be parsed stops the draw with an error.
  try {
    next_document_number(tx, kTenantDocNumbers, "sales_order", clock);
    FAIL();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Custom);
    // Finding the prefix at position 0 tests how the message starts; the parser's own wording
    // after it is left open.
    EXPECT_EQ(e.message().rfind("parse tenant settings: ", 0), 0u) << e.message();
  }
}

TEST(DocNumberFormat, PadsToFiveAndNeverCuts) {
  EXPECT_EQ(format_document_number("SO", 2025, 42), "SO-2025-00042");
  // Five is a minimum width, so seven digits come out whole.
  EXPECT_EQ(format_document_number("SO", 2025, 1234567), "SO-2025-1234567");
}

}  // namespace
}  // namespace ferrovane::persistence::utils
