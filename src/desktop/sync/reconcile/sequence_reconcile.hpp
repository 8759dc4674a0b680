// Document numbers after a pull. Pulled documents carry numbers this device
// never drew, so every counter of document_sequences is raised to the highest
// sequence found in the tenant's numbered tables (soft-deleted rows count);
// then every local create that the pull parked (its number was taken on the
// server by another record: "<number>~<id tail>") and that still waits in the
// outbox draws a fresh number of its year, written into the row and into the
// queued payload, and goes back to the push queue.
//
// Table and column names come only from kSequenceSources. Failures are thrown
// as domain::errors::ErrorKind (Internal) with the texts the callers log;
// counters raised and rows renumbered before a failure stay.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/sync/tables.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"

namespace ferrovane::desktop::sync::reconcile {

// A number's three parts, split from the right at "-": the prefix (which may
// itself hold "-"), the year and the sequence text.
struct NumberParts {
  std::string prefix;
  std::int32_t year = 0;
  std::string sequence;
};
// None when the text has fewer than three parts or the year is not a 32-bit
// decimal integer (one leading "+" or "-" allowed, nothing else).
std::optional<NumberParts> split_number(std::string_view number);
// The sequence of a number whose three parts read, the sequence as a signed
// 64-bit decimal integer; none otherwise (a parked number never reads).
std::optional<std::pair<std::int32_t, std::int64_t>> read_number(std::string_view number);

// True when every named table exists (true for none).
bool table_exists(persistence::db::Executor& db, const std::vector<std::string_view>& names);

// Raises the counters of one source to the highest sequence per year.
void reconcile_document_source(persistence::db::Pool& pool, const domain::shared::Uuid& tenant,
                               const SequenceSource& source);
// Every source whose table exists, then the renumbering; the count of sources.
std::uint64_t reconcile_document_sequences(persistence::db::Pool& pool,
                                           const domain::shared::Uuid& tenant);
// Fresh numbers for parked local creates; the count of rows renumbered.
std::uint64_t renumber_parked_creates(persistence::db::Pool& pool,
                                      const domain::shared::Uuid& tenant);

}  // namespace ferrovane::desktop::sync::reconcile
