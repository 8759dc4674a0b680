/*
 * Reads table and column names from the system catalogs of both engines, and captures a PostgreSQL
 * schema as sorted text lines that can be compared. pg_schema_snapshot fills one named part per
 * kind of object, and describe_difference compares two snapshots part by part. The sorting links
 * the two: the comparison works only on sorted lines.
 */
#include "support/schema_inspection.hpp"

#include <algorithm>
#include <iterator>
#include <set>

namespace ferrovane::testing {
namespace {

std::vector<std::string> first_column(const TextRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) out.push_back(row.at(0));
  return out;
}

// Turns the row {"users", "id"} into the line "users | id". Sorting here rather than in SQL gives
// plain byte order, whatever the database's collation, and that is the order std::set_difference
// expects.
std::vector<std::string> joined_sorted(const TextRows& rows) {
  std::vector<std::string> out;
  for (const auto& row : rows) {
    std::string line;
    for (std::size_t i = 0; i < row.size(); ++i) line += (i ? " | " : "") + row[i];
    out.push_back(std::move(line));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// A table name reaches the queries below only from the tests' own constant
// lists; it is still quoted as a literal.
std::string literal(const std::string& text) {
  // Doubles each single quote: O'Brien becomes 'O''Brien'.
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

}  // namespace

std::vector<std::string> sqlite_tables(RawSqliteContext& ctx) {
  return first_column(
      ctx.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' "
                "ORDER BY name"));
}

// Names come in the order of the table definition. An unknown table gives an empty list, not an
// error.
std::vector<std::string> sqlite_columns(RawSqliteContext& ctx, const std::string& table) {
  return first_column(
      ctx.query("SELECT name FROM pragma_table_info(" + literal(table) + ") ORDER BY cid"));
}

std::vector<std::string> pg_tables(RawPgContext& ctx) {
  return first_column(
      ctx.query("SELECT table_name FROM information_schema.tables WHERE table_schema = 'public' "
                "ORDER BY table_name"));
}

std::vector<std::string> pg_columns(RawPgContext& ctx, const std::string& table) {
  return first_column(
      ctx.query("SELECT column_name FROM information_schema.columns WHERE table_schema = 'public' "
                "AND table_name = " +
                literal(table) + " ORDER BY ordinal_position"));
}

bool PgSchemaSnapshot::empty() const {
  // True as well for a snapshot with no parts at all, such as a default-constructed one.
  return std::all_of(parts.begin(), parts.end(), [](const auto& p) { return p.second.empty(); });
}

PgSchemaSnapshot pg_schema_snapshot(RawPgContext& ctx) {
  PgSchemaSnapshot s;
  s.parts["tables"] =
      joined_sorted(ctx.query("SELECT table_name, table_type FROM information_schema.tables WHERE "
                              "table_schema = 'public'"));
  // The position is padded to three digits so that lines sort as numbers would: 002 comes before
  // 010, while plain 2 would follow 10. coalesce turns NULL into empty text, so a column without a
  // default gives an empty field.
  s.parts["columns"] = joined_sorted(ctx.query(
      "SELECT table_name, lpad(ordinal_position::text, 3, '0'), column_name, data_type, "
      "coalesce(character_maximum_length::text, ''), coalesce(numeric_precision::text, ''), "
      "coalesce(numeric_scale::text, ''), is_nullable, coalesce(column_default, '') "
      "FROM information_schema.columns WHERE table_schema = 'public'"));
  s.parts["constraints"] = joined_sorted(ctx.query(
      "SELECT conrelid::regclass::text, conname, contype::text, condeferrable::text, "
      "condeferred::text, "
      "pg_get_constraintdef(oid) FROM pg_constraint WHERE connamespace = 'public'::regnamespace"));
  s.parts["indexes"] = joined_sorted(ctx.query(
      "SELECT tablename, indexname, indexdef FROM pg_indexes WHERE schemaname = 'public'"));
  s.parts["triggers"] = joined_sorted(ctx.query(
      "SELECT event_object_table, trigger_name, event_manipulation, action_timing, "
      "action_orientation, "
      "action_statement FROM information_schema.triggers WHERE trigger_schema = 'public'"));
  // The md5 of the full definition keeps the line short, yet a change in a function's body still
  // shows up as a difference.
  s.parts["functions"] = joined_sorted(ctx.query(
      "SELECT p.proname, pg_get_function_identity_arguments(p.oid), pg_get_function_result(p.oid), "
      "md5(pg_get_functiondef(p.oid)) FROM pg_proc p WHERE p.pronamespace = "
      "'public'::regnamespace"));
  return s;
}

// Returns an empty string when the snapshots match. Lines found only in `a` start with "-", those
// only in `b` with "+", so a column whose type changed appears once under each sign.
std::string describe_difference(const PgSchemaSnapshot& a, const PgSchemaSnapshot& b) {
  std::string out;
  // Collects the part names of both sides, so that a part present in just one snapshot is reported
  // too.
  std::set<std::string> keys;
  for (const auto& p : a.parts) keys.insert(p.first);
  for (const auto& p : b.parts) keys.insert(p.first);
  for (const auto& key : keys) {
    const auto ia = a.parts.find(key);
    const auto ib = b.parts.find(key);
    // Stands in for a missing part, so that all lines of the other side count as differences. It
    // is a named object because la and lb are references.
    const std::vector<std::string> none;
    const auto& la = ia == a.parts.end() ? none : ia->second;
    const auto& lb = ib == b.parts.end() ? none : ib->second;
    std::vector<std::string> only_a, only_b;
    std::set_difference(la.begin(), la.end(), lb.begin(), lb.end(), std::back_inserter(only_a));
    std::set_difference(lb.begin(), lb.end(), la.begin(), la.end(), std::back_inserter(only_b));
    for (const auto& line : only_a) out += "- " + key + ": " + line + "\n";
    for (const auto& line : only_b) out += "+ " + key + ": " + line + "\n";
  }
  return out;
}

}  // namespace ferrovane::testing
