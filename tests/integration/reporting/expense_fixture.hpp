#pragma once
// The expense and cash reports' business, May 2024, as literal statements
// that run alike on SQLite and PostgreSQL.
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace ferrovane::testing {

inline constexpr std::string_view kReportTenant = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819203";
inline constexpr std::string_view kReportUser = "0190f5a2-6c1e-7a3b-9c4d-5e6f70819204";

// Expenses in May 2024 (0.1 and 0.2 on one day: floating-point sums would
// not give 0.3), a cancelled one, one in June; the same literal statements
// on both back ends.
inline std::vector<std::string> report_fixture_rows(bool with_tenant) {
  const std::string t(kReportTenant);
  const std::string u(kReportUser);
  std::vector<std::string> out;
  if (with_tenant) {
    out.push_back(
        "INSERT INTO tenants (id, tenant_id, name, slug, currency_code, timezone, locale, "
        "settings, "
        "status, status_changed_at) VALUES ('" +
        t + "', '" + t +
        "', 'Acme', 'acme', 'PKR', 'Asia/Karachi', 'en', '{}', 'active', '2025-01-01T00:00:00Z')");
    out.push_back(
        "INSERT INTO users (id, tenant_id, email, password_hash, full_name, status) VALUES ('" + u +
        "', '" + t + "', 'o@x.pk', 'x', 'Olive Owner', 'active')");
  }
  const std::string cat = "0190f5a2-6c1e-7a3b-9c4d-5e6f708195c1";
  out.push_back("INSERT INTO expense_categories (id, tenant_id, code, name) VALUES ('" + cat +
                "', '" + t + "', 'GEN', 'General')");
  const std::vector<std::tuple<std::string, std::string, std::string>> expenses{
      {"2024-05-03", "0.1000", "approved"},    {"2024-05-03", "0.2000", "paid"},
      {"2024-05-20", "1234.5678", "approved"}, {"2024-05-20", "99.0000", "cancelled"},
      {"2024-06-02", "5.0000", "approved"},
  };
  int n = 0;
  for (const auto& [day, amount, status] : expenses) {
    const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708196" + std::to_string(10 + n++);
    out.push_back(
        "INSERT INTO expenses (id, tenant_id, expense_date, category_id, subtotal_amount, "
        "tax_amount, total_amount, status, created_by) VALUES ('" +
        id + "', '" + t + "', '" + day + "', '" + cat + "', '" + amount + "', '0', '" + amount +
        "', '" + status + "', '" + u + "')");
  }
  // Transactions: posted cash in by two methods on one day and out on
  // another; a draft, a credit sale and an opening balance that add nothing.
  const std::vector<
      std::tuple<std::string, std::string, std::string, std::string, std::string, std::string>>
      transactions{
          {"2024-05-03T09:00:00Z", "in", "cash", "500.0000", "posted", ""},
          {"2024-05-03T17:30:00Z", "in", "bank", "250.5000", "posted", ""},
          {"2024-05-31T23:59:00Z", "out", "cash", "100.2500", "posted", ""},
          {"2024-05-20T10:00:00Z", "in", "cash", "999.0000", "draft", ""},
          {"2024-05-20T10:00:00Z", "in", "credit", "77.0000", "posted", ""},
          {"2024-05-20T10:00:00Z", "in", "cash", "33.0000", "posted", "opening_balance"},
          {"2024-06-01T00:00:00Z", "in", "cash", "11.0000", "posted", ""},
      };
  int m = 0;
  for (const auto& [at, type, method, amount, status, ref] : transactions) {
    const std::string id = "0190f5a2-6c1e-7a3b-9c4d-5e6f708197" + std::to_string(10 + m++);
    out.push_back(
        "INSERT INTO transactions (id, tenant_id, tx_type, tx_date, amount, method, "
        "reference_type, "
        "status, created_by) VALUES ('" +
        id + "', '" + t + "', '" + type + "', '" + at + "', '" + amount + "', '" + method + "', " +
        (ref.empty() ? "NULL" : "'" + ref + "'") + ", '" + status + "', '" + u + "')");
  }
  return out;
}

}  // namespace ferrovane::testing
