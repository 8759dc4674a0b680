/*
 * Turns a failed HTTP status and its response body into the ErrorKind the sync code raises, with a
 * prefix that names the failure and the body as its tail.
 */
#include "desktop/sync/http_error.hpp"

namespace ferrovane::desktop::sync {

using domain::errors::ErrorKind;

ErrorKind error_from_http_status(int status, std::string body) {
  switch (status) {
    case 401:
      return ErrorKind::unauthorized("sync unauthorized: " + body);
    case 403:
      return ErrorKind::forbidden("sync forbidden: " + body);
    case 413:
      return ErrorKind::validation("sync payload rejected: " + body);
    case 429:
      return ErrorKind::transient("sync rate limited: " + body);
    case 500:
      return ErrorKind::transient("sync server error (500 Internal Server Error): " + body);
    case 502:
      return ErrorKind::transient("sync server error (502 Bad Gateway): " + body);
    case 503:
      return ErrorKind::transient("sync server error (503 Service Unavailable): " + body);
    case 504:
      return ErrorKind::transient("sync server error (504 Gateway Timeout): " + body);
    // Client errors without a case of their own land here too, so they count as transient: 404
    // with body "gone" gives "sync HTTP 404 — gone".
    default:
      return ErrorKind::transient("sync HTTP " + std::to_string(status) + " \u2014 " + body);
  }
}

}  // namespace ferrovane::desktop::sync
