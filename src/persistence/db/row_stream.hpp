#pragma once
// A read whose rows are handed over one at a time as the engine steps them,
// for results too long to hold twice (a whole catalogue written into one
// reply). Only SQLite connections step this way; any other executor reads
// every row first and then hands them over in the same order.
#include <functional>
#include <string_view>

#include "persistence/db/executor.hpp"

namespace ferrovane::persistence::db {

// Runs one statement on `executor` (a pool, a pooled or plain connection, or
// a transaction) and calls `sink` for each row, in order. Throws db::Error.
void for_each_row(Executor& executor, std::string_view sql, const Values& params,
                  const std::function<void(const Row&)>& sink);

}  // namespace ferrovane::persistence::db
