// The report codes of the catalogue whose executors are not built yet: each
// answers its clear "not available" failure (executor.hpp). This list is the
// one place that says so; the issue that builds a code's executor moves the
// code from here into the dispatch of executor.cpp.
#pragma once

#include <array>
#include <string_view>

namespace ferrovane::application::reporting {

// clang-format off
inline constexpr auto kReportsNotBuilt = std::to_array<std::string_view>({
    // sales and purchases
    "sales_register",
    "sales_trend",
    "top_customers",
    "daily_sales_summary",
    "sales_by_product",
    "product_performance",
    "sales_performance",
    "customer_net_profit",
    "supplier_net_profit",
    "concessions_given",
    "product_insight",
    "pending_customer_deliveries",
    "pending_supplier_receipts",
    "purchase_summary",
    "purchase_register",
    "top_suppliers",
    "purchase_by_category",
});
// clang-format on

}  // namespace ferrovane::application::reporting
