#pragma once
// Records a workspace holds once, whose table has a unique key on its tenant
// alone among live rows and which a PC writes (the loyalty settings; the
// workspace's own row, its settings, is the cloud's and only pulled). Until
// someone saves such a record, every PC shows the same defaults under the
// same identity, derived from the workspace, and its first save creates the
// row from them: two PCs saving it first apart each create that one record,
// the second one's create meeting the server's copy of it (see
// desktop/sync/push).
#include <optional>
#include <span>
#include <string_view>

#include "domain/shared/uuid.hpp"

namespace ferrovane::persistence::schema {

// One editable column of the record and the value its defaults hold, as the
// column's text (a truth value "0" or "1", a figure as its digits), or none
// for NULL.
struct WorkspaceRecordDefault {
  std::string_view column;
  std::optional<std::string_view> value;
};

struct WorkspaceRecord {
  std::string_view table;
  std::span<const WorkspaceRecordDefault> defaults;
};

// The records a workspace holds once.
std::span<const WorkspaceRecord> workspace_records() noexcept;

// The declaration of `table`'s record, or none when the table holds no such
// record.
const WorkspaceRecord* workspace_record(std::string_view table) noexcept;

// The identity of the record of `table` in workspace `tenant_id`: the same on
// every PC. `table` must be one of workspace_records().
domain::shared::Uuid workspace_record_id(std::string_view table,
                                         const domain::shared::Uuid& tenant_id);

}  // namespace ferrovane::persistence::schema
