/*
 * Builds the recovery state the user sees from the tenant's inbox rows and records the decision
 * taken on them. recovery_state derives a status from two timestamps and sets each stored change
 * against the row now in its table, using current_row_text and compare_payload_fields. The review,
 * skip and dismiss functions write first and then return recovery_state, so the answer already
 * shows their effect. Only reviewing also touches the vault, so it takes the pool and opens a
 * transaction.
 */
#include "desktop/sync/pull/recovery_inbox.hpp"

#include <set>

#include "desktop/sync/change_capture/snapshot.hpp"
#include "desktop/sync/state/device_state.hpp"
#include "desktop/sync/tables.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::desktop::sync::pull {

namespace db = persistence::db;
using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The false argument turns parse exceptions off; bad text then yields a discarded value, which
// must not reach the comparison.
json parse_or_text(const std::string& text) {
  json v = json::parse(text, nullptr, false);
  if (v.is_discarded()) return json(text);
  return v;
}

// Equal kind and content; numbers only within the same number kind.
bool same_value(const json& a, const json& b) {
  // The library's own == calls 1 and 1.0 equal; comparing types first makes them differ, also
  // inside arrays and objects through the recursion.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!same_value(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // With equal sizes, finding each key of a in b proves the key sets are the same, so b needs no
    // pass of its own.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !same_value(*it, *other)) return false;
    }
    return true;
  }
  return a == b;
}

// The first 8 bytes of a longer id when they end on a character boundary.
std::string record_reference(const std::string& record_id) {
  // A byte of the form 10xxxxxx continues a UTF-8 character; cutting before it would leave half a
  // character, which the JSON library refuses to dump. A 36-character UUID is cut to 8, an 8-byte
  // id stays whole.
  if (record_id.size() > 8 && (static_cast<unsigned char>(record_id[8]) & 0xC0) != 0x80)
    return record_id.substr(0, 8);
  return record_id;
}

// The record as this device holds it now, the server's copy since the
// download; "{}" when it cannot be read.
std::string current_row_text(db::Executor& db, const std::string& table,
                             const std::string& record_id) {
  // The table name comes from a stored row, so it is checked before it is used for a snapshot. The
  // "{}" still parses as an object, so each local field is listed against null.
  if (!is_sync_table(table)) return "{}";
  const auto row = change_capture::row_snapshot_json(db, table, record_id);
  return row ? row->dump() : "{}";
}

}  // namespace

ordered_json compare_payload_fields(const std::string& local_text, const std::string& server_text) {
  const json local = parse_or_text(local_text);
  const json server = parse_or_text(server_text);
  ordered_json fields = ordered_json::array();
  if (local.is_object() && server.is_object()) {
    std::set<std::string> names;
    for (auto it = local.begin(); it != local.end(); ++it) names.insert(it.key());
    for (auto it = server.begin(); it != server.end(); ++it) names.insert(it.key());
    for (const auto& name : names) {
      // An absent member reads as null, so absent on one side and null on the other counts as
      // unchanged.
      const json l = local.contains(name) ? local.at(name) : json(nullptr);
      const json s = server.contains(name) ? server.at(name) : json(nullptr);
      // One side is enough to decide: null against 5 gives "number". Number is tested before
      // boolean; text, arrays, objects and two nulls end as "string".
      const char* type = (l.is_number() || s.is_number())     ? "number"
                         : (l.is_boolean() || s.is_boolean()) ? "boolean"
                                                              : "string";
      ordered_json field;
      field["changed"] = !same_value(l, s);
      field["label"] = name;
      field["localValue"] = ordered_json::parse(l.dump());
      field["serverValue"] = ordered_json::parse(s.dump());
      field["type"] = type;
      fields.push_back(std::move(field));
    }
    return fields;
  }
  ordered_json field;
  // Reached when either side is not an object, as with a NULL data_json, passed in as "null". The
  // raw texts are compared here, so a difference in spacing alone counts as changed.
  field["changed"] = local_text != server_text;
  field["label"] = "payload";
  field["localValue"] = ordered_json::parse(local.dump());
  field["serverValue"] = ordered_json::parse(server.dump());
  field["type"] = "string";
  fields.push_back(std::move(field));
  return fields;
}

ordered_json recovery_state(db::Executor& db, const std::string& tenant_id) {
  const auto rows = db.fetch_all(
      "SELECT id, table_name, record_id, data_json, applied_at, skipped_at, "
      "COALESCE(skipped_at, applied_at, created_at) AS updated_at FROM sync_recovery_inbox WHERE "
      "tenant_id = $1 ORDER BY created_at, id LIMIT 200",
      {db::Value::text(tenant_id)});
  ordered_json items = ordered_json::array();
  bool pending = false;
  for (const auto& r : rows) {
    const std::string table = r.text("table_name");
    const std::string record = r.text("record_id");
    const auto data = r.optional_text("data_json");
    // Skipping sets both timestamps, so skipped_at has to be tested first; otherwise a skipped
    // item would show as reviewed.
    const char* status = !r.is_null("skipped_at")   ? "skipped"
                         : !r.is_null("applied_at") ? "reviewed"
                                                    : "pending";
    pending = pending || std::string_view(status) == "pending";
    ordered_json item;
    item["id"] = r.text("id");
    item["entityType"] = table;
    item["recordReference"] = record_reference(record);
    item["conflictType"] = "data_conflict";
    item["status"] = status;
    item["updatedAt"] = r.text("updated_at");
    item["fields"] =
        compare_payload_fields(data.value_or("null"), current_row_text(db, table, record));
    items.push_back(std::move(item));
  }
  ordered_json out;
  // Decided items keep isActive true; it turns false only when the tenant has no inbox rows left.
  if (items.empty()) {
    out["isActive"] = false;
    out["currentStep"] = "triggered";
    out["description"] = "No active recovery.";
  } else if (pending) {
    out["isActive"] = true;
    out["currentStep"] = "inbox_review";
    out["description"] = "Review each item and choose to accept server data or skip.";
  } else {
    out["isActive"] = true;
    out["currentStep"] = "completed";
    out["description"] = "All recovery items have been reviewed.";
  }
  out["items"] = std::move(items);
  return out;
}

ordered_json review_recovery_item(db::Pool& pool, const std::string& id,
                                  const std::string& tenant_id) {
  {
    // The vault delete and the inbox update commit together, so an item is not marked reviewed
    // while its local change is still there to be replayed.
    auto tx = pool.begin(db::TransactionMode::Immediate);
    // Only an item of this tenant gives up its vault row.
    const auto item =
        tx.fetch_optional("SELECT id FROM sync_recovery_inbox WHERE id = $1 AND tenant_id = $2",
                          {db::Value::text(id), db::Value::text(tenant_id)});
    if (item) {
      // The inbox item and its vault row share one id.
      tx.execute("DELETE FROM sync_recovery_vault WHERE id = $1 AND tenant_id = $2",
                 {db::Value::text(id), db::Value::text(tenant_id)});
      // Clearing skipped_at lets an item skipped earlier become reviewed.
      tx.execute(
          "UPDATE sync_recovery_inbox SET applied_at = $1, skipped_at = NULL WHERE id = $2 AND "
          "tenant_id = $3",
          {db::Value::text(state::sync_now_text()), db::Value::text(id),
           db::Value::text(tenant_id)});
    }
    tx.commit();
  }
  // The transaction's block has ended by now, so the state is read from committed data.
  return recovery_state(pool, tenant_id);
}

ordered_json skip_recovery_item(db::Executor& db, const std::string& id,
                                const std::string& tenant_id) {
  const std::string now = state::sync_now_text();
  // Setting applied_at as well keeps a skipped item out of the delete in dismiss_recovery.
  db.execute(
      "UPDATE sync_recovery_inbox SET applied_at = $1, skipped_at = $2 WHERE id = $3 AND "
      "tenant_id = $4",
      {db::Value::text(now), db::Value::text(now), db::Value::text(id),
       db::Value::text(tenant_id)});
  return recovery_state(db, tenant_id);
}

ordered_json dismiss_recovery(db::Executor& db, const std::string& tenant_id) {
  // Reviewed and skipped items both have applied_at and survive, so the state returned can still
  // be "completed" with items. Vault rows are not touched.
  db.execute("DELETE FROM sync_recovery_inbox WHERE applied_at IS NULL AND tenant_id = $1",
             {db::Value::text(tenant_id)});
  return recovery_state(db, tenant_id);
}

}  // namespace ferrovane::desktop::sync::pull
