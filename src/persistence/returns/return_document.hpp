// What the returns documents' repositories (sales returns, purchase returns,
// damage cases) share: each keeps a header table, a lines table and a
// history table whose rows name the header in one column, and reads and
// writes them alike. A document describes its tables once (`DocumentTables`)
// and its rows' decoders; the statements below are built from that.
//
// Every function runs inside the caller's repository call (`returns_call`),
// so failures are ReturnsError as the repositories document them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "domain/errors/area_errors.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/binders.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/executor.hpp"
#include "persistence/db/row_readers.hpp"
#include "persistence/db/row_stream.hpp"
#include "persistence/repository.hpp"
#include "persistence/returns/return_rows.hpp"
#include "persistence/utils/multi_row.hpp"
#include "records/returns/return_records.hpp"

namespace ferrovane::persistence::returns::document {

using domain::shared::Uuid;
using rows::joined;

// A repository call: database failures become ReturnsError Repository.
template <class Body>
decltype(auto) returns_call(Body&& body) {
  return repo_call<domain::errors::ReturnsError>(std::forward<Body>(body));
}

// A stored enumeration text decoded by `parse`; an unknown text fails the
// row ("unknown <what> \"<text>\"").
template <class Enum>
Enum stored_enum(const db::Row& row, std::string_view column,
                 std::optional<Enum> (*parse)(std::string_view), std::string_view what) {
  const std::string text = row.text(column);
  const auto parsed = parse(text);
  if (!parsed) throw db::Error::custom(joined({"unknown ", what, " \"", text, "\""}));
  return *parsed;
}

// The party a header row names, from the columns <prefix>_code, _name,
// _phone and _mobile its select joins in (the phone, else the mobile);
// none without the party or its code and name.
std::optional<records::returns::PartyRef> party_of(const db::Row& row, std::string_view prefix,
                                                   const std::optional<Uuid>& party_id);
// The location from the columns location_code and location_name.
std::optional<records::returns::LocationRef> location_of(const db::Row& row,
                                                         const std::optional<Uuid>& location_id);

// One document's tables and the selects that read its header and lines with
// what they show beside them.
struct DocumentTables {
  std::string_view header;         // the header table
  std::string_view alias;          // its alias in `header_select`
  std::string_view line_alias;     // the lines' alias in `line_select`
  std::string_view history;        // the history table
  std::string_view parent;         // the column of lines and history naming the header
  std::string_view header_select;  // SELECT <alias>.*, ... FROM <header> <alias> ...
  std::string_view line_select;    // SELECT <line_alias>.*, ... FROM <lines> <line_alias> ...
};

// Status, version + 1 and updated_at over `expected_version` (Conflict
// "Version mismatch" when nothing changed).
void update_status(db::Executor& tx, const DocumentTables& t, const Uuid& tenant_id, const Uuid& id,
                   std::string_view status, std::int64_t expected_version,
                   const domain::shared::Timestamp& now);

// The live header row, or none.
std::optional<db::Row> header_row(db::Executor& on, const DocumentTables& t, const Uuid& tenant_id,
                                  const Uuid& id);

// A history row; its `parent` member names the header.
template <class Activity>
void insert_activity(db::Executor& tx, const DocumentTables& t, const Activity& a,
                     Uuid Activity::*parent) {
  const auto b = tx.backend();
  tx.execute(
      joined({"INSERT INTO ", t.history, " (id, tenant_id, ", t.parent,
              ", action, actor_id, actor_name, occurred_at, reason, version, created_at, "
              "updated_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8, 0, $7, $7)"}),
      {db::uuid_value(b, a.id), db::uuid_value(b, a.tenant_id), db::uuid_value(b, a.*parent),
       db::Value::text(a.action), db::optional_uuid_value(b, a.actor_id),
       db::Value::text(a.actor_name), rows::when(b, a.occurred_at), rows::text_or_null(a.reason)});
}

template <class Activity>
Activity activity_from_row(const db::Row& row, const DocumentTables& t, Uuid Activity::*parent) {
  Activity a;
  a.id = db::uuid_column(row, "id");
  a.tenant_id = db::uuid_column(row, "tenant_id");
  a.*parent = db::uuid_column(row, t.parent);
  a.action = row.text("action");
  a.actor_id = db::optional_uuid_column(row, "actor_id");
  a.actor_name = row.text("actor_name");
  a.occurred_at = rows::utc(row.timestamp("occurred_at"));
  a.reason = row.optional_text("reason");
  return a;
}

// The new lines of a document, as many to a statement as the binding limit
// allows: `sql(count)` the statement of `count` rows, `append(values, line)`
// one line's values.
template <class Line, class Sql, class Append>
void insert_lines(db::Executor& tx, const std::vector<Line>& lines, Sql&& sql, Append&& append) {
  utils::in_row_chunks(lines.size(), [&](std::size_t first, std::size_t count) {
    db::Values values;
    for (std::size_t k = first; k < first + count; ++k) append(values, lines[k]);
    tx.execute(sql(count), values);
  });
}

// How a document's rows decode: the header row (with its joined columns)
// into the detail, a line row, a history row, and the members of a line and
// a history row that name the header.
template <class Detail, class Line, class Activity>
struct DocumentRows {
  Detail (*detail)(const db::Row&);
  Line (*line)(const db::Row&);
  Uuid Line::*line_parent;
  Uuid Activity::*activity_parent;
};

// One live document with its live lines (by created_at, id) and its history
// (newest first), or none.
template <class Detail, class Line, class Activity>
std::optional<Detail> find_detail(db::Executor& on, const DocumentTables& t,
                                  const DocumentRows<Detail, Line, Activity>& rows,
                                  const Uuid& tenant_id, const Uuid& id) {
  const auto b = on.backend();
  const db::Values keys{db::uuid_value(b, tenant_id), db::uuid_value(b, id)};
  auto row = on.fetch_optional(joined({t.header_select, " WHERE ", t.alias, ".tenant_id = $1 AND ",
                                       t.alias, ".id = $2 AND ", t.alias, ".deleted_at IS NULL"}),
                               keys);
  if (!row) return std::nullopt;
  Detail d = rows.detail(*row);
  for (const auto& r : on.fetch_all(
           joined({t.line_select, " WHERE ", t.line_alias, ".tenant_id = $1 AND ", t.line_alias,
                   ".", t.parent, " = $2 AND ", t.line_alias, ".deleted_at IS NULL ORDER BY ",
                   t.line_alias, ".created_at, ", t.line_alias, ".id"}),
           keys)) {
    d.items.push_back(rows.line(r));
  }
  for (const auto& r :
       on.fetch_all(joined({"SELECT * FROM ", t.history, " WHERE tenant_id = $1 AND ", t.parent,
                            " = $2 ORDER BY occurred_at DESC, id DESC"}),
                    keys)) {
    d.activity.push_back(activity_from_row(r, t, rows.activity_parent));
  }
  return d;
}

// The live documents of the tenant, newest first (created_at, id), each
// with its lines and history as `find_detail` reads them, narrowed by each
// filter given (header column = id). Three statements whatever the length.
template <class Detail, class Line, class Activity>
std::vector<Detail> list(
    db::Executor& on, const DocumentTables& t, const DocumentRows<Detail, Line, Activity>& rows,
    const Uuid& tenant_id,
    const std::vector<std::pair<std::string_view, std::optional<Uuid>>>& filters) {
  const auto b = on.backend();
  db::Values values{db::uuid_value(b, tenant_id)};
  std::string where =
      joined({" WHERE ", t.alias, ".tenant_id = $1 AND ", t.alias, ".deleted_at IS NULL"});
  for (const auto& [column, value] : filters) {
    if (!value) continue;
    values.push_back(db::uuid_value(b, *value));
    where = joined({where, " AND ", t.alias, ".", column, " = $", std::to_string(values.size())});
  }
  // Each row is decoded as it is stepped (none of them kept).
  std::vector<Detail> out;
  std::map<Uuid, std::size_t> at;
  db::for_each_row(on,
                   joined({t.header_select, where, " ORDER BY ", t.alias, ".created_at DESC, ",
                           t.alias, ".id DESC"}),
                   values, [&](const db::Row& row) {
                     out.push_back(rows.detail(row));
                     at.emplace(out.back().header.id, out.size() - 1);
                   });
  if (out.empty()) return out;
  // The lines and history of the listed documents: one statement each,
  // under the list's own filter (no value bound per document).
  const std::string listed =
      joined({"SELECT ", t.alias, ".id FROM ", t.header, " ", t.alias, where});
  db::for_each_row(
      on,
      joined({t.line_select, " WHERE ", t.line_alias, ".tenant_id = $1 AND ", t.line_alias,
              ".deleted_at IS NULL AND ", t.line_alias, ".", t.parent, " IN (", listed,
              ") ORDER BY ", t.line_alias, ".created_at, ", t.line_alias, ".id"}),
      values, [&](const db::Row& r) {
        auto line = rows.line(r);
        if (auto it = at.find(line.*rows.line_parent); it != at.end())
          out[it->second].items.push_back(std::move(line));
      });
  db::for_each_row(on,
                   joined({"SELECT * FROM ", t.history, " a WHERE a.tenant_id = $1 AND a.",
                           t.parent, " IN (", listed, ") ORDER BY a.occurred_at DESC, a.id DESC"}),
                   values, [&](const db::Row& r) {
                     auto activity = activity_from_row(r, t, rows.activity_parent);
                     if (auto it = at.find(activity.*rows.activity_parent); it != at.end())
                       out[it->second].activity.push_back(std::move(activity));
                   });
  return out;
}

}  // namespace ferrovane::persistence::returns::document
