// Row mappers of the governance tables shared by several repositories.
#pragma once

#include <string>

#include "domain/governance/investor.hpp"
#include "persistence/db/error.hpp"
#include "persistence/db/row.hpp"

namespace ferrovane::persistence::governance {

// Reads id, tenant_id, code, name, type, phone, email, address, status, notes,
// version, deleted_at, created_at, updated_at in that order; the first failing
// column's db::Error is thrown. Only the exact text "company" is a company and
// only "inactive" is inactive; every other text is individual / active.
domain::governance::Investor investor_from_row(const db::Row& row);

// The investment kind of a row whose investment_kind cannot be read (NULL,
// missing, wrong type): the read error is dropped and the kind is "equity".
std::string default_investment_kind(const db::Error& read_error);

// investment_kind, or the default when the read fails.
std::string investment_kind_column(const db::Row& row);

}  // namespace ferrovane::persistence::governance
