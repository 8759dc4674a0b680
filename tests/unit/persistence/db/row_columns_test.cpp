// A row's columns found by name: names that share their length and their
// first and last bytes are still told apart, the first of two columns of one
// name is the one read, and a name the row lacks is missing.
#include <gtest/gtest.h>

#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"

namespace db = ferrovane::persistence::db;

namespace {

db::Row row_with_columns(std::vector<std::string> names) {
  std::vector<db::Cell> cells;
  for (std::size_t i = 0; i < names.size(); ++i) {
    db::Cell c;
    c.storage = db::Storage::Integer;
    c.integer = static_cast<std::int64_t>(i);
    cells.push_back(c);
  }
  return db::Row(db::BackendKind::Sqlite, std::make_shared<const db::ColumnSet>(std::move(names)),
                 std::move(cells));
}

TEST(RowColumns, EachNameFindsItsOwnColumnAndTheFirstOfADuplicate) {
  const db::Row row =
      row_with_columns({"created_at", "created_by", "creat_xx_at", "updated_at", "id", "", "a",
                        "cre_at", "crea_at", "id", "created_at_", "ab", "crea_b_at", "crea_c_at"});
  const struct {
    const char* name;
    std::optional<std::size_t> index;
  } cases[] = {
      {"created_at", 0},
      {"created_by", 1},
      {"creat_xx_at", 2},
      {"updated_at", 3},
      {"id", 4},
      {"", 5},
      {"a", 6},
      {"cre_at", 7},
      {"crea_at", 8},
      {"created_at_", 10},
      {"ab", 11},
      {"crea_b_at", 12},
      {"crea_c_at", 13},
      {"crea_d_at", std::nullopt},
      {"b", std::nullopt},
      {"created", std::nullopt},
      {"created_az", std::nullopt},
      {"Created_at", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row.find(c.name), c.index) << '"' << c.name << '"';
    if (c.index) {
      EXPECT_EQ(row.i64(c.name), static_cast<std::int64_t>(*c.index)) << c.name;
    }
  }
  EXPECT_THROW(row.i64("missing"), db::Error);
  EXPECT_FALSE(row.optional_i64("missing").has_value());
}

TEST(RowColumns, NamesLongerThanTheKeyHoldAreComparedWhole) {
  const std::string longer(300, 'x');
  std::string other = longer;
  other[150] = 'y';
  const db::Row row = row_with_columns({other, longer});
  EXPECT_EQ(row.find(longer), 1u);
  EXPECT_EQ(row.find(other), 0u);
  EXPECT_FALSE(row.find(std::string(299, 'x')).has_value());
}

}  // namespace
