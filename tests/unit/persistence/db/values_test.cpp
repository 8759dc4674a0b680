// Every value kind is bound and read back on both back ends, and reaches
// SQLite in the stored form the schema expects.
#include <gtest/gtest.h>

#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/pg_connection.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/db/time_text.hpp"
#include "support.hpp"

namespace db = ferrovane::persistence::db;
using db::BackendKind;
using db::Value;
using db::ValueKind;
using namespace std::chrono;

namespace {

const db::Uuid kId = *db::Uuid::parse("00112233-4455-6677-8899-aabbccddeeff");
const db::Date kDate = year{2024} / 3 / 9;
const db::DateTime kStamp{
    sys_days{year{2024} / 5 / 1} + hours{10} + minutes{20} + seconds{30} + milliseconds{500}, {}};

// The order is that of $1 to $10 in kInsert. Some values are picked to show a lossy path:
// -9007199254740993 is one beyond 2^53 in size, so a trip through a double would change it; the
// decimal has trailing zeros that a number would drop; and the bytes begin with a zero, which
// would end a C string at once.
db::Values sample() {
  return {Value::text("O'Brien é"),
          Value::uuid(kId),
          Value::date(kDate),
          Value::timestamp(kStamp),
          Value::decimal(*db::Decimal::parse_text("12.5000")),
          Value::i64(-9007199254740993),
          Value::boolean(true),
          Value::json(R"({"a":[1,2]})"),
          Value::real(0.1),
          Value::bytes({0, 1, 254, 255})};
}

// A null of each kind, in the same order as sample(), because both lists go through kInsert.
db::Values nulls() {
  return {Value::null(ValueKind::text),    Value::null(ValueKind::uuid),
          Value::null(ValueKind::date),    Value::null(ValueKind::timestamp),
          Value::null(ValueKind::decimal), Value::null(ValueKind::i64),
          Value::null(ValueKind::boolean), Value::null(ValueKind::json),
          Value::null(ValueKind::real),    Value::null(ValueKind::bytes)};
}

// The id is the first column but the last parameter, $11, so a caller can append it to the ten
// values of sample() or nulls().
constexpr const char* kInsert =
    "INSERT INTO v (id, t, u, d, ts, dec, i, b, j, r, by) VALUES ($11, $1, $2, $3, $4, $5, $6, $7, "
    "$8, $9, $10)";

// Needs a table `v` without rows 1 and 2, which it inserts itself. The decimal is not read back
// here: each caller checks it with the reader that suits its column, text() on SQLite and
// decimal_text() on PostgreSQL.
void check_round_trip(db::Executor& ex) {
  auto values = sample();
  values.push_back(Value::i64(1));
  ex.execute(kInsert, values);
  auto empty = nulls();
  empty.push_back(Value::i64(2));
  ex.execute(kInsert, empty);

  const auto row = ex.fetch_one("SELECT * FROM v WHERE id = $1", {Value::i64(1)});
  EXPECT_EQ(row.text("t"), "O'Brien é");
  EXPECT_EQ(db::uuid_column(row, "u"), kId);
  EXPECT_EQ(row.date("d"), kDate);
  EXPECT_EQ(row.timestamp("ts").utc, kStamp.utc);
  EXPECT_EQ(row.i64("i"), -9007199254740993);
  EXPECT_TRUE(row.boolean("b"));
  // Compared as parsed JSON, not as text, since PostgreSQL's JSONB does not keep the spacing it
  // was given. On SQLite the column is plain TEXT and is read as such.
  EXPECT_EQ(
      nlohmann::json::parse(row.backend() == BackendKind::Sqlite ? row.text("j") : row.json("j")),
      nlohmann::json::parse(R"({"a":[1,2]})"));
  EXPECT_DOUBLE_EQ(row.real("r"), 0.1);
  EXPECT_EQ(row.bytes("by"), (std::vector<std::uint8_t>{0, 1, 254, 255}));

  const auto blank = ex.fetch_one("SELECT * FROM v WHERE id = $1", {Value::i64(2)});
  for (const char* col : {"t", "u", "d", "ts", "dec", "i", "b", "j", "r", "by"}) {
    EXPECT_TRUE(blank.is_null(col)) << col;
  }
  EXPECT_EQ(blank.optional_text("t"), std::nullopt);
  EXPECT_EQ(db::optional_uuid_column(blank, "u"), std::nullopt);
  // An optional reader treats a column the row lacks like a null one, while the plain reader at
  // the end of this function throws for it.
  EXPECT_EQ(blank.optional_i64("no_such_column"), std::nullopt);
  // A plain reader never turns a null into a zero: it throws a Type error that names the column.
  try {
    (void)blank.i64("i");
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Type);
    EXPECT_STREQ(e.what(), "Type Error: A null value was encountered while decoding i");
  }
  EXPECT_THROW((void)blank.text("nope"), db::Error);
}

TEST(DbValues, RoundTripOnSqlcipher) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  // `dec` is declared TEXT on purpose: SQLite would give a column declared DECIMAL numeric
  // affinity and store 12.5000 as the number 12.5, losing the scale checked below.
  conn->run_script(
      "CREATE TABLE v (id INTEGER PRIMARY KEY, t TEXT, u TEXT, d TEXT, ts TEXT, dec TEXT, i "
      "INTEGER, b INTEGER, j TEXT, r REAL, by BLOB)");
  check_round_trip(*conn);

  // The stored forms the schema relies on.
  const auto row = conn->fetch_one(
      "SELECT u, typeof(u) AS tu, d, ts, dec, typeof(dec) AS tdec, b, typeof(b) AS tb FROM v WHERE "
      "id = 1");
  EXPECT_EQ(row.text("u"), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(row.text("tu"), "text");
  EXPECT_EQ(row.text("d"), "2024-03-09");
  EXPECT_EQ(row.text("ts"), "2024-05-01T10:20:30.500+00:00");
  EXPECT_EQ(row.text("dec"), "12.5000");
  EXPECT_EQ(row.text("tdec"), "text");
  EXPECT_EQ(row.i64("b"), 1);
  EXPECT_EQ(row.text("tb"), "integer");
}

TEST(DbValues, RoundTripOnPostgres) {
  FV_REQUIRE_PG();
  ferrovane::testing::PgTestDatabase pg;
  auto conn = db::PgConnection::open(pg.conninfo());
  conn->run_script(
      "CREATE TABLE v (id BIGINT PRIMARY KEY, t TEXT, u UUID, d DATE, ts TIMESTAMPTZ, dec "
      "DECIMAL(19,4), i BIGINT, "
      "b BOOLEAN, j JSONB, r DOUBLE PRECISION, by BYTEA)");
  check_round_trip(*conn);
  // `AT TIME ZONE 'UTC'` turns the TIMESTAMPTZ into a timestamp without a zone, so this read
  // covers the second of PostgreSQL's two timestamp types; check_round_trip has read the first.
  const auto row =
      conn->fetch_one("SELECT u, dec, ts AT TIME ZONE 'UTC' AS utc FROM v WHERE id = 1");
  EXPECT_EQ(row.uuid("u"), kId);
  EXPECT_EQ(row.decimal_text("dec"), "12.5000");
  EXPECT_EQ(db::format_rfc3339_utc(row.timestamp("utc").utc), "2024-05-01T10:20:30.500+00:00");
}

// The engine reads a bound id's text in place while its statement runs: a
// statement still stepping keeps its own ids while another statement binds
// others, and a statement bound again takes the new ones.
TEST(DbValues, BoundIdsStayTheStatementsWhileItRuns) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  conn->run_script("CREATE TABLE v (id INTEGER PRIMARY KEY, u TEXT)");
  std::vector<db::Uuid> ids;
  for (int i = 0; i < 40; ++i) {
    ids.push_back(db::Uuid::new_v4());
    conn->execute("INSERT INTO v (id, u) VALUES ($1, $2)",
                  {Value::i64(i), Value::uuid(ids.back())});
  }
  // Every row is compared with the bound ids as the scan reaches it.
  const std::string scan = "SELECT id FROM v WHERE u = $1 OR u = $2 ORDER BY id";
  // 0 and 39 are the first and last rows, so the second id must stay intact across the whole scan;
  // 5 and 6 are neighbours. The second pass runs the same SQL with new ids, and finding 0 or 39
  // again would mean the old ones were still bound.
  for (const auto& [a, b] : {std::pair{0, 39}, std::pair{5, 6}}) {
    std::vector<std::int64_t> found;
    db::for_each_row_view(
        *conn, scan, {Value::uuid(ids[a]), Value::uuid(ids[b])}, [&](const db::RowView& row) {
          // Each row found starts four lookups with other ids, 10 to 13, while the scan is still
          // open. Had they overwritten the scan's own ids after row 0, row 39 would no longer
          // match.
          found.push_back(*row.sqlite_integer(0));
          for (int k = 10; k < 14; ++k)
            EXPECT_EQ(
                conn->fetch_one("SELECT id FROM v WHERE u = $1", {Value::uuid(ids[k])}).i64("id"),
                k);
        });
    EXPECT_EQ(found, (std::vector<std::int64_t>{a, b}));
  }
}

TEST(DbValues, BindersFollowTheBackEnd) {
  // An id on SQLite is written by the driver, as its 36-character text.
  auto u = db::uuid_value(BackendKind::Sqlite, kId);
  EXPECT_EQ(u.kind(), ValueKind::uuid);
  EXPECT_EQ(u.sqlite_text(), "00112233-4455-6677-8899-aabbccddeeff");
  EXPECT_EQ(db::uuid_value(BackendKind::Postgres, kId).kind(), ValueKind::uuid);
  EXPECT_TRUE(db::optional_uuid_value(BackendKind::Sqlite, std::nullopt).is_null());
  EXPECT_EQ(db::optional_uuid_value(BackendKind::Postgres, std::nullopt).kind(), ValueKind::uuid);

  // 30 February is no date, so the text is passed on as text. 2024-1-5 is one despite its missing
  // zeros and becomes a date value for PostgreSQL, while SQLite gets the text exactly as written.
  EXPECT_EQ(db::date_text_value(BackendKind::Postgres, "2024-02-30").kind(), ValueKind::text);
  EXPECT_EQ(db::date_text_value(BackendKind::Postgres, "2024-1-5").as_date(), year{2024} / 1 / 5);
  EXPECT_EQ(db::date_text_value(BackendKind::Sqlite, "2024-1-5").as_text(), "2024-1-5");

  // The value holds both the instant and its offset: 10:00 at +03:00 compares as 07:00 UTC, yet is
  // written out with the offset it came with.
  const auto with_offset =
      db::datetime_text_value(BackendKind::Postgres, "2024-05-01T10:00:00+03:00");
  EXPECT_EQ(with_offset.as_timestamp().utc, sys_days{year{2024} / 5 / 1} + hours{7});
  EXPECT_EQ(with_offset.postgres_text(), "2024-05-01T10:00:00+03:00");
  // A date without a time stands for its midnight in UTC.
  EXPECT_EQ(db::datetime_text_value(BackendKind::Postgres, "2024-05-01").postgres_text(),
            "2024-05-01T00:00:00+00:00");
  EXPECT_EQ(db::datetime_text_value(BackendKind::Postgres, "01/05/2024").kind(), ValueKind::text);

  // The fraction is left out when zero and otherwise takes three, six or nine digits, the fewest
  // that lose nothing: 500 ms gives .500, one microsecond .000001 and seven nanoseconds
  // .000000007.
  const auto base = sys_days{year{2024} / 5 / 1} + hours{10} + minutes{20} + seconds{30};
  const std::pair<db::UtcTime, const char*> stamps[] = {
      {base, "2024-05-01T10:20:30+00:00"},
      {base + milliseconds{500}, "2024-05-01T10:20:30.500+00:00"},
      {base + microseconds{1}, "2024-05-01T10:20:30.000001+00:00"},
      {base + nanoseconds{7}, "2024-05-01T10:20:30.000000007+00:00"},
  };
  // As bound and stored on SQLite.
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  for (const auto& [t, text] : stamps)
    EXPECT_EQ(
        conn->fetch_one("SELECT $1 AS t", {db::timestamp_value(BackendKind::Sqlite, t)}).text("t"),
        text);
}

// A day's start is its first moment in the tenant's zone, bound through the
// nanosecond clock (about 1677-09-21 to 2262-04-11): a day outside it binds
// the clock's nearest instant, so the end of a range ending on 9999-12-31
// still comes after every instant stored.
TEST(DbValues, DayStartsAreTheZonesAndOutsideTheClockBindItsNearestInstant) {
  const auto day = [](int y, unsigned m, unsigned d) {
    return ferrovane::domain::shared::BusinessDate::from_ymd(y, m, d).value();
  };
  struct Case {
    ferrovane::domain::shared::BusinessDate day;
    const char* zone;
    db::UtcTime instant;
  };
  // Karachi is five hours ahead of UTC, so its 1 May starts at 19:00 on 30 April. A zone name that
  // is not known counts as UTC. 2262-04-11 and 1677-09-22 are the last and first days whose UTC
  // midnight the clock can hold: its range begins some minutes after midnight on 1677-09-21, so
  // that day's start already becomes min().
  const Case days[] = {
      {day(2024, 5, 1), "UTC", sys_days{year{2024} / 5 / 1}},
      {day(2024, 5, 1), "Asia/Karachi", sys_days{year{2024} / 4 / 30} + hours{19}},
      {day(2024, 5, 1), "Not/AZone", sys_days{year{2024} / 5 / 1}},
      {day(2262, 4, 11), "UTC", sys_days{year{2262} / 4 / 11}},
      {day(1677, 9, 22), "UTC", sys_days{year{1677} / 9 / 22}},
      {day(2262, 4, 12), "UTC", db::UtcTime::max()},
      {day(2262, 4, 12), "Asia/Karachi", db::UtcTime::max()},
      {day(9999, 12, 31), "UTC", db::UtcTime::max()},
      {day(9999, 12, 31).add_days(1), "Asia/Karachi", db::UtcTime::max()},
      {day(1677, 9, 21), "UTC", db::UtcTime::min()},
      {day(1, 1, 1), "Asia/Karachi", db::UtcTime::min()},
  };
  for (const auto& [d, zone, instant] : days) {
    for (const auto backend : {BackendKind::Sqlite, BackendKind::Postgres})
      EXPECT_EQ(db::day_start_value(backend, d, zone).as_timestamp().utc, instant)
          << d.to_text() << " " << zone;
  }
  // A date given as text is held to the clock's range in the same way, not only one given as a
  // BusinessDate.
  EXPECT_EQ(db::datetime_text_value(BackendKind::Postgres, "9999-12-31").as_timestamp().utc,
            db::UtcTime::max());
  // This is the clock's last instant, the largest signed 64-bit count of nanoseconds since 1970,
  // written with all nine digits.
  EXPECT_EQ(db::day_start_value(BackendKind::Sqlite, day(9999, 12, 31), "UTC").sqlite_text(),
            "2262-04-11T23:47:16.854775807+00:00");
}

// The date's text at the edges of its four digits, and out of them.
TEST(DbValues, DateTextsAtTheirEdges) {
  // Years are padded to four digits, a year past 9999 gets a plus sign and a negative one a minus.
  // The text is built from the fields as they stand: 1000-02-29 comes out unchanged although the
  // year 1000 has no such day in this calendar.
  const std::pair<db::Date, const char*> dates[] = {
      {year{2024} / 3 / 9, "2024-03-09"},    {year{0} / 1 / 1, "0000-01-01"},
      {year{7} / 10 / 31, "0007-10-31"},     {year{999} / 12 / 1, "0999-12-01"},
      {year{1000} / 2 / 29, "1000-02-29"},   {year{9999} / 12 / 31, "9999-12-31"},
      {year{10000} / 1 / 1, "+10000-01-01"}, {year{-1} / 6 / 15, "-0001-06-15"},
  };
  for (const auto& [date, text] : dates) {
    EXPECT_EQ(db::format_date(date), text);
    // Up to year 9999 the text bound on SQLite equals format_date's. Beyond it the two differ, as
    // the checks after this loop show.
    if (static_cast<int>(date.year()) <= 9999) {
      EXPECT_EQ(Value::date(date).sqlite_text(), text);
    }
  }
  // A day past 9999-12-31 (the exclusive end of a range ending on it) is
  // bound on SQLite as a text after every date and instant of that day, and
  // on PostgreSQL with its five digits.
  const Value after_last = Value::date(year{10000} / 1 / 1);
  // SQLite compares text byte by byte unless told otherwise, and string_view does the same, so the
  // comparisons below stand for those a query makes. The plain text 10000-01-01 would sort before
  // 9999-12-31, as '1' comes before '9'.
  EXPECT_EQ(after_last.sqlite_text(), db::kPastLastDayText);
  for (const char* last_day : {"9999-12-31", "9999-12-31T23:59:59.999999999Z",
                               "9999-12-31 23:59:59", "9999-12-31T23:59:59+14:00"})
    EXPECT_LT(std::string_view(last_day), after_last.sqlite_text()) << last_day;
  // No plus sign here, unlike format_date's text for the same day.
  EXPECT_EQ(after_last.postgres_text(), "10000-01-01");
}

TEST(DbValues, UuidReaderAcceptsEveryTextForm) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  // Without hyphens, with them, in braces and as a URN; upper and lower case digits give the same
  // id.
  const char* forms[] = {"00112233445566778899AABBCCDDEEFF", "00112233-4455-6677-8899-AABBCCDDEEFF",
                         "{00112233-4455-6677-8899-aabbccddeeff}",
                         "urn:uuid:00112233-4455-6677-8899-aabbccddeeff"};
  for (const char* f : forms) {
    const auto row = conn->fetch_one("SELECT $1 AS id", {Value::text(f)});
    EXPECT_EQ(db::uuid_column(row, "id"), kId) << f;
  }
  // The last group is one digit short, so this is no id in any of the forms above.
  const auto bad =
      conn->fetch_one("SELECT $1 AS id", {Value::text("00112233-4455-6677-8899-aabbccddeef")});
  try {
    (void)db::uuid_column(bad, "id");
    ADD_FAILURE();
  } catch (const db::Error& e) {
    EXPECT_EQ(e.kind(), db::ErrorKind::Custom);
    // rfind() with position 0 tests only how the message begins: the error must name the column,
    // and the wording after it is left open.
    EXPECT_EQ(std::string(e.what()).rfind("Custom Error: id: ", 0), 0u) << e.what();
  }
  // A date that can be read is returned with its zeros filled in; any other text comes back as
  // stored, without an error.
  EXPECT_EQ(db::date_column(conn->fetch_one("SELECT '2024-1-5' AS d"), "d"), "2024-01-05");
  EXPECT_EQ(db::date_column(conn->fetch_one("SELECT '09/03/2024' AS d"), "d"), "09/03/2024");
}

}  // namespace
