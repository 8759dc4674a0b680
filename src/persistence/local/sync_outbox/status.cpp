/*
 * Writes the outcome of an unsuccessful push back onto its row in sync_outbox. A failure that may
 * be retried goes through a transaction that reads the attempt count and writes the next one with
 * its back-off; a final refusal is a single UPDATE that needs no prior read. Both turn a db::Error
 * into an internal AppError carrying the same text.
 */
#include "persistence/local/sync_outbox/status.hpp"

#include <algorithm>

#include "persistence/db/error.hpp"
#include "persistence/db/time_text.hpp"
#include "persistence/db/transaction.hpp"

namespace ferrovane::persistence::local::sync_outbox {
namespace {

using db::Value;

constexpr std::string_view kReadAttempts = "SELECT attempt_count FROM sync_outbox WHERE id = $1";
constexpr std::string_view kRecordFailure = R"sql(UPDATE sync_outbox
SET status = $1, attempt_count = $2, next_attempt_at = $3, last_error_code = $4, last_error_message = $5,
    updated_at = $6
WHERE id = $7)sql";
// The placeholders are out of textual order: the id is $5 and the step $6, so the bound values
// follow the numbers, not the SET list.
constexpr std::string_view kMarkFailed = R"sql(UPDATE sync_outbox
SET status = 'failed', last_error_code = $1, last_error_message = $2, server_data_json = $3, updated_at = $4,
    refused_step = $6
WHERE id = $5)sql";

}  // namespace

void record_attempt_failure(const domain::shared::Uuid& id,
                            const std::optional<std::string>& retry_at, const std::string& code,
                            const std::string& message, db::Pool& pool) {
  try {
    auto tx = pool.begin(db::TransactionMode::Immediate);
    const std::int64_t attempts =
        tx.fetch_one(kReadAttempts, {Value::text(id.to_string())}).i64("attempt_count");
    std::string next_attempt_at;
    std::int64_t count = attempts;
    OutboxStatus status = OutboxStatus::Pending;
    if (retry_at) {
      next_attempt_at = *retry_at;
    } else {
      // An attempt count of 0 waits 2 seconds, 3 waits 60, and 4 or more stays at 300; the clamp
      // also keeps a negative count from indexing outside the array.
      const auto index = static_cast<std::size_t>(std::clamp<std::int64_t>(
          attempts, 0, static_cast<std::int64_t>(kRetryBackoff.size()) - 1));
      next_attempt_at =
          db::format_rfc3339_utc(std::chrono::time_point_cast<std::chrono::nanoseconds>(
              std::chrono::system_clock::now() + kRetryBackoff[index]));
      count = attempts + 1;
      // With 9 attempts stored the count becomes 10 and the row fails; next_attempt_at is still
      // written with it.
      if (count >= kMaxAttempts) status = OutboxStatus::Failed;
    }
    tx.execute(kRecordFailure,
               {Value::text(std::string(to_text(status))), Value::i64(count),
                Value::text(next_attempt_at), Value::text(code), Value::text(message),
                Value::text(db::now_rfc3339()), Value::text(id.to_string())});
    tx.commit();
  } catch (const db::Error& e) {
    throw AppError::internal(e.what());
  }
}

void mark_failed_with_server_data(db::Pool& pool, const std::string& code,
                                  const std::string& message, const domain::shared::Uuid& id,
                                  const std::optional<std::string>& server_data,
                                  const std::optional<std::string>& step) {
  try {
    pool.execute(kMarkFailed, {Value::text(code), Value::text(message),
                               server_data ? Value::text(*server_data) : Value::null(),
                               Value::text(db::now_rfc3339()), Value::text(id.to_string()),
                               step ? Value::text(*step) : Value::null()});
  } catch (const db::Error& e) {
    throw AppError::internal(e.what());
  }
}

}  // namespace ferrovane::persistence::local::sync_outbox
