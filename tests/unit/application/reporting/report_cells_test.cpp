// The list reports' cell reads: a cell taken as it lies (a stored text that
// already is the cell's text) gives what reading and writing the value the
// long way gives, for every stored form either back end hands over.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "application/reporting/cells.hpp"
#include "application/reporting/shaping.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/db/sqlite_connection.hpp"
#include "persistence/reporting/finance_reports.hpp"
#include "unit/persistence/db/support.hpp"

namespace {

namespace cells = ferrovane::application::reporting::cells;
namespace db = ferrovane::persistence::db;
namespace rs = ferrovane::application::reporting::shaping;
using ferrovane::domain::shared::Decimal;
using ferrovane::domain::shared::Timestamp;
using json = nlohmann::json;

db::Cell text_cell(std::string text, std::uint32_t pg_type = 0) {
  db::Cell c;
  c.storage = db::Storage::Text;
  c.text = std::move(text);
  c.pg_type = pg_type;
  return c;
}

// Every form a column may come back in, around the usual stored texts.
std::vector<db::Cell> stored_forms() {
  std::vector<db::Cell> out;
  for (const char* t : {"12.5000",
                        "0.0000",
                        "-0.5000",
                        "-0.0000",
                        "007.0000",
                        "12.50",
                        "12.50000",
                        "1e3",
                        " 1.0000",
                        "1.0000 ",
                        "+1.0000",
                        ".5000",
                        "5.",
                        "-",
                        "",
                        "abc",
                        "1500000",
                        "5",
                        "-5",
                        "0",
                        "-0",
                        "00",
                        "0005",
                        "123456789012345678",
                        "1234567890123456789",
                        "9999999999999999999999999999",
                        "99999999999999999999999.0000",
                        "999999999999999999999999.0000",
                        "2024-05-20T08:00:00Z",
                        "2024-05-20T08:00:00.123Z",
                        "2024-05-20T08:00:00.000Z",
                        "2024-05-20T08:00:00.123456Z",
                        "2024-05-20T08:00:00.5Z",
                        "2024-05-20T08:00:00",
                        "2024-05-20T08:00:00+00:00",
                        "2024-05-20T08:00:00+05:00",
                        "2024-05-20 08:00:00",
                        "2024-02-30T08:00:00Z",
                        "2024-02-29T23:59:59Z",
                        "2023-02-29T00:00:00Z",
                        "2024-05-20T24:00:00Z",
                        "2024-05-20T23:59:60Z",
                        "1677-12-31T00:00:00Z",
                        "2262-01-01T00:00:00Z",
                        "2024-05-20t08:00:00Z"}) {
    out.push_back(text_cell(t));
    out.push_back(text_cell(t, db::pg_oid::kText));
  }
  for (const char* t : {"12.5000", "-0.0000", "12.5", "1500000", "-7.1234"})
    out.push_back(text_cell(t, db::pg_oid::kNumeric));
  for (const char* t : {"2024-05-20 08:00:00+00", "2024-05-20T08:00:00Z"}) {
    out.push_back(text_cell(t, db::pg_oid::kTimestamptz));
    out.push_back(text_cell(t, db::pg_oid::kTimestamp));
  }
  out.push_back(text_cell("2024-05-20T08:00:00Z", db::pg_oid::kVarchar));
  out.push_back(text_cell("12.5000", db::pg_oid::kJson));
  db::Cell null_cell;
  out.push_back(null_cell);
  db::Cell integer;
  integer.storage = db::Storage::Integer;
  integer.integer = 42;
  out.push_back(integer);
  db::Cell real;
  real.storage = db::Storage::Real;
  real.real = 0.1;
  out.push_back(real);
  return out;
}

db::Row row_of(const db::Cell& c) {
  const auto backend = c.pg_type != 0 ? db::BackendKind::Postgres : db::BackendKind::Sqlite;
  return db::Row(backend, std::make_shared<const db::ColumnSet>(std::vector<std::string>{"v"}),
                 {c});
}

std::string shown(const db::Cell& c) {
  return json(c.text).dump() + " (oid " + std::to_string(c.pg_type) + ", storage " +
         std::to_string(static_cast<int>(c.storage)) + ")";
}

// The reads as the typed row reads give them.
json text_the_long_way(const db::Row& row) {
  try {
    if (auto t = row.optional_text("v")) return *t;
  } catch (const std::exception&) {
  }
  return nullptr;
}

json amount_the_long_way(const db::Row& row) {
  if (auto v = cells::decimal_value(row, "v")) return cells::rounded_four_places(*v);
  return nullptr;
}

json instant_the_long_way(const db::Row& row) {
  try {
    if (auto t = row.optional_timestamp("v"))
      return Timestamp::from_unix_millis(Timestamp::from_sys_time(t->utc).unix_millis())
          .to_json_text();
  } catch (const std::exception&) {
  }
  return text_the_long_way(row);
}

// The scaled sum read by the statements' own reader, unscale (no fast path),
// a refused cell failing the report as its reads fail.
Decimal unscaled_the_long_way(const db::Row& row) {
  namespace pr = ferrovane::persistence::reporting;
  return pr::repository_call([&] { return pr::finance::unscale(row.optional_text("v")); });
}

json scaled_the_long_way(const db::Row& row) {
  return cells::rounded_four_places(unscaled_the_long_way(row));
}

json scaled_value(const db::Row& row, std::string_view column) {
  return Decimal::to_text(cells::scaled(row, column));
}

json scaled_value_the_long_way(const db::Row& row) {
  return Decimal::to_text(unscaled_the_long_way(row));
}

// A read's cell, or the text of its refusal.
template <class Read>
json outcome(Read&& read) {
  try {
    return read();
  } catch (const std::exception& e) {
    return std::string("refused: ") + e.what();
  }
}

TEST(ReportCells, CellsTakenAsTheyLieAreTheCellsReadTheLongWay) {
  for (const auto& c : stored_forms()) {
    const db::Row row = row_of(c);
    const auto same = [&](auto now, auto long_way) {
      EXPECT_EQ(outcome([&] { return now(row, "v"); }), outcome([&] { return long_way(row); }))
          << shown(c);
    };
    same(cells::text, text_the_long_way);
    same(cells::amount, amount_the_long_way);
    same(cells::instant, instant_the_long_way);
    same(cells::scaled_amount, scaled_the_long_way);
    same(scaled_value, scaled_value_the_long_way);
    // A text taken as its four-place form is the value cut to four places too.
    if (cells::is_four_place_text(c)) {
      EXPECT_EQ(rs::cut_to_four_places(*cells::decimal_value(row, "v")), c.text) << shown(c);
    }
  }
  // A column the statement lacks reads as null (a scaled sum as zero).
  const db::Row row = row_of(text_cell("12.5000"));
  EXPECT_TRUE(cells::text(row, "w").is_null());
  EXPECT_TRUE(cells::amount(row, "w").is_null());
  EXPECT_TRUE(cells::instant(row, "w").is_null());
  EXPECT_EQ(cells::scaled_amount(row, "w"), "0.0000");
}

json text_or_null(const std::optional<std::string_view>& t) {
  return t ? json(std::string(*t)) : json(nullptr);
}
json decimal_or_null(const std::optional<Decimal>& d) {
  return d ? json(Decimal::to_text(*d)) : json(nullptr);
}

// The values (not cells) a stepped row's readers give against the row's own
// reads: the lenient and the strict text, the decimal that may be missing
// and the one that must be there, the scaled sum; a refusal alike.
void same_values(const db::RowView& view, const cells::StepColumn& c, const db::Row& whole) {
  const std::string name(c.name);
  const std::string form = whole.find(name) ? shown(whole.cell(*whole.find(name))) : "missing";
  const auto same = [&](const auto& stepped_read, const auto& whole_read) {
    EXPECT_EQ(outcome(stepped_read), outcome(whole_read)) << name << " " << form;
  };
  same([&] { return text_or_null(cells::stepped::text_view(view, c)); },
       [&] {
         try {
           return text_or_null(whole.optional_text(name));
         } catch (const std::exception&) {
           return json(nullptr);
         }
       });
  same([&] { return text_or_null(cells::stepped::optional_text(view, c)); },
       [&] { return text_or_null(whole.optional_text(name)); });
  same([&] { return decimal_or_null(cells::stepped::decimal_value(view, c)); },
       [&] { return decimal_or_null(cells::decimal_value(whole, name)); });
  same([&] { return json(Decimal::to_text(cells::stepped::decimal(view, c))); },
       [&] { return json(Decimal::to_text(db::decimal_column(whole, name))); });
  same([&] { return json(Decimal::to_text(cells::stepped::scaled(view, c))); },
       [&] { return json(Decimal::to_text(cells::scaled(whole, name))); });
}

// A stepped row's cells (read where they lie, columns found once) are the
// cells of the same row fetched whole: every stored form SQLite hands over
// as a statement steps (texts, NULL, integers, reals, bytes), a column the
// statement lacks, and a row of another back end shown by the view.
TEST(ReportCells, SteppedRowsGiveTheCellsOfTheRowsFetched) {
  ferrovane::testing::TempDir dir;
  auto conn = db::SqliteConnection::open(ferrovane::testing::sqlite_options(dir));
  std::vector<db::Value> values;
  for (const auto& c : stored_forms())
    if (c.storage == db::Storage::Text && c.pg_type == 0) values.push_back(db::Value::text(c.text));
  values.push_back(db::Value::null(db::ValueKind::text));
  values.push_back(db::Value::i64(42));
  values.push_back(db::Value::i64(-7));
  values.push_back(db::Value::real(0.1));
  values.push_back(db::Value::real(12.5));
  values.push_back(db::Value::bytes({'1', '2'}));
  int stepped = 0;
  for (const auto& value : values) {
    const db::Values params{value};
    const db::Row whole = conn->fetch_one("SELECT 1 AS n, $1 AS v", params);
    db::for_each_row_view(*conn, "SELECT 1 AS n, $1 AS v", params, [&](const db::RowView& view) {
      ++stepped;
      cells::StepColumns col{"v", "w"};
      col.find_on(view);
      ASSERT_EQ(col[0].at, std::optional<std::size_t>(1));
      const std::string form = shown(whole.cell(1));
      const auto same = [&](const auto& stepped_read, const auto& whole_read) {
        EXPECT_EQ(outcome([&] { return json(stepped_read()); }),
                  outcome([&] { return json(whole_read()); }))
            << form;
      };
      for (std::size_t k : {0, 1}) {
        const std::string name(col[k].name);
        same([&] { return cells::stepped::text(view, col[k]); },
             [&] { return cells::text(whole, name); });
        same([&] { return cells::stepped::amount(view, col[k]); },
             [&] { return cells::amount(whole, name); });
        same([&] { return cells::stepped::instant(view, col[k]); },
             [&] { return cells::instant(whole, name); });
        same([&] { return cells::stepped::scaled_amount(view, col[k]); },
             [&] { return cells::scaled_amount(whole, name); });
        same_values(view, col[k], whole);
      }
    });
  }
  EXPECT_EQ(stepped, static_cast<int>(values.size()));
  // A row read first (PostgreSQL's forms) is read by its whole-row readers.
  for (const auto& c : stored_forms()) {
    const db::Row row = row_of(c);
    const db::RowView view(row);
    cells::StepColumns col{"v"};
    col.find_on(view);
    const auto same = [&](const auto& stepped_read, const auto& whole_read) {
      EXPECT_EQ(outcome([&] { return json(stepped_read()); }),
                outcome([&] { return json(whole_read()); }))
          << shown(c);
    };
    same([&] { return cells::stepped::text(view, col[0]); }, [&] { return cells::text(row, "v"); });
    same([&] { return cells::stepped::amount(view, col[0]); },
         [&] { return cells::amount(row, "v"); });
    same([&] { return cells::stepped::instant(view, col[0]); },
         [&] { return cells::instant(row, "v"); });
    same([&] { return cells::stepped::scaled_amount(view, col[0]); },
         [&] { return cells::scaled_amount(row, "v"); });
    same_values(view, col[0], row);
  }
}

TEST(ReportCells, ARowTakesItsCellsInOrder) {
  std::string long_text(40, 'x');
  const json kept = "kept";
  const auto row = cells::row_of(std::move(long_text), nullptr, kept, json(1.5));
  EXPECT_EQ(json(row), (json{std::string(40, 'x'), nullptr, "kept", 1.5}));
  EXPECT_EQ(row.capacity(), 4u);
}

}  // namespace
