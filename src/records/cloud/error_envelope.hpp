// The error bodies of the cloud API: the {code, message} envelope of the
// administration and workspace requests, and the two shapes of a sync error
// code plus the sync API's 410 body.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "records/record.hpp"

namespace ferrovane::records::cloud {

// Both fields are required when read, so a body without "code" or without "message" fails instead
// of giving an empty text.
struct ErrorEnvelope {
  std::string code;
  std::string message;
};

// The bare shape of a sync error code, with "code" at the top level; WrappedError holds this same
// record one level down, under "error".
struct RawCode {
  std::string code;
};

struct WrappedError {
  RawCode error;
};

struct GoneErrorBody {
  std::string code;
  std::optional<std::int64_t> head_version;
  std::optional<std::int64_t> min_replayable_version;
  std::optional<std::string> sync_epoch;
};

struct GoneErrorEnvelope {
  GoneErrorBody error;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

template <>
inline constexpr auto describe<cloud::ErrorEnvelope> =
    record<cloud::ErrorEnvelope>("ErrorEnvelope", req<&cloud::ErrorEnvelope::code>("code"),
                                 req<&cloud::ErrorEnvelope::message>("message"));

template <>
inline constexpr auto describe<cloud::RawCode> =
    record<cloud::RawCode>("RawCode", req<&cloud::RawCode::code>("code"));

template <>
inline constexpr auto describe<cloud::WrappedError> =
    record<cloud::WrappedError>("WrappedError", req<&cloud::WrappedError::error>("error"));

// Only "code" must be present. The other three may be absent or null, and in the array form they
// may be left off the end: a code followed by 7 gives head_version 7 and leaves the last two
// without value. When written, a missing value becomes null, not a dropped key.
template <>
inline constexpr auto describe<cloud::GoneErrorBody> = record<cloud::GoneErrorBody>(
    "GoneErrorBody", req<&cloud::GoneErrorBody::code>("code"),
    opt<&cloud::GoneErrorBody::head_version>("head_version", {.array_default = true}),
    opt<&cloud::GoneErrorBody::min_replayable_version>("min_replayable_version",
                                                       {.array_default = true}),
    opt<&cloud::GoneErrorBody::sync_epoch>("sync_epoch", {.array_default = true}));

template <>
inline constexpr auto describe<cloud::GoneErrorEnvelope> = record<cloud::GoneErrorEnvelope>(
    "GoneErrorEnvelope", req<&cloud::GoneErrorEnvelope::error>("error"));

}  // namespace ferrovane::records
