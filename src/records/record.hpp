// The JSON boundary in one include: describe a record once, then read it from
// a JSON value or JSON text, write it as compact JSON text or as a JSON value,
// and print its debug text.
//
//   struct Address { std::optional<std::string> line1; ...; std::string country; };
//   template <> inline constexpr auto describe<Address> = record<Address>(
//       "Address", opt<&Address::line1>("line1"), ..., req<&Address::country>("country"));
//
//   ReadResult<Address> a = read<Address>(json);         // object or array form
//   std::string body = write_text(address);              // keys in declared order
//   nlohmann::json state = to_value(address);            // keys in byte order
//   std::string stored = value_text(address);            // to_value(address).dump()
//   std::string log = debug_text(address);               // Address { line1: None, ... }
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <fmt/format.h>

#include "domain/shared/result.hpp"
#include "records/engine/descriptor.hpp"
#include "records/engine/domain_forms.hpp"
#include "records/engine/forms.hpp"
#include "records/engine/json_text.hpp"
#include "records/engine/tagged.hpp"

namespace ferrovane::records {

// A record, or the one failure text that ended its reading.
template <class T>
using ReadResult = domain::shared::Result<T>;

// Reads a value of any form (record, list, enumeration, plain value) from a
// JSON value. Messages carry no position.
template <class T>
ReadResult<form_value_t<T>> read(const nlohmann::json& value) {
  form_value_t<T> out{};
  ReadCtx ctx;
  if (!Form<T>::read(Node(value), out, ctx)) return domain::shared::fail(ctx.message());
  return ReadResult<form_value_t<T>>(std::move(out));
}

// Reads straight from JSON text: members in the order of the text, a known
// key given twice fails with "duplicate field", and every message ends with
// " at line L column C".
template <class T>
ReadResult<form_value_t<T>> read_text(std::string_view text) {
  using R = ReadResult<form_value_t<T>>;
  const TextDoc doc = TextDoc::parse(text);
  form_value_t<T> out{};
  ReadCtx ctx;
  const bool read_ok = doc.has_root() && Form<T>::read(Node(doc, doc.root()), out, ctx);
  if (doc.ok()) {
    if (!read_ok) return domain::shared::fail(ctx.message() + position_suffix(text, ctx.offset()));
    return R(std::move(out));
  }
  // A syntax failure: a reading failure met before it, in text order, is the
  // one a single pass over the text would have reported.
  if (doc.has_root() && !read_ok && ctx.failed() && ctx.offset() <= doc.error()->offset) {
    return domain::shared::fail(ctx.message() + position_suffix(text, ctx.offset()));
  }
  return domain::shared::fail(doc.error()->message + position_suffix(text, doc.error()->offset));
}

// Appends the compact JSON text of a value to `w`.
template <class T>
void write_to(TextWriter& w, const form_value_t<T>& value) {
  Form<T>::write(w, value);
}

// Compact JSON text: keys in declared order, absence rules applied.
template <class T>
std::string write_text(const T& value) {
  TextWriter w;
  Form<T>::write(w, value);
  return w.take();
}

// The reply body of a command: the compact text, or the writer's failure as
// "JSON error: {message}" (the call is then rejected with that text).
struct ReplyBody {
  std::optional<std::string> json;
  std::string error;
};

template <class T>
ReplyBody reply_body(const T& value) {
  TextWriter w;
  Form<T>::write(w, value);
  if (w.error()) return ReplyBody{std::nullopt, "JSON error: " + *w.error()};
  return ReplyBody{w.take(), {}};
}

// The same text laid out with two-space indents (the preferences file).
std::string pretty_text(std::string_view compact);

template <class T>
std::string write_pretty(const T& value) {
  return pretty_text(write_text(value));
}

// The JSON value form: same keys and values, held in ascending key order.
template <class T>
nlohmann::json to_value(const T& value) {
  nlohmann::json out;
  Form<T>::to_value(out, value);
  return out;
}

// The text of to_value(value).dump() written straight from the value, with
// nothing in between: keys in ascending byte order, the same escapes and
// number spellings, and the same failure for a text that is not UTF-8.
template <class T>
std::string value_text(const T& value) {
  TextWriter w;
  w.reserve(512);
  form_value_text<T>(w, value);
  return w.take();
}

// Debug text; `alternate` selects the indented multi-line layout.
template <class T>
std::string debug_text(const T& value, bool alternate = false) {
  StringSink sink;
  DebugWriter d(sink, alternate);
  Form<T>::debug(d, value);
  return std::move(sink.text);
}

template <class T>
bool debug_to(DebugSink& sink, const T& value, bool alternate = false) {
  DebugWriter d(sink, alternate);
  return Form<T>::debug(d, value);
}

// For log lines: fmt::format("{}", debug(req)), "{:#}" for the indented form.
template <class T>
struct DebugView {
  const T& value;
};
template <class T>
DebugView<T> debug(const T& value) {
  return DebugView<T>{value};
}

}  // namespace ferrovane::records

template <class T>
struct fmt::formatter<ferrovane::records::DebugView<T>> {
  bool alternate = false;
  constexpr auto parse(fmt::format_parse_context& ctx) {
    auto it = ctx.begin();
    if (it != ctx.end() && *it == '#') {
      alternate = true;
      ++it;
    }
    return it;
  }
  template <class Context>
  auto format(const ferrovane::records::DebugView<T>& view, Context& ctx) const {
    const std::string text = ferrovane::records::debug_text(view.value, alternate);
    return std::copy(text.begin(), text.end(), ctx.out());
  }
};
