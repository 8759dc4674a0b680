#include "desktop/commands/arguments.hpp"

#include <fmt/format.h>

#include <cstdint>
#include <vector>

#include "desktop/commands/argument_reader.hpp"
#include "domain/shared/business_date.hpp"
#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::desktop::commands {

std::string not_registered_text(std::string_view command, std::string_view key) {
  return fmt::format(
      "state not managed for field `{}` on command `{}`. You must call `.manage()` before using "
      "this command",
      key, command);
}

// The plain forms that commands of several areas take.
template struct ArgumentReader<std::string>;
template struct ArgumentReader<bool>;
template struct ArgumentReader<std::int64_t>;
template struct ArgumentReader<std::uint32_t>;
template struct ArgumentReader<nlohmann::json>;
template struct ArgumentReader<domain::shared::Uuid>;
template struct ArgumentReader<domain::shared::BusinessDate>;
template struct ArgumentReader<domain::shared::Decimal>;
template struct ArgumentReader<std::vector<std::string>>;
template struct ArgumentReader<std::vector<domain::shared::Uuid>>;

}  // namespace ferrovane::desktop::commands
