// The customer_points_ledger table: an append-only list of signed point
// movements per customer; a customer's balance is the sum of its live rows.
// There is no update and no delete: a movement is corrected by another one.
//
// Reads run on the handle the repository was built over (a write's reads on
// its transaction); appends take the caller's transaction. Failures are
// CustomerProgramsError: Repository with the database text.
//
// Balances are added exactly: PostgreSQL adds its NUMERIC points; SQLite
// adds them as integers of ten-thousandths (exact for points below 10^11 held
// as REAL), and a customer holding a point value it cannot add that way has
// its points read and added with Decimal. Never SQL SUM over the stored
// points themselves.
#pragma once

#include <optional>
#include <unordered_map>
#include <vector>

#include "domain/customer_programs/loyalty.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/customer_programs/loyalty_records.hpp"
#include "records/engine/text_writer.hpp"

namespace ferrovane::persistence::customer_programs {

class PointsLedgerRepository {
 public:
  explicit PointsLedgerRepository(db::Executor& db) : db_(db) {}

  // The customer's live entries, newest first (entry date, then id,
  // descending), written to `w` as the JSON array of their records. Rows in
  // their usual stored form are written straight from their cells, any other
  // through the record read from it: the text is the same either way.
  void write_for_customer(const domain::shared::Uuid& tenant_id,
                          const domain::shared::Uuid& customer_id, records::TextWriter& w) const;
  std::optional<records::customer_programs::PointsLedgerEntryRecord> find_entry(
      const domain::shared::Uuid& tenant_id, const domain::shared::Uuid& id) const;
  // The sum of the customer's live points at four places ("0.0000" without rows).
  domain::shared::Decimal sum_points(const domain::shared::Uuid& tenant_id,
                                     const domain::shared::Uuid& customer_id) const;

  // The live earn entries whose expiry date is on or before `as_of`, in the
  // order the expiry index gives them.
  struct DueEarn {
    domain::shared::Uuid id;
    domain::shared::Uuid customer_id;
  };
  std::vector<DueEarn> due_earn(const domain::shared::Uuid& tenant_id,
                                const domain::shared::BusinessDate& as_of) const;
  // Every live entry of `customers`, each customer's oldest first (entry
  // date, then creation, then id), as the expiry reads them.
  std::unordered_map<domain::shared::Uuid,
                     std::vector<domain::customer_programs::points_ledger::LedgerMove>>
  moves_of(const domain::shared::Uuid& tenant_id,
           const std::vector<domain::shared::Uuid>& customers) const;

  // Inserts the entries at version 0, in multi-row statements.
  void append(
      db::Executor& tx,
      const std::vector<records::customer_programs::PointsLedgerEntryRecord>& entries) const;

 private:
  db::Executor& db_;
};

}  // namespace ferrovane::persistence::customer_programs
