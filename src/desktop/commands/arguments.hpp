// Taking a command's arguments out of the call, by key, in declared order.
//
//   Req<"id", Uuid>            a required member of the payload object
//   Opt<"ifUrgent", bool>      an optional member: absent, null or a payload
//                              that is no object leave it absent
//   State<"state">             the registered command state; fails while the
//                              bootstrap has not registered it
//
// A payload member is read by the record engine's reader of its form (plain
// values, enumerations, records). Every failure of a payload member answers
// "invalid args `{key}` for command `{command}`: {reason}"; the reasons are
// "command {command} missing required key {key}", "command {command}
// expected a value for key {key} but the IPC call used a bytes payload", or
// the reader's own text.
//
// Each form's reader is compiled once, out of line, instead of into every
// command that takes it: the plain forms in arguments.cpp, and a record (or
// an enumeration) beside the commands that take it, whose source instantiates
// it with the definition in argument_reader.hpp:
//
//   template struct ArgumentReader<records::finance::CreateExpenseRequest>;
//
// A command table entry whose form has no reader fails to link, naming
// ArgumentReader<form>::read.
#pragma once

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "domain/shared/result.hpp"
#include "records/command_argument.hpp"
#include "records/engine/descriptor.hpp"
#include "records/engine/meaning.hpp"
#include "records/record.hpp"

namespace ferrovane::desktop::commands {

template <std::size_t N>
struct Key {
  char text[N]{};
  constexpr Key(const char (&s)[N]) {
    std::copy_n(s, N, text);
  }  // NOLINT(google-explicit-constructor)
  [[nodiscard]] constexpr std::string_view view() const { return {text, N - 1}; }
};

inline std::string invalid_args_text(std::string_view command, std::string_view key,
                                     std::string_view reason) {
  return records::argument_error(command, key, reason);
}
inline std::string missing_key_reason(std::string_view command, std::string_view key) {
  return records::missing_argument_reason(command, key);
}
inline std::string bytes_payload_reason(std::string_view command, std::string_view key) {
  return records::bytes_payload_reason(command, key);
}
// The failure of an argument taken from the registered objects.
std::string not_registered_text(std::string_view command, std::string_view key);

// Reads one payload member of form T into `out`; false with the reader's
// failure text in `reason`. Defined in argument_reader.hpp.
template <class T>
struct ArgumentReader {
  static bool read(const nlohmann::json& value, records::form_value_t<T>& out, std::string& reason);
};

// What an argument names (records/engine/meaning.hpp), the third parameter
// of Req and Opt: the id of a record of a table (with `Column`, the branch
// column of the row that must be the caller's), the location a record is
// made at, or the location a list is drawn from.
struct NamesNothing {
  static constexpr records::Meaning meaning{};
};
template <Key Table, Key Column = "">
struct NamesRecord {
  static constexpr records::Meaning meaning = records::names_record(Table.view(), Column.view());
};
template <Key Table>
struct PlacesAt {
  static constexpr records::Meaning meaning = records::places(Table.view());
};
template <Key Table>
struct ListsAt {
  static constexpr records::Meaning meaning = records::lists_at(Table.view());
};

template <Key K, class T, class M = NamesNothing>
struct Req {
  using value_type = records::form_value_t<T>;
  static constexpr std::string_view key = K.view();
  static constexpr records::Meaning meaning = M::meaning;
};

template <Key K, class T, class M = NamesNothing>
struct Opt {
  using value_type = std::optional<records::form_value_t<T>>;
  static constexpr std::string_view key = K.view();
  static constexpr records::Meaning meaning = M::meaning;
};

// One payload member a command takes: its key, its value form and what it
// names. The walks over a call's fields (the door's vocabulary check, the
// branch wall) read a command's list of them from its table entry.
struct ArgumentField {
  std::string_view key;
  bool optional = false;
  const records::ValueOps* ops = nullptr;
  records::Meaning meaning = {};
};

struct CommandState;

template <Key K = "state">
struct State {
  using value_type = std::shared_ptr<const CommandState>;
  static constexpr std::string_view key = K.view();
};

}  // namespace ferrovane::desktop::commands
