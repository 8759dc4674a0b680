// The fields of a call's arguments that name something, found from the
// declarations of its command's arguments and of their records
// (records/engine/meaning.hpp): every id of a record, every location, every
// term of a vocabulary, inside nested records and lists too, and inside the
// shape a value's tag picks (a line correction's action), in the object or
// the array form. The door's vocabulary check and the branch wall walk a
// call through them; a command's own reader reads the same values.
#pragma once

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "desktop/commands/arguments.hpp"
#include "desktop/error/command_error.hpp"

namespace ferrovane::desktop::commands {

struct NamedValue {
  const records::Meaning* meaning = nullptr;
  // Where the field is ("/req/allocations/0/appliesToType"), and its key.
  std::string pointer;
  std::string_view key;
  // The value given; null where the field is left out (told only for a
  // listed location, which the wall then sets). One element at a time for a
  // list of ids.
  nlohmann::json* value = nullptr;
  // The object the field sits in, where the record is in its object form.
  nlohmann::json* parent = nullptr;
  // For a field whose table its sibling's term picks: the sibling's value
  // and its declaration.
  const nlohmann::json* term = nullptr;
  const records::Meaning* term_meaning = nullptr;
};

// Calls `visit` for every named value of `arguments` (an object), in
// declared order.
void walk_named(nlohmann::json& arguments, std::span<const ArgumentField> fields,
                const std::function<void(const NamedValue&)>& visit);

// The arguments declared for `command` in the command table; empty for a
// name the table does not hold.
std::span<const ArgumentField> arguments_of(std::string_view command);

// Whether the command's arguments declare any field that names something
// (of a kind `names`, or of any kind when none is given).
bool names_anything(std::string_view command);

// The table a record id names: its own, or the one its sibling's term picks
// (empty when the term is none of its vocabulary's).
std::string_view named_table(const NamedValue& named);

// The door: the refusal ("VALIDATION", naming the field) of a call that
// gives a term outside its field's vocabulary; nothing otherwise. A value
// that is not a text is left for the command's reader to refuse.
std::optional<error::CommandError> check_terms(std::string_view command, nlohmann::json& arguments);

}  // namespace ferrovane::desktop::commands
