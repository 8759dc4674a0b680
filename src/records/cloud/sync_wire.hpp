// The bodies of the sync API: a pulled page of changes, the results of a
// push, and the push request itself. Keys are snake_case. Row images are
// free JSON values (objects held with their keys in byte order).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/record.hpp"

namespace ferrovane::records {

// An unsigned size: read and held like u64, named "usize" in failure texts.
struct usize {};
template <>
struct Form<usize> {
  using value_type = std::uint64_t;
  static constexpr std::string_view expected = "usize";
  static bool read(const Node& n, std::uint64_t& v, ReadCtx& c) {
    std::int64_t s = 0;
    bool negative = false;
    return read_integer(n, 0, UINT64_MAX, expected, s, v, negative, c);
  }
  static void write(TextWriter& w, std::uint64_t v) { w.integer(v); }
  static void to_value(nlohmann::json& out, std::uint64_t v) { out = v; }
  static bool debug(DebugWriter& d, std::uint64_t v) { return d.write(std::to_string(v)); }
};

}  // namespace ferrovane::records

namespace ferrovane::records::cloud {

struct PullChangeRow {
  std::string table;
  std::string id;
  std::int64_t version = 0;
  std::string action;
  std::optional<nlohmann::json> data;
};

struct PullResponseData {
  std::vector<PullChangeRow> changes;
  std::int64_t max_version = 0;
  bool has_more = false;
  std::optional<std::string> sync_epoch;
};

struct PullResponseEnvelope {
  PullResponseData data;
};

struct PushResultRow {
  std::uint64_t index = 0;
  std::string change_id;
  std::string status;
  std::optional<std::int64_t> server_version;
  std::optional<nlohmann::json> server_row;
  std::optional<nlohmann::json> error;
};

struct PushResponseData {
  std::vector<PushResultRow> results;
  std::int64_t max_version = 0;
};

struct PushResponseEnvelope {
  PushResponseData data;
};

// One change sent by a push; "data", "tenant_id" and "step" are left out
// when absent. "step" names the local write the change belongs to: a push
// carries every change of a step it carries, and the server takes a push of
// more changes than its limit when they are all of one step (a single write
// larger than the limit goes whole, never split).
struct PushChangeRow {
  std::string change_id;
  std::string table;
  std::string id;
  std::int64_t base_version = 0;
  std::string action;
  std::optional<nlohmann::json> data;
  std::optional<std::string> tenant_id;
  std::optional<std::string> step;
};

struct PushRequestBody {
  std::vector<PushChangeRow> changes;
};

}  // namespace ferrovane::records::cloud

namespace ferrovane::records {

template <>
inline constexpr auto describe<cloud::PullChangeRow> = record<cloud::PullChangeRow>(
    "PullChangeRow", req<&cloud::PullChangeRow::table>("table"),
    req<&cloud::PullChangeRow::id>("id"), req<&cloud::PullChangeRow::version>("version"),
    req<&cloud::PullChangeRow::action>("action"), opt<&cloud::PullChangeRow::data>("data"));

template <>
inline constexpr auto describe<cloud::PullResponseData> = record<cloud::PullResponseData>(
    "PullResponseData", req<&cloud::PullResponseData::changes>("changes"),
    req<&cloud::PullResponseData::max_version>("max_version"),
    req<&cloud::PullResponseData::has_more>("has_more"),
    opt<&cloud::PullResponseData::sync_epoch>("sync_epoch", {.array_default = true}));

template <>
inline constexpr auto describe<cloud::PullResponseEnvelope> = record<cloud::PullResponseEnvelope>(
    "PullResponseEnvelope", req<&cloud::PullResponseEnvelope::data>("data"));

template <>
inline constexpr auto describe<cloud::PushResultRow> = record<cloud::PushResultRow>(
    "PushResultRow", req<&cloud::PushResultRow::index, usize>("index"),
    req<&cloud::PushResultRow::change_id>("change_id"),
    req<&cloud::PushResultRow::status>("status"),
    opt<&cloud::PushResultRow::server_version>("server_version", {.array_default = true}),
    opt<&cloud::PushResultRow::server_row>("server_row", {.array_default = true}),
    opt<&cloud::PushResultRow::error>("error", {.array_default = true}));

template <>
inline constexpr auto describe<cloud::PushResponseData> = record<cloud::PushResponseData>(
    "PushResponseData", req<&cloud::PushResponseData::results>("results"),
    req<&cloud::PushResponseData::max_version>("max_version"));

template <>
inline constexpr auto describe<cloud::PushResponseEnvelope> = record<cloud::PushResponseEnvelope>(
    "PushResponseEnvelope", req<&cloud::PushResponseEnvelope::data>("data"));

template <>
inline constexpr auto describe<cloud::PushChangeRow> = record<cloud::PushChangeRow>(
    "PushChangeRow", req<&cloud::PushChangeRow::change_id>("change_id"),
    req<&cloud::PushChangeRow::table>("table"), req<&cloud::PushChangeRow::id>("id"),
    req<&cloud::PushChangeRow::base_version>("base_version"),
    req<&cloud::PushChangeRow::action>("action"),
    opt<&cloud::PushChangeRow::data>("data", {.absence = Absence::omitted}),
    opt<&cloud::PushChangeRow::tenant_id>("tenant_id", {.absence = Absence::omitted}),
    opt<&cloud::PushChangeRow::step>("step", {.absence = Absence::omitted}));

template <>
inline constexpr auto describe<cloud::PushRequestBody> = record<cloud::PushRequestBody>(
    "PushRequestBody", req<&cloud::PushRequestBody::changes>("changes"));

}  // namespace ferrovane::records
