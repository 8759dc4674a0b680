// Reading and writing a large representative record (a sales order with 50
// lines) through the record engine, next to nlohmann's own parse and dump of
// the same text in the same run. The closing table gives engine / baseline.
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench_support.hpp"
#include "records/record.hpp"
#include "records/shared/vocabularies.hpp"

namespace bench {

namespace ds = ferrovane::domain::shared;
namespace rec = ferrovane::records;

// The member order matters: sample_order fills this struct with a positional braced list of six
// decimals. Swapping two members would still compile, because they share one type, and would
// silently put the values under the wrong keys.
struct Amounts {
  ds::Decimal subtotal, tax_amount, discount_amount, shipping_amount, total_amount, paid_amount;
};
struct UserSummary {
  ds::EntityId id;
  std::string name;
};
// A std::optional member is mapped with opt and a plain member with req in describe<Line> below,
// so a change of optionality has to be made in both places.
struct Line {
  ds::EntityId id;
  std::optional<ds::EntityId> product_id;
  std::optional<std::string> custom_name;
  std::string product_name;
  std::string product_sku;
  ds::Decimal quantity;
  std::optional<std::string> bill_reference;
  ds::Decimal shipped_quantity;
  ds::Decimal unit_price;
  ds::Decimal tax_rate;
  ds::Decimal discount_rate;
  ds::Decimal line_total;
  std::optional<ds::EntityId> unit_id;
  std::string sales_uom;
};
// sample_order builds this by position as id, kind, label, amount, taxable, so a new member
// belongs at the end or that initializer has to change too.
struct Charge {
  ds::EntityId id;
  ds::ChargeKind charge_kind = ds::ChargeKind::Shipping;
  std::string label;
  ds::Decimal amount;
  bool taxable = false;
};
struct SalesOrder {
  ds::EntityId id;
  ds::TenantId tenant_id;
  std::optional<std::string> so_number;
  ds::EntityId customer_id;
  std::optional<std::string> customer_name;
  ds::EntityId location_id;
  ds::SalesOrderStatus status = ds::SalesOrderStatus::Draft;
  ds::BusinessDate order_date;
  std::optional<ds::BusinessDate> delivery_date;
  Amounts amounts;
  std::optional<ds::Decimal> bad_debt_amount;
  std::optional<std::string> notes;
  UserSummary created_by;
  std::vector<Line> items;
  std::vector<Charge> charges;
  std::int64_t version = 0;
  ds::Timestamp created_at;
  ds::Timestamp updated_at;
};

}  // namespace bench

namespace ferrovane::records {
using namespace ::bench;
// An explicit specialization has to be declared before the first use of describe for its type, so
// these stand ahead of the benchmarks that read and write the records. The keys of this record are
// snake_case, while those of the line, charge and order records are camelCase.
template <>
inline constexpr auto describe<Amounts> = record<Amounts>(
    "OrderAmounts", req<&Amounts::subtotal>("subtotal"), req<&Amounts::tax_amount>("tax_amount"),
    req<&Amounts::discount_amount>("discount_amount"),
    req<&Amounts::shipping_amount>("shipping_amount"), req<&Amounts::total_amount>("total_amount"),
    req<&Amounts::paid_amount>("paid_amount"));
template <>
inline constexpr auto describe<UserSummary> = record<UserSummary>("TradingUserSummary",
                                                                  req<&UserSummary::id>("id"),
                                                                  req<&UserSummary::name>("name"));
// The sample leaves custom_name and bill_reference empty. One is declared with Absence::omitted
// and the other without it, so the benchmark covers both ways of declaring an absent value.
template <>
inline constexpr auto describe<Line> =
    record<Line>("SalesOrderItemRecord", req<&Line::id>("id"), opt<&Line::product_id>("productId"),
                 opt<&Line::custom_name>("customName", {.absence = Absence::omitted}),
                 req<&Line::product_name>("productName"), req<&Line::product_sku>("productSku"),
                 req<&Line::quantity>("quantity"), opt<&Line::bill_reference>("billReference"),
                 req<&Line::shipped_quantity>("shippedQuantity"),
                 req<&Line::unit_price>("unitPrice"), req<&Line::tax_rate>("taxRate"),
                 req<&Line::discount_rate>("discountRate"), req<&Line::line_total>("lineTotal"),
                 opt<&Line::unit_id>("unitId"), req<&Line::sales_uom>("salesUom"));
template <>
inline constexpr auto describe<Charge> = record<Charge>(
    "SalesOrderChargeRecord", req<&Charge::id>("id"), req<&Charge::charge_kind>("chargeKind"),
    req<&Charge::label>("label"), req<&Charge::amount>("amount"), req<&Charge::taxable>("taxable"));
template <>
inline constexpr auto describe<SalesOrder> = record<SalesOrder>(
    "SalesOrderRecord", req<&SalesOrder::id>("id"), req<&SalesOrder::tenant_id>("tenantId"),
    opt<&SalesOrder::so_number>("soNumber", {.absence = Absence::omitted}),
    req<&SalesOrder::customer_id>("customerId"),
    opt<&SalesOrder::customer_name>("customerName", {.absence = Absence::omitted}),
    req<&SalesOrder::location_id>("locationId"), req<&SalesOrder::status>("status"),
    req<&SalesOrder::order_date>("orderDate"), opt<&SalesOrder::delivery_date>("deliveryDate"),
    req<&SalesOrder::amounts>("amounts"), opt<&SalesOrder::bad_debt_amount>("badDebtAmount"),
    opt<&SalesOrder::notes>("notes"), req<&SalesOrder::created_by>("createdBy"),
    req<&SalesOrder::items>("items"), req<&SalesOrder::charges>("charges"),
    req<&SalesOrder::version>("version"), req<&SalesOrder::created_at>("createdAt"),
    req<&SalesOrder::updated_at>("updatedAt"));
}  // namespace ferrovane::records

namespace bench {
namespace {

// For literals in this file only: the parse result is unwrapped with no error branch, so the text
// must be a valid decimal.
ds::Decimal dec(const char* text) {
  return ds::Decimal::parse_text(text).value();
}
// Pads n to the twelve digits of the last UUID group, so id(101) ends in 000000000101. The text is
// 36 characters plus the terminator and fits the buffer. n must not be negative, since a minus
// sign would land among the digits.
ds::EntityId id(int n) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "0190a0a0-0000-7000-8000-%012d", n);
  return ds::EntityId(ds::Uuid::parse(buf).value());
}

// Builds the same order on each call, so runs compare equal input. Ids come from separate ranges
// to stay distinct: 1 to 5 for the header, 100 to 149 for lines, 200 to 249 for products, 300 for
// the unit shared by the lines and 400 for the charge.
SalesOrder sample_order() {
  SalesOrder o;
  o.id = id(1);
  o.tenant_id = ds::TenantId(id(2).uuid());
  o.so_number = "SO-000123";
  o.customer_id = id(3);
  // The quotes here and the line break in the notes must be escaped in JSON, so string escaping is
  // part of the measured work.
  o.customer_name = "Al-Noor Traders \"Main\"";
  o.location_id = id(4);
  o.status = ds::SalesOrderStatus::Confirmed;
  o.order_date = ds::BusinessDate::from_ymd(2025, 3, 31).value();
  // The total follows from the other amounts: 125000 + 21250 tax - 1250 discount + 500 shipping =
  // 145500.
  o.amounts = {dec("125000.0000"), dec("21250.0000"),  dec("1250.0000"),
               dec("500.0000"),    dec("145500.0000"), dec("0.0000")};
  o.notes = "Deliver before noon\nCall on arrival";
  o.created_by = {id(5), "Sana"};
  // The heading printed by summary states 50 lines as fixed text, so change both together.
  for (int i = 0; i < 50; ++i) {
    Line l;
    l.id = id(100 + i);
    l.product_id = id(200 + i);
    l.product_name = "Cement bag 50kg grade " + std::to_string(i);
    l.product_sku = "SKU-" + std::to_string(1000 + i);
    l.quantity = dec("12.5000");
    l.shipped_quantity = dec("0.0000");
    l.unit_price = dec("1450.7500");
    l.tax_rate = dec("17.0000");
    l.discount_rate = dec("2.5000");
    // Quantity times unit price, before tax and discount: 12.5 x 1450.75 = 18134.375.
    l.line_total = dec("18134.3750");
    l.unit_id = id(300);
    l.sales_uom = "bag";
    o.items.push_back(l);
  }
  o.charges.push_back(Charge{id(400), ds::ChargeKind::Delivery, "Delivery", dec("500.00"), false});
  o.version = 7;
  o.created_at = ds::Timestamp::from_utc(2025, 3, 31, 9, 15, 0, 120'000'000);
  o.updated_at = ds::Timestamp::from_utc(2025, 3, 31, 10, 0, 0, 0);
  return o;
}

// Written once, on the first call, then returned by reference. The engine's own writer produces
// the input for the nlohmann baselines too, so a change to the record's text form shifts both
// sides of the ratios.
const std::string& order_text() {
  static const std::string text = rec::write_text(sample_order());
  return text;
}

void BM_Read_Engine_FromText(benchmark::State& state) {
  for (auto _ : state) {
    auto r = rec::read_text<SalesOrder>(order_text());
    benchmark::DoNotOptimize(r);
  }
}
// Goes through a json tree and includes the same parse as the baseline, so the part of the ratio
// above 1 is the cost of turning the tree into a record.
void BM_Read_Engine_ParseThenRead(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(order_text());
    auto r = rec::read<SalesOrder>(value);
    benchmark::DoNotOptimize(r);
  }
}
void BM_Read_Baseline_NlohmannParse(benchmark::State& state) {
  for (auto _ : state) {
    auto value = nlohmann::json::parse(order_text());
    benchmark::DoNotOptimize(value);
  }
}
void BM_Write_Engine_Text(benchmark::State& state) {
  // Built outside the loop so that only the writing is timed.
  const SalesOrder order = sample_order();
  for (auto _ : state) {
    auto text = rec::write_text(order);
    benchmark::DoNotOptimize(text);
  }
}
void BM_Write_Baseline_NlohmannDump(benchmark::State& state) {
  // Parsed before the loop, which leaves only the dump in the timing.
  const auto value = nlohmann::json::parse(order_text());
  for (auto _ : state) {
    auto text = value.dump();
    benchmark::DoNotOptimize(text);
  }
}
// Each benchmark is registered under its function name, and summary looks the results up by those
// same strings. After a rename on one side only, the row drops out of the table.
BENCHMARK(BM_Read_Engine_FromText);
BENCHMARK(BM_Read_Engine_ParseThenRead);
BENCHMARK(BM_Read_Baseline_NlohmannParse);
BENCHMARK(BM_Write_Engine_Text);
BENCHMARK(BM_Write_Baseline_NlohmannDump);

void summary(const ferrovane::bench::Times& times) {
  // A copy, because operator[] in the lambda needs a non-const map.
  auto times_ = times;
  auto ratio = [&](const char* what, const char* engine, const char* base) {
    // A command-line filter can leave out either benchmark. Returning here also keeps operator[]
    // from inserting a zero and dividing by it.
    if (!times_.count(engine) || !times_.count(base)) return;
    std::printf("%-40s %10.0f ns %10.0f ns  ratio %.2f\n", what, times_[engine], times_[base],
                times_[engine] / times_[base]);
  };
  std::printf("\nsales order with 50 lines, %zu bytes of JSON text (engine / nlohmann)\n",
              order_text().size());
  ratio("read from text vs parse", "BM_Read_Engine_FromText", "BM_Read_Baseline_NlohmannParse");
  ratio("parse + read record vs parse", "BM_Read_Engine_ParseThenRead",
        "BM_Read_Baseline_NlohmannParse");
  ratio("write record text vs dump", "BM_Write_Engine_Text", "BM_Write_Baseline_NlohmannDump");
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
  ferrovane::bench::RunOptions options;
  // summary prints the times unscaled as ns, so its column depends on the measure chosen here.
  options.measure = ferrovane::bench::Measure::CpuPerIteration;
  return ferrovane::bench::run_main("records", argc, argv, bench::summary, options);
}
