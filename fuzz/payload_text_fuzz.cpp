// Feeds arbitrary bytes to the change capture's payload writer and compares
// it with the JSON library it stands in for: whatever text the writer gives
// must be exactly what parsing the input and dumping it gives, and a row's
// fault must be the one the parsed row check finds. Giving nothing is always
// allowed (the capture then parses the text itself).
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "desktop/sync/change_capture/payload_text.hpp"
#include "persistence/schema/server_columns.hpp"

namespace capture = ferrovane::desktop::sync::change_capture;
namespace schema = ferrovane::persistence::schema;

namespace {

// Tables with text, varchar, numeric, integer, date and JSON columns.
constexpr std::array<std::string_view, 5> kTables = {"employee_evaluation_marks", "audit_logs",
                                                     "products", "payroll_items", "no_such_table"};

std::optional<nlohmann::json> parsed(std::string_view text) {
  auto value = nlohmann::json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::string_view table = kTables[data[0] % kTables.size()];
  const std::string_view text(reinterpret_cast<const char*>(data) + 1, size - 1);

  if (const auto normal = capture::normal_json_text(text)) {
    const auto value = parsed(text);
    if (!value || value->dump() != *normal) std::abort();
  }

  if (const auto payload = capture::stored_payload(table, text)) {
    const auto value = parsed(text);
    if (!value || !value->is_object() || value->dump() != payload->text) std::abort();
    std::optional<schema::RowFault> expected;
    try {
      expected = schema::row_failure(table, *value);
    } catch (const std::exception&) {
      std::abort();  // the parsed check must answer whatever the writer read
    }
    if (expected.has_value() != payload->fault.has_value()) std::abort();
    if (expected && (expected->column != payload->fault->column ||
                     expected->message != payload->fault->message))
      std::abort();
  }
  return 0;
}
