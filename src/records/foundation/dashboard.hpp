// The home dashboard's reply: sixteen key figures, the product mix, the
// revenue of each day of the current week, the action alerts and the newest
// audit entries. Amounts travel as texts with four fraction digits, counts as
// integers, changes as floating-point numbers (null when not finite).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "records/record.hpp"

namespace ferrovane::records::foundation {

// Every member has an initializer, so a default-constructed object is a complete set of zero
// figures and a builder can fill in just those it has.
struct DashboardStats {
  std::int64_t total_products = 0;
  std::int64_t active_customers = 0;
  std::int64_t pending_orders = 0;
  std::int64_t ready_to_confirm_count = 0;
  // Starts as "0.0000" and not as an empty text, so an amount that is never assigned still has its
  // four fraction digits. Text also keeps the decimal digits exact, which a floating-point number
  // would not.
  std::string monthly_revenue = "0.0000";
  std::int64_t stock_in_transit = 0;
  std::int64_t pending_deliveries = 0;
  std::int64_t active_drivers = 0;
  std::int64_t returns_pending = 0;
  std::string today_revenue = "0.0000";
  std::string expenses_this_month = "0.0000";
  std::string pending_invoices = "0.0000";
  std::string investor_capital = "0.0000";
  // The three changes are doubles, so the defaulted equality follows floating-point rules: if one
  // of them is NaN, the object is unequal even to its own copy.
  double products_change_pct = 0;
  double customers_change_pct = 0;
  double revenue_change_pct = 0;
  friend bool operator==(const DashboardStats&, const DashboardStats&) = default;
};

struct InventoryBreakdownItem {
  std::string label;
  std::int64_t count = 0;
  // A whole number, so shares lose their fractions: three equal parts rounded alike give 33 each
  // and add up to 99, not 100.
  std::int64_t percentage = 0;
  friend bool operator==(const InventoryBreakdownItem&, const InventoryBreakdownItem&) = default;
};

// Neither member has a starting value beyond the empty text. Unlike the amounts in
// `DashboardStats`, `amount` has to be set explicitly, for a day without revenue too.
struct DailyRevenuePoint {
  std::string day;
  std::string amount;
  friend bool operator==(const DailyRevenuePoint&, const DailyRevenuePoint&) = default;
};

struct DashboardAlert {
  // Declaring the constructor below suppresses the implicit default one, so it is asked for here.
  // An alert made this way has empty texts and neither action nor route.
  DashboardAlert() = default;
  // The alerts of the dashboard always carry an action and a route.
  DashboardAlert(std::string id_, std::string type_, std::string title_, std::string description_,
                 std::string action_, std::string route_)
      : id(std::move(id_)),
        type(std::move(type_)),
        title(std::move(title_)),
        description(std::move(description_)),
        action(std::move(action_)),
        route(std::move(route_)) {}
  // The members are initialized in this order whatever the order of the initializer list, so the
  // two are best kept the same.
  std::string id;
  std::string type;
  std::string title;
  std::string description;
  // Optional in the type although the six-argument constructor fills it from a plain text. Even an
  // empty text passed there gives a present value, not an absent one.
  std::optional<std::string> action;
  std::optional<std::string> route;
  friend bool operator==(const DashboardAlert&, const DashboardAlert&) = default;
};

// Every member is text, including `id` and `time`, so nothing here checks that they form a UUID or
// a timestamp; the builder decides their format.
struct DashboardActivityItem {
  std::string id;
  std::string module;
  std::string action;
  std::string description;
  std::string time;
  std::string status;
  std::string route;
  friend bool operator==(const DashboardActivityItem&, const DashboardActivityItem&) = default;
};

// A default-constructed payload holds zero figures and four empty lists. Equality descends into
// all of them, so list order matters and a NaN among the figures makes two payloads unequal.
struct DashboardPayload {
  DashboardStats kpis;
  std::vector<InventoryBreakdownItem> inventory_breakdown;
  std::vector<DailyRevenuePoint> weekly_revenue;
  std::vector<DashboardAlert> alerts;
  std::vector<DashboardActivityItem> recent_activity;
  friend bool operator==(const DashboardPayload&, const DashboardPayload&) = default;
};

}  // namespace ferrovane::records::foundation

namespace ferrovane::records {

// All sixteen keys are required, in the order of the struct. A new figure needs a member there and
// an entry here.
template <>
inline constexpr auto describe<foundation::DashboardStats> = record<foundation::DashboardStats>(
    "DashboardStats", req<&foundation::DashboardStats::total_products>("totalProducts"),
    req<&foundation::DashboardStats::active_customers>("activeCustomers"),
    req<&foundation::DashboardStats::pending_orders>("pendingOrders"),
    req<&foundation::DashboardStats::ready_to_confirm_count>("readyToConfirmCount"),
    req<&foundation::DashboardStats::monthly_revenue>("monthlyRevenue"),
    req<&foundation::DashboardStats::stock_in_transit>("stockInTransit"),
    req<&foundation::DashboardStats::pending_deliveries>("pendingDeliveries"),
    req<&foundation::DashboardStats::active_drivers>("activeDrivers"),
    req<&foundation::DashboardStats::returns_pending>("returnsPending"),
    req<&foundation::DashboardStats::today_revenue>("todayRevenue"),
    req<&foundation::DashboardStats::expenses_this_month>("expensesThisMonth"),
    req<&foundation::DashboardStats::pending_invoices>("pendingInvoices"),
    req<&foundation::DashboardStats::investor_capital>("investorCapital"),
    req<&foundation::DashboardStats::products_change_pct>("productsChangePct"),
    req<&foundation::DashboardStats::customers_change_pct>("customersChangePct"),
    req<&foundation::DashboardStats::revenue_change_pct>("revenueChangePct"));

// `count` and `percentage` are both 64-bit integers, so swapping their two entries would still
// compile and would exchange the values under the keys.
template <>
inline constexpr auto describe<foundation::InventoryBreakdownItem> =
    record<foundation::InventoryBreakdownItem>(
        "InventoryBreakdownItem", req<&foundation::InventoryBreakdownItem::label>("label"),
        req<&foundation::InventoryBreakdownItem::count>("count"),
        req<&foundation::InventoryBreakdownItem::percentage>("percentage"));

// The key "day" carries the text as the builder wrote it; no date type stands behind it.
template <>
inline constexpr auto describe<foundation::DailyRevenuePoint> =
    record<foundation::DailyRevenuePoint>("DailyRevenuePoint",
                                          req<&foundation::DailyRevenuePoint::day>("day"),
                                          req<&foundation::DailyRevenuePoint::amount>("amount"));

// `action` and `route` are `opt` to match their `std::optional` members, so an alert without them
// can be described too.
template <>
inline constexpr auto describe<foundation::DashboardAlert> =
    record<foundation::DashboardAlert>("DashboardAlert", req<&foundation::DashboardAlert::id>("id"),
                                       req<&foundation::DashboardAlert::type>("type"),
                                       req<&foundation::DashboardAlert::title>("title"),
                                       req<&foundation::DashboardAlert::description>("description"),
                                       opt<&foundation::DashboardAlert::action>("action"),
                                       opt<&foundation::DashboardAlert::route>("route"));

// Here "action" and "route" are required, unlike the keys of the same name in `DashboardAlert`, so
// the two shapes are not interchangeable.
template <>
inline constexpr auto describe<foundation::DashboardActivityItem> =
    record<foundation::DashboardActivityItem>(
        "DashboardActivityItem", req<&foundation::DashboardActivityItem::id>("id"),
        req<&foundation::DashboardActivityItem::module>("module"),
        req<&foundation::DashboardActivityItem::action>("action"),
        req<&foundation::DashboardActivityItem::description>("description"),
        req<&foundation::DashboardActivityItem::time>("time"),
        req<&foundation::DashboardActivityItem::status>("status"),
        req<&foundation::DashboardActivityItem::route>("route"));

// Comes after the descriptions of its parts, so those specializations are already declared when
// this one is used. The lists are required keys: a dashboard with no alerts has an empty list, not
// an absent one.
template <>
inline constexpr auto describe<foundation::DashboardPayload> = record<foundation::DashboardPayload>(
    "DashboardPayload", req<&foundation::DashboardPayload::kpis>("kpis"),
    req<&foundation::DashboardPayload::inventory_breakdown>("inventoryBreakdown"),
    req<&foundation::DashboardPayload::weekly_revenue>("weeklyRevenue"),
    req<&foundation::DashboardPayload::alerts>("alerts"),
    req<&foundation::DashboardPayload::recent_activity>("recentActivity"));

}  // namespace ferrovane::records
