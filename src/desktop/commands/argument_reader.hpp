// The reader of one argument form, for the sources that instantiate it
// (arguments.hpp says which): the record engine's reader of the form.
#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

#include "desktop/commands/arguments.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

template <class T>
bool ArgumentReader<T>::read(const nlohmann::json& value, records::form_value_t<T>& out,
                             std::string& reason) {
  auto result = records::read<T>(value);
  if (!result) {
    reason = result.error();
    return false;
  }
  out = std::move(result).value();
  return true;
}

}  // namespace ferrovane::desktop::commands
