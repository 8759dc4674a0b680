// Human-readable document numbers: PREFIX-YYYY-NNNNN.
//
// The prefix comes from the tenant's settings (doc_number_config, keyed by the
// document type) or its default; the year is that of the tenant's business
// day now (db::tenant_business_day: the calendar in the workspace's own zone,
// UTC for a tenant without a record or a zone); the sequence is a counter per (tenant, document
// type, year) in the table document_sequences, padded to five digits and never cut
// (SO-2025-100000).
//
// The counter is drawn inside the caller's transaction with one upsert, so the
// database serialises concurrent drawers on the counter row, the number and
// the row that receives it commit together, and a rolled-back use case gives
// its number back. The same statement reads the tenant's settings for the
// prefix, so the two never meet a writer half-way. A type outside the list
// draws nothing. Failures are db::Error (the engine's, or Custom with
// "parse tenant settings: ...", "unknown doc_type: ...", "sequence upsert
// returned no row"); repositories convert them into their area's error.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::utils {

// "PRD", 2025, 42 -> "PRD-2025-00042".
std::string format_document_number(std::string_view prefix, int year, std::int64_t sequence);

// Draws the next number of `doc_type` (one of the 25 keys of doc_number_config,
// matched exactly) for the tenant, in `tx`.
std::string next_document_number(db::Executor& tx, const domain::shared::Uuid& tenant_id,
                                 std::string_view doc_type, const domain::shared::Clock& clock);

}  // namespace ferrovane::persistence::utils
