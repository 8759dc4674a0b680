// What a use case's write records in the change outbox, handed to the
// command's capture inside the business transaction, after the audit row and
// before the commit: the changed synchronised rows by table and id, and the
// resource whose new audit rows go along. A capture that fails throws, and
// the whole change rolls back.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include "domain/shared/uuid.hpp"
#include "persistence/db/executor.hpp"

namespace ferrovane::application {

struct CapturedRow {
  std::string_view table;
  domain::shared::Uuid id;
  // Absent: the row's stored version, read inside the transaction (for a
  // delete that leaves the version as it was).
  std::optional<std::int64_t> base_version;
  enum class Action : unsigned char { Create, Update, Delete } action = Action::Update;
};

using Capture =
    std::function<void(persistence::db::Executor& tx, const std::vector<CapturedRow>& rows,
                       const domain::shared::Uuid& audited_resource)>;

}  // namespace ferrovane::application
