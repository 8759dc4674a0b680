// The application error for a failed HTTP response of the cloud sync API.
#pragma once

#include <string>

#include "domain/errors/error_kind.hpp"

namespace ferrovane::desktop::sync {

// 401 Unauthorized, 403 Forbidden, 413 Validation, 429 and every other status
// Transient; the body is inserted as received.
domain::errors::ErrorKind error_from_http_status(int status, std::string body);

}  // namespace ferrovane::desktop::sync
