// The one reader of a report run's parameters object: the two dates with
// their defaults and the optional filters, each checked, with texts that
// name the parameter. Failures are CustomerProgramsError Validation.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "domain/shared/business_date.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::application::reporting::params {

using domain::shared::BusinessDate;
using domain::shared::Uuid;

struct ReportParams {
  BusinessDate date_from;
  BusinessDate date_to;
  std::optional<Uuid> location_id;
  std::optional<Uuid> from_location_id;
  std::optional<Uuid> to_location_id;
  std::optional<Uuid> customer_id;
  std::optional<Uuid> supplier_id;
  std::optional<Uuid> product_id;
  std::optional<Uuid> driver_id;
  std::optional<Uuid> category_id;
  std::optional<std::string> status;
  std::optional<std::string> tx_type;  // "in" or "out"
  std::optional<std::string> method;
  std::optional<std::int64_t> limit;           // 1..1000
  std::optional<std::int64_t> days_threshold;  // 1..3650
};

// `today` is the workspace's business day (the default end date).
ReportParams parse_params(const nlohmann::json& parameters, const BusinessDate& today);

std::optional<std::string> text_param(const nlohmann::json& parameters, std::string_view key);
std::optional<Uuid> uuid_param(const nlohmann::json& parameters, std::string_view key);
std::optional<std::string> token_param(const nlohmann::json& parameters, std::string_view key);
std::optional<std::int64_t> bounded_int_param(const nlohmann::json& parameters,
                                              std::string_view key, std::int64_t maximum);

}  // namespace ferrovane::application::reporting::params
