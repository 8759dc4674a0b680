/*
 * Raises the per-year counters in document_sequences to the numbers found in a tenant's tables,
 * then gives parked creates new ones. Control enters at reconcile_document_sequences, which runs
 * reconcile_document_source for each source present and then renumber_parked_creates. That order
 * matters: the second pass draws last_seq + 1, and with a lagging counter it could hand out a
 * number that a pulled row already holds. Both passes take numbers apart with split_number. A
 * counter is raised by a single statement on the pool, while each renumbered row has a transaction
 * of its own.
 */
#include "desktop/sync/reconcile/sequence_reconcile.hpp"

#include <charconv>
#include <map>

#include "desktop/logging/events.hpp"
#include "desktop/sync/pull/pull.hpp"
#include "desktop/sync/push/push.hpp"
#include "domain/errors/error_kind.hpp"
#include "persistence/db/transaction.hpp"
#include "persistence/utils/doc_numbers.hpp"

namespace ferrovane::desktop::sync::reconcile {

namespace db = persistence::db;
namespace lg = desktop::logging;
using domain::errors::ErrorKind;
using domain::shared::Uuid;

namespace {

// ASCII digits, at least one, after at most one sign; the whole text.
template <class Int>
std::optional<Int> read_integer(std::string_view text) {
  // from_chars accepts a leading "-" but no "+", so the plus is stripped by hand. A second sign is
  // refused: "+7" reads as 7, while "+-7" and "++7" give none.
  if (!text.empty() && text.front() == '+') {
    text.remove_prefix(1);
    if (!text.empty() && text.front() == '-') return std::nullopt;
  }
  if (text.empty() || text.front() == '+') return std::nullopt;
  Int value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops without an error at the first character that is no digit, so the end check is
  // what refuses "0007~ab". A value too large for Int comes back as an error code and gives none
  // as well.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

db::Value tenant_value(const Uuid& tenant) {
  return db::Value::text(tenant.to_string());
}

}  // namespace

// Searching from the right lets the prefix keep its own dashes: "A-B-2024-7" gives prefix "A-B",
// year 2024 and sequence "7". The sequence is not checked here; read_number does that.
std::optional<NumberParts> split_number(std::string_view number) {
  const auto last = number.rfind('-');
  // With the last dash at position 0 there is no room for another one, and last - 1 would wrap
  // round to npos, making the next search cover the whole text.
  if (last == std::string_view::npos || last == 0) return std::nullopt;
  const auto middle = number.rfind('-', last - 1);
  if (middle == std::string_view::npos) return std::nullopt;
  const auto year = read_integer<std::int32_t>(number.substr(middle + 1, last - middle - 1));
  if (!year) return std::nullopt;
  return NumberParts{std::string(number.substr(0, middle)), *year,
                     std::string(number.substr(last + 1))};
}

// "INV-2024-0012" gives {2024, 12}; the leading zeros fall away, so sequences compare as integers
// and not as text.
std::optional<std::pair<std::int32_t, std::int64_t>> read_number(std::string_view number) {
  const auto parts = split_number(number);
  if (!parts) return std::nullopt;
  const auto sequence = read_integer<std::int64_t>(parts->sequence);
  if (!sequence) return std::nullopt;
  return std::pair{parts->year, *sequence};
}

bool table_exists(db::Executor& db, const std::vector<std::string_view>& names) {
  for (const auto name : names) {
    try {
      // Looks for type 'table', so a view of the same name does not count. The first missing name
      // ends the check.
      if (!db.fetch_optional("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = $1",
                             {db::Value::text(std::string(name))}))
        return false;
    } catch (const std::exception& e) {
      throw ErrorKind::internal(std::string("table existence check failed: ") + e.what());
    }
  }
  return true;
}

void reconcile_document_source(db::Pool& pool, const Uuid& tenant, const SequenceSource& source) {
  if (!table_exists(pool, {"document_sequences", source.table})) return;
  const std::string column(source.number_column);
  const std::string table(source.table);
  std::vector<db::Row> rows;
  try {
    // Identifiers cannot be bound as parameters, so they are quoted and joined into the text,
    // while the tenant is bound. There is no deleted_at filter: the number of a deleted document
    // must still hold the counter up.
    rows = pool.fetch_all("SELECT " + quote_ident(column) + " AS num FROM " + quote_ident(table) +
                              " WHERE tenant_id = $1 AND " + quote_ident(column) + " IS NOT NULL",
                          {tenant_value(tenant)});
  } catch (const std::exception& e) {
    throw ErrorKind::internal("sequence reconcile scan failed for " + table + "." + column + ": " +
                              e.what());
  }
  std::map<std::int32_t, std::int64_t> highest;
  for (const auto& row : rows) {
    std::string number;
    try {
      number = row.text("num");
    } catch (const std::exception& e) {
      throw ErrorKind::internal("sequence reconcile read failed for " + table + ": " + e.what());
    }
    const auto read = read_number(number);
    // A number in another form, or a parked one, says nothing about the counter and is passed over
    // without failing the scan.
    if (!read) continue;
    // A year starts at 0 and keeps the larger value. INV-2023-0040, INV-2024-0012 and
    // INV-2024-0007 leave 40 for 2023 and 12 for 2024.
    auto& kept = highest.try_emplace(read->first, 0).first->second;
    kept = std::max(kept, read->second);
  }
  for (const auto& [year, sequence] : highest) {
    try {
      // MAX with two arguments is SQLite's scalar form, so a counter never goes down: one at 15
      // stays at 15 when the scan found 12, and the numbers 13 to 15 are not drawn again.
      pool.execute(
          "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) VALUES ($1, $2, "
          "$3, $4) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE SET last_seq = "
          "MAX(document_sequences.last_seq, EXCLUDED.last_seq)",
          {tenant_value(tenant), db::Value::text(std::string(source.doc_type)),
           db::Value::i64(year), db::Value::i64(sequence)});
    } catch (const std::exception& e) {
      throw ErrorKind::internal("sequence reconcile upsert failed for doc_type=" +
                                std::string(source.doc_type) + ": " + e.what());
    }
  }
}

// The result counts the sources whose table exists, whether or not a counter moved; the number of
// renumbered rows is dropped.
std::uint64_t reconcile_document_sequences(db::Pool& pool, const Uuid& tenant) {
  if (!table_exists(pool, {"document_sequences"})) return 0;
  std::uint64_t reconciled = 0;
  for (const auto& source : kSequenceSources) {
    if (!table_exists(pool, {source.table})) continue;
    reconcile_document_source(pool, tenant, source);
    ++reconciled;
  }
  (void)renumber_parked_creates(pool, tenant);
  return reconciled;
}

// Handles one row at a time. A finished row has lost its "~" and no longer matches the scan, so a
// run after a failure takes up just the rows that are left.
std::uint64_t renumber_parked_creates(db::Pool& pool, const Uuid& tenant) {
  if (!table_exists(pool, {"sync_outbox", "document_sequences"})) return 0;
  std::uint64_t renumbered = 0;
  for (const auto& source : kSequenceSources) {
    if (!table_exists(pool, {source.table})) continue;
    const std::string table(source.table);
    const std::string column = quote_ident(source.number_column);
    std::vector<db::Row> rows;
    try {
      // A row needs both the "~" in its number and a queued 'create' of its own. Without the
      // second condition, a record this device is not waiting to create could be given a new
      // number here.
      rows = pool.fetch_all(
          "SELECT t.id AS id, t." + column + " AS num FROM " + quote_ident(table) +
              " t WHERE t.tenant_id = $1 AND t.deleted_at IS NULL AND instr(t." + column +
              ", '~') > 0 AND EXISTS (SELECT 1 FROM sync_outbox o WHERE "
              "o.tenant_id = t.tenant_id AND o.table_name = $2 AND o.record_id "
              "= t.id AND o.action = 'create')",
          {tenant_value(tenant), db::Value::text(table)});
    } catch (const std::exception& e) {
      throw ErrorKind::internal(std::string("parked create scan failed: ") + e.what());
    }
    for (const auto& row : rows) {
      std::string id;
      std::string number;
      try {
        id = row.text("id");
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("parked id: ") + e.what());
      }
      try {
        number = row.text("num");
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("parked num: ") + e.what());
      }
      // "INV-2024-0007~ab12" is cut to "INV-2024-0007", which yields the prefix and year for the
      // new number. If the rest does not split, the row keeps its parked number and is not
      // counted.
      const std::string taken = number.substr(0, number.find('~'));
      const auto parts = split_number(taken);
      if (!parts) continue;

      // The optional lets the transaction begin inside its own try block and live on after it. A
      // throw before the commit rolls back the claimed sequence, the row and the outbox entries
      // together.
      std::optional<db::Transaction> tx;
      try {
        tx.emplace(pool.begin());
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("renumber begin: ") + e.what());
      }
      std::int64_t claimed = 0;
      try {
        // Claims and reads the sequence in one statement, so no other writer can get the same
        // value in between. A counter at 12 becomes 13 and returns 13; a year without a counter
        // starts at 1.
        claimed = tx->fetch_one(
                        "INSERT INTO document_sequences (tenant_id, doc_type, year, last_seq) "
                        "VALUES ($1, $2, $3, 1) ON CONFLICT (tenant_id, doc_type, year) DO UPDATE "
                        "SET last_seq = document_sequences.last_seq + 1 RETURNING last_seq",
                        {tenant_value(tenant), db::Value::text(std::string(source.doc_type)),
                         db::Value::i64(parts->year)})
                      .cell(0)
                      .integer;
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("renumber sequence claim failed: ") + e.what());
      }
      const std::string fresh =
          persistence::utils::format_document_number(parts->prefix, parts->year, claimed);
      try {
        tx->execute("UPDATE " + quote_ident(table) + " SET " + column +
                        " = $1 WHERE tenant_id = $2 AND id = $3",
                    {db::Value::text(fresh), tenant_value(tenant), db::Value::text(id)});
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("renumber row update failed: ") + e.what());
      }
      try {
        // The entry goes again with its new number, unless the server
        // refused it for good on other grounds (a payout past the balance):
        // that refusal stays for the queue page to settle, and the rows sent
        // with it stay together.
        tx->execute("UPDATE sync_outbox SET data_json = json_set(data_json, '$." +
                        std::string(source.number_column) +
                        "', $1) WHERE tenant_id = $2 AND table_name = $3 AND record_id = $4",
                    {db::Value::text(fresh), tenant_value(tenant), db::Value::text(table),
                     db::Value::text(id)});
        // COALESCE treats a failed entry without a code like a duplicate number, so it is queued
        // again; a bare comparison with NULL would leave it out. This must run before the next
        // statement, which looks for this record's entry as 'pending' to find the step to release.
        tx->execute(
            "UPDATE sync_outbox SET status = 'pending', attempt_count = 0, next_attempt_at = "
            "NULL, last_error_code = NULL, last_error_message = NULL WHERE tenant_id = $1 AND "
            "table_name = $2 AND record_id = $3 AND NOT (status = 'failed' AND COALESCE("
            "last_error_code, $4) <> $4)",
            {tenant_value(tenant), db::Value::text(table), db::Value::text(id),
             db::Value::text(std::string(desktop::sync::push::kDuplicateNumberCode))});
        // The rest of its step, which the server answered as waiting for
        // it, goes with it: left to its back-off, the record went alone
        // (a payroll run without its items, which another device's run of
        // the month then passed, and its payment past a total of nothing).
        tx->execute(
            "UPDATE sync_outbox SET attempt_count = 0, next_attempt_at = NULL, last_error_code "
            "= NULL, last_error_message = NULL WHERE tenant_id = $1 AND status = 'pending' AND "
            "last_error_code = $4 AND step_id IS NOT NULL AND step_id IN (SELECT step_id FROM "
            "sync_outbox WHERE tenant_id = $1 AND table_name = $2 AND record_id = $3 AND "
            "status = 'pending')",
            {tenant_value(tenant), db::Value::text(table), db::Value::text(id),
             db::Value::text("SYNC_STEP_WAITING")});
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("renumber outbox update failed: ") + e.what());
      }
      try {
        tx->commit();
      } catch (const std::exception& e) {
        throw ErrorKind::internal(std::string("renumber commit: ") + e.what());
      }
      // Written after the commit, so the log names only renumberings that were stored.
      lg::write(lg::Level::warn, pull::kPullLogTarget,
                "sync: renumbered unaccepted local create whose number the server already holds",
                {{"table", table}, {"record_id", id}, {"taken", taken}, {"new_number", fresh}});
      ++renumbered;
    }
  }
  return renumbered;
}

}  // namespace ferrovane::desktop::sync::reconcile
