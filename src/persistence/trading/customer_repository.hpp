// The customers table.
//
// Reads run on the shared handle and give each customer its balance computed
// from its documents and money movements (party_balances.hpp), narrowed to a
// location when one is given; the stored current_balance column is written
// but never read. Writes take the caller's transaction.
//
// Failures are TradingError: a unique violation on insert or update is
// DuplicateCustomerCode "A customer with this code already exists"; any other
// database failure or unreadable row is Repository with the database text.
#pragma once

#include <optional>
#include <vector>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/engine/text_writer.hpp"
#include "records/trading/party_records.hpp"

namespace ferrovane::persistence::trading {

using domain::shared::Uuid;
using records::trading::CustomerFilter;
using records::trading::CustomerRecord;

// One customers row (columns by name) with the given balance. The code goes
// through the code rule ("UNKNOWN" when it fails), the type and status
// through their lenient readers, the address is absent when line 1, city and
// postal code are NULL and the country is "PK".
CustomerRecord customer_from_row(const db::Row& row, const domain::shared::Decimal& balance);

class CustomerRepository {
 public:
  CustomerRepository(db::Executor& shared_db, const domain::shared::Clock& clock)
      : db_(shared_db), clock_(clock) {}

  // The live customer with its balance over `location` (all when absent);
  // CustomerNotFound when there is none.
  CustomerRecord find_by_id(const Uuid& tenant_id, const Uuid& id,
                            const std::optional<Uuid>& location) const;

  // The tenant's live customers, most recently updated first (then by id),
  // narrowed by the filter's status, type and search (name, code, phone,
  // mobile, e-mail; case-insensitive substring), and cut to the filter's page
  // of page_size rows (page 0 reads as 1; page_size 0: every row). Balances
  // over `location`, read for the page's customers only.
  std::vector<CustomerRecord> list(const Uuid& tenant_id, const CustomerFilter& filter,
                                   const std::optional<Uuid>& location) const;
  // The same list written into `w` as the text of its records' array, each
  // customer straight from its row's cells (a row in another stored form
  // through its record), the customers and balances read in one state of
  // the file.
  void write_listed(const Uuid& tenant_id, const CustomerFilter& filter,
                    const std::optional<Uuid>& location, records::TextWriter& w) const;

  // Draws the code from the tenant's "customer" numbering, inserts the row
  // (the record's own code is not written) and returns the code drawn.
  std::string create(db::Executor& tx, const CustomerRecord& customer) const;

  // Writes the record whose version is already one above the stored one;
  // Conflict "Customer <id> was modified by another user; please reload and
  // retry" when no live row has the previous version.
  void update(db::Executor& tx, const CustomerRecord& customer) const;

  // Whether any sales order, quotation, delivery, sales return, points entry
  // or financial transaction names the customer (deleted ones included).
  bool has_documents(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

  // deleted_at and updated_at now; the version stays. No row is no failure.
  void soft_delete(db::Executor& tx, const Uuid& tenant_id, const Uuid& id) const;

 private:
  db::Executor& db_;
  const domain::shared::Clock& clock_;
};

}  // namespace ferrovane::persistence::trading
