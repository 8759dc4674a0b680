// Feeds arbitrary bytes to the generic record reader, both as a JSON value
// (parsed first) and straight as JSON text. Any input must give the record or
// one failure text; a record that reads must write a text that reads back to
// the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/foundation/login_command_input.hpp"
#include "records/foundation/runtime_preferences.hpp"
#include "records/foundation/tenant_settings.hpp"
#include "records/printing/recipient.hpp"
#include "records/trading/party_contact.hpp"
#include "records/trading/sales_order_line_correction.hpp"

namespace records = ferrovane::records;

namespace {

// Runs both readers for one record type. `value` is null when the input is no valid JSON. The
// value path is then skipped, but the text path still runs, because malformed text must be refused
// with a message as well. Records are compared through their written texts, so T needs no equality
// operator.
template <class T>
void check(std::string_view text, const nlohmann::json* value) {
  if (value != nullptr) {
    auto r = records::read<T>(*value);
    if (r) {
      const std::string written = records::write_text<T>(r.value());
      // This parse overload throws, so a written text that is not JSON also ends the run.
      auto again = records::read<T>(nlohmann::json::parse(written));
      if (!again || records::write_text<T>(again.value()) != written) std::abort();
      (void)records::to_value<T>(r.value());
      (void)records::debug_text<T>(r.value(), true);
    } else if (r.error().empty()) {
      std::abort();
    }
  }
  auto t = records::read_text<T>(text);
  if (t) {
    const std::string written = records::write_text<T>(t.value());
    // Reads the pretty form back but compares the compact one, so both layouts must carry the same
    // data.
    auto again = records::read_text<T>(records::write_pretty<T>(t.value()));
    if (!again || records::write_text<T>(again.value()) != written) std::abort();
  } else if (t.error().find(" at line ") == std::string::npos) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Without a first byte there is no type to pick, and `size - 1` would wrap around.
  if (size == 0) return 0;
  // The first byte picks the record type and the rest is the text: byte 8 gives 8 % 6 = 2,
  // TenantSettings. A single byte leaves an empty text.
  const std::uint8_t pick = data[0];
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
  const nlohmann::json* value = parsed.is_discarded() ? nullptr : &parsed;
  switch (pick % 6) {
    case 0:
      check<records::foundation::LoginCommandInput>(text, value);
      break;
    case 1:
      check<records::foundation::RuntimePreferences>(text, value);
      break;
    case 2:
      check<records::foundation::TenantSettings>(text, value);
      break;
    case 3:
      check<records::trading::CorrectSalesOrderLineRequest>(text, value);
      break;
    case 4:
      check<records::trading::Address>(text, value);
      break;
    default:
      check<std::vector<records::printing::Recipient>>(text, value);
      break;
  }
  return 0;
}
