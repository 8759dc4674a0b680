// The loyalty_program_settings table: at most one live row per tenant (the
// partial unique index idx_loyalty_settings_singleton). A tenant without a
// row runs on the default settings, which are not written until the first
// update inserts them.
//
// Reads run on the handle the repository was built over; writes take the
// caller's transaction. Failures are CustomerProgramsError: Conflict "loyalty
// settings version mismatch" for a save that changed no row, Repository with
// the database text otherwise.
#pragma once

#include <optional>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"
#include "records/customer_programs/loyalty_records.hpp"

namespace ferrovane::persistence::customer_programs {

class LoyaltySettingRepository {
 public:
  explicit LoyaltySettingRepository(db::Executor& db) : db_(db) {}

  // The tenant's live settings, or none.
  std::optional<records::customer_programs::LoyaltyProgramSettingRecord> find_active(
      const domain::shared::Uuid& tenant_id) const;
  // True when a row (live or deleted) holds `id`.
  bool id_taken(const domain::shared::Uuid& id) const;
  // Inserts the setting as given (its version included).
  void insert(db::Executor& tx,
              const records::customer_programs::LoyaltyProgramSettingRecord& setting) const;
  // Writes the editable values and updated_at over the live row at
  // `setting.version`; the row becomes version + 1.
  void save(db::Executor& tx,
            const records::customer_programs::LoyaltyProgramSettingRecord& setting) const;

 private:
  db::Executor& db_;
};

}  // namespace ferrovane::persistence::customer_programs
