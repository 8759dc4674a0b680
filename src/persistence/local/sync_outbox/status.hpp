// Status updates the sync cycle writes after a push that did not succeed.
#pragma once

#include <array>
#include <chrono>
#include <optional>
#include <string>

#include "domain/shared/uuid.hpp"
#include "persistence/db/pool.hpp"
#include "persistence/local/sync_outbox/queue.hpp"

namespace ferrovane::persistence::local::sync_outbox {

// Wait before the next attempt, indexed by the attempts already recorded
// (capped at the last entry).
inline constexpr std::array<std::chrono::seconds, 5> kRetryBackoff = {
    std::chrono::seconds(2), std::chrono::seconds(5), std::chrono::seconds(15),
    std::chrono::seconds(60), std::chrono::seconds(300)};
// A row whose attempt count reaches this becomes "failed".
inline constexpr std::int64_t kMaxAttempts = 10;

// A push of the row failed in a way that may succeed later.
// Without `retry_at`: attempt_count + 1, next_attempt_at = now + the back-off
// of the previous count, status "failed" once the count reaches the limit.
// With `retry_at`: the count stays, next_attempt_at = retry_at as given,
// status "pending". The error code and message are stored either way.
// The count is read and written in one IMMEDIATE transaction, so a change
// merged into the row meanwhile (which resets the count) is never
// overwritten with a stale count. An unknown id, or any database failure,
// throws AppError (Internal) and writes nothing.
void record_attempt_failure(const domain::shared::Uuid& id,
                            const std::optional<std::string>& retry_at, const std::string& code,
                            const std::string& message, db::Pool& pool);

// The server refused the row for good: status "failed", the error, the
// server's copy of the record (NULL when none) and the step the server
// refused it as one row of (NULL when none) stored; the attempt count and
// next attempt time stay. Throws AppError (Internal).
void mark_failed_with_server_data(db::Pool& pool, const std::string& code,
                                  const std::string& message, const domain::shared::Uuid& id,
                                  const std::optional<std::string>& server_data,
                                  const std::optional<std::string>& step = std::nullopt);

}  // namespace ferrovane::persistence::local::sync_outbox
