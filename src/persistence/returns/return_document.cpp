/*
 * Decodes the party and location a header row shows from its joined columns, and runs the
 * header-table statements that depend on no document's own types, taking the table name from
 * `DocumentTables`.
 */
#include "persistence/returns/return_document.hpp"

namespace ferrovane::persistence::returns::document {

std::optional<records::returns::PartyRef> party_of(const db::Row& row, std::string_view prefix,
                                                   const std::optional<Uuid>& party_id) {
  const std::string p(prefix);
  const auto code = row.optional_text(p + "_code");
  const auto name = row.optional_text(p + "_name");
  // A null code or name gives none even when the id is set, so a header whose party was not joined
  // in still decodes.
  if (!party_id || !code || !name) return std::nullopt;
  auto phone = rows::present(row.optional_text(p + "_phone"));
  if (!phone) phone = row.optional_text(p + "_mobile");
  return records::returns::PartyRef{*party_id, *code, *name, std::move(phone)};
}

std::optional<records::returns::LocationRef> location_of(const db::Row& row,
                                                         const std::optional<Uuid>& location_id) {
  const auto code = row.optional_text("location_code");
  const auto name = row.optional_text("location_name");
  if (!location_id || !code || !name) return std::nullopt;
  return records::returns::LocationRef{*location_id, *code, *name};
}

void update_status(db::Executor& tx, const DocumentTables& t, const Uuid& tenant_id, const Uuid& id,
                   std::string_view status, std::int64_t expected_version,
                   const domain::shared::Timestamp& now) {
  const auto b = tx.backend();
  // The version is tested and raised in one statement: with 4 stored and expected, the row moves
  // to 5, and a second writer still expecting 4 matches nothing.
  const std::uint64_t changed = tx.execute(
      joined({"UPDATE ", t.header,
              " SET status = $3, version = $4, updated_at = $5 WHERE tenant_id = $1 AND id = $2 "
              "AND version = $6 AND deleted_at IS NULL"}),
      {db::uuid_value(b, tenant_id), db::uuid_value(b, id), db::Value::text(std::string(status)),
       db::Value::i64(expected_version + 1), rows::when(b, now), db::Value::i64(expected_version)});
  // A missing, deleted or other tenant's row also counts zero changes, so it ends in the same
  // Conflict as a stale version.
  expect_changed<domain::errors::ReturnsError>(changed, "Version mismatch");
}

std::optional<db::Row> header_row(db::Executor& on, const DocumentTables& t, const Uuid& tenant_id,
                                  const Uuid& id) {
  const auto b = on.backend();
  // Only the header table's own columns come back, without the joined ones `party_of` and
  // `location_of` read.
  return on.fetch_optional(joined({"SELECT * FROM ", t.header,
                                   " WHERE tenant_id = $1 AND id = $2 AND deleted_at IS NULL"}),
                           {db::uuid_value(b, tenant_id), db::uuid_value(b, id)});
}

}  // namespace ferrovane::persistence::returns::document
