// The value forms of plain values, lists, optional values, nested records and
// enumerations. Each names its expected text, the text quoted by the
// "invalid type" and "invalid value" failures.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "records/engine/descriptor.hpp"

namespace ferrovane::records {

// ---- text and boolean ----------------------------------------------------------

template <>
struct Form<std::string> {
  using value_type = std::string;
  static constexpr std::string_view expected = "a string";
  static bool read(const Node& n, std::string& v, ReadCtx& c) {
    // Kinds are matched strictly: a number or a null is not turned into text but fails, naming "a
    // string".
    if (n.kind() != NodeKind::string) return c.invalid_type(n, expected);
    v.assign(n.string());
    return true;
  }
  static void write(TextWriter& w, const std::string& v) { w.string(v); }
  static void to_value(nlohmann::json& out, const std::string& v) { out = v; }
  static void value_text(TextWriter& w, const std::string& v) { string_value_text(w, v); }
  static bool debug(DebugWriter& d, const std::string& v) { return d.quoted(v); }
};

template <>
struct Form<bool> {
  using value_type = bool;
  static constexpr std::string_view expected = "a boolean";
  static bool read(const Node& n, bool& v, ReadCtx& c) {
    if (n.kind() != NodeKind::boolean) return c.invalid_type(n, expected);
    v = n.boolean();
    return true;
  }
  static void write(TextWriter& w, bool v) { w.boolean(v); }
  static void to_value(nlohmann::json& out, bool v) { out = v; }
  static void value_text(TextWriter& w, bool v) { w.boolean(v); }
  static bool debug(DebugWriter& d, bool v) { return d.write(v ? "true" : "false"); }
};

// ---- integers --------------------------------------------------------------

// Reads an integer node into [min, max]; the failure texts name `expected`.
bool read_integer(const Node& n, std::int64_t min, std::uint64_t max, std::string_view expected,
                  std::int64_t& s, std::uint64_t& u, bool& negative, ReadCtx& c);

// Picks the name at compile time by exact type. The result becomes Form<I>::expected, which
// read_integer puts into its failure texts, so changing a name here changes those messages.
template <class I>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<I, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<I, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<I, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<I, std::int64_t>)
    return "i64";
  else if constexpr (std::is_same_v<I, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<I, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<I, std::uint32_t>)
    return "u32";
  else
    return "u64";
}

template <class I>
struct Form<I, std::enable_if_t<std::is_integral_v<I> && !std::is_same_v<I, bool> &&
                                !std::is_same_v<I, char>>> {
  using value_type = I;
  static constexpr std::string_view expected = integer_name<I>();
  static bool read(const Node& n, I& v, ReadCtx& c) {
    std::int64_t s = 0;
    std::uint64_t u = 0;
    bool negative = false;
    // The bounds have different types because no 64-bit type holds both the smallest int64_t and
    // the largest uint64_t. For std::int8_t they are -128 and 127; for an unsigned type the lower
    // bound is 0.
    constexpr auto min = static_cast<std::int64_t>(std::numeric_limits<I>::min());
    constexpr auto max = static_cast<std::uint64_t>(std::numeric_limits<I>::max());
    if (!read_integer(n, min, max, expected, s, u, negative, c)) return false;
    v = negative ? static_cast<I>(s) : static_cast<I>(u);
    return true;
  }
  static void write(TextWriter& w, I v) {
    if constexpr (std::is_signed_v<I>) {
      w.integer(static_cast<std::int64_t>(v));
    } else {
      w.integer(static_cast<std::uint64_t>(v));
    }
  }
  static void to_value(nlohmann::json& out, I v) {
    if constexpr (std::is_signed_v<I>) {
      // A signed value that is not negative is stored as unsigned, the number type the nlohmann
      // parser gives such a literal: 5 is kept as unsigned, -5 as signed.
      if (v >= 0) {
        out = static_cast<std::uint64_t>(v);
      } else {
        out = static_cast<std::int64_t>(v);
      }
    } else {
      out = static_cast<std::uint64_t>(v);
    }
  }
  static void value_text(TextWriter& w, I v) { write(w, v); }
  static bool debug(DebugWriter& d, I v) { return d.write(std::to_string(v)); }
};

template <>
struct Form<double> {
  using value_type = double;
  static constexpr std::string_view expected = "f64";
  static bool read(const Node& n, double& v, ReadCtx& c);
  static void write(TextWriter& w, double v) { w.floating(v); }
  static void to_value(nlohmann::json& out, double v) { out = v; }
  static bool debug(DebugWriter& d, double v);
};

// ---- free JSON value -------------------------------------------------------

template <>
struct Form<nlohmann::json> {
  using value_type = nlohmann::json;
  static bool read(const Node& n, nlohmann::json& v, ReadCtx& c);
  static void write(TextWriter& w, const nlohmann::json& v) { w.value(v); }
  static void to_value(nlohmann::json& out, const nlohmann::json& v) { out = v; }
  static void value_text(TextWriter& w, const nlohmann::json& v) { dump_value(w, v); }
  // Printed as its compact JSON text.
  static bool debug(DebugWriter& d, const nlohmann::json& v);
};

// ---- lists, optional and clearable values ------------------------------------

// Checks that `n` is an array and takes one level of nesting for it.
bool enter_list(const Node& n, ReadCtx& c);
inline void leave_list(const Node& n, ReadCtx& c) {
  // Gives back the level that enter_list took. Just nodes from text are counted, so this test has
  // to agree with enter_list or depth_left would drift.
  if (n.from_text()) ++c.depth_left;
}

template <class X>
struct Form<std::vector<X>> {
  using value_type = std::vector<form_value_t<X>>;
  using inner = X;
  static constexpr bool list = true;
  static constexpr std::string_view expected = "a sequence";
  static bool read(const Node& n, value_type& v, ReadCtx& c) {
    if (!enter_list(n, c)) return false;
    const std::size_t size = n.size();
    // Reserve from the length, but never more than a mebibyte in advance.
    constexpr std::size_t cap = (1u << 20) / std::max<std::size_t>(sizeof(form_value_t<X>), 1);
    v.clear();
    // With 4-byte elements the cap is 1048576 / 4 = 262144, so a list of 300000 reserves that many
    // and then grows as it is filled. The cap keeps a long array from claiming a large block
    // before one element has been read.
    v.reserve(std::min(size, cap));
    for (std::size_t i = 0; i < size; ++i) {
      v.emplace_back();
      if (!Form<X>::read(n.element(i), v.back(), c)) return false;
    }
    leave_list(n, c);
    return true;
  }
  static void write(TextWriter& w, const value_type& v) {
    w.raw('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) w.raw(',');
      Form<X>::write(w, v[i]);
    }
    w.raw(']');
  }
  static void to_value(nlohmann::json& out, const value_type& v) {
    // Set to an array first, so that an empty list gives [] and not null. The resize fills the
    // array with nulls, which the loop then overwrites in place.
    out = nlohmann::json::array();
    auto& arr = out.get_ref<nlohmann::json::array_t&>();
    arr.resize(v.size());
    for (std::size_t i = 0; i < v.size(); ++i) Form<X>::to_value(arr[i], v[i]);
  }
  static void value_text(TextWriter& w, const value_type& v) {
    w.raw('[');
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (i > 0) w.raw(',');
      // Goes through form_value_text and not Form<X>::value_text, because not every form has that
      // member: Form<double> above declares none.
      form_value_text<X>(w, v[i]);
    }
    w.raw(']');
  }
  static bool debug(DebugWriter& d, const value_type& v) {
    if (!d.begin_list(v.empty())) return false;
    for (const auto& e : v) {
      if (!d.list_item() || !Form<X>::debug(d, e)) return false;
    }
    return d.end_list(v.empty());
  }
  static bool empty(const value_type& v) { return v.empty(); }
};

template <class X>
struct Form<std::optional<X>> {
  using value_type = std::optional<form_value_t<X>>;
  using inner = X;
  static bool read(const Node& n, value_type& v, ReadCtx& c) {
    // Null is tested before X is asked, so in a nested optional the outermost one takes the null,
    // and for an optional nlohmann::json a null means no value. Any other node goes to X, which
    // then also reports a mismatch.
    if (n.is_null()) {
      v.reset();
      return true;
    }
    v.emplace();
    return Form<X>::read(n, *v, c);
  }
  static void write(TextWriter& w, const value_type& v) {
    if (v) {
      Form<X>::write(w, *v);
    } else {
      w.null();
    }
  }
  static void to_value(nlohmann::json& out, const value_type& v) {
    if (v) {
      Form<X>::to_value(out, *v);
    } else {
      out = nullptr;
    }
  }
  static void value_text(TextWriter& w, const value_type& v) {
    if (v) {
      form_value_text<X>(w, *v);
    } else {
      w.null();
    }
  }
  static bool debug(DebugWriter& d, const value_type& v) {
    if (!v) return d.write("None");
    return d.begin_wrapper("Some") && Form<X>::debug(d, *v) && d.end_wrapper();
  }
  static bool absent(const value_type& v) { return !v.has_value(); }
  static bool empty(const value_type& v) {
    // Chosen by whether Form<X> has an empty function. An optional list holding [] is empty though
    // not absent; an optional integer holding 0 is neither, since the integer form has no such
    // function.
    if constexpr (requires { Form<X>::empty(*v); }) {
      return !v || Form<X>::empty(*v);
    } else {
      return !v;
    }
  }
};

// A field of an update request that can be left alone (key absent), cleared
// (null) or set.
template <class T>
class Clearable {
 public:
  // Starts as left alone: given_ is false and there is no value. The other two states are given_
  // without a value (cleared) and given_ with one (set).
  Clearable() = default;
  static Clearable cleared() {
    Clearable c;
    c.given_ = true;
    return c;
  }
  Clearable(T value) : given_(true), value_(std::move(value)) {}  // NOLINT: implicit by design
  bool given() const { return given_; }
  bool is_cleared() const { return given_ && !value_; }
  const std::optional<T>& value() const { return value_; }
  // Writing through this reference does not touch given_. Code that fills the value this way also
  // has to call set_given, as Form<Clearable<X>>::read does; otherwise given() stays false while a
  // value is held.
  std::optional<T>& value() { return value_; }
  void clear() {
    given_ = true;
    value_.reset();
  }
  void set_given() { given_ = true; }
  // Compares given_ as well as the value, so a left-alone field and a cleared one differ although
  // neither holds a value.
  friend bool operator==(const Clearable&, const Clearable&) = default;

 private:
  bool given_ = false;
  std::optional<T> value_;
};

template <class X>
struct Form<Clearable<X>> {
  using value_type = Clearable<form_value_t<X>>;
  using inner = X;
  static bool read(const Node& n, value_type& v, ReadCtx& c) {
    // Marked as given before the null test, because a null counts as given too. With null the
    // value is reset and v ends as cleared; when another node is read, v ends as set.
    v.set_given();
    if (n.is_null()) {
      v.value().reset();
      return true;
    }
    v.value().emplace();
    return Form<X>::read(n, *v.value(), c);
  }
  static void write(TextWriter& w, const value_type& v) {
    // Only the inner optional is passed on, so a cleared field and a left-alone one both come out
    // as null here, and likewise in to_value and value_text. Ask given() to tell them apart.
    Form<std::optional<X>>::write(w, v.value());
  }
  static void to_value(nlohmann::json& out, const value_type& v) {
    Form<std::optional<X>>::to_value(out, v.value());
  }
  static void value_text(TextWriter& w, const value_type& v) {
    Form<std::optional<X>>::value_text(w, v.value());
  }
  // Printed as an option of an option: None (left alone), Some(None) (cleared), Some(Some(x)).
  static bool debug(DebugWriter& d, const value_type& v) {
    if (!v.given()) return d.write("None");
    return d.begin_wrapper("Some") && Form<std::optional<X>>::debug(d, v.value()) &&
           d.end_wrapper();
  }
  static bool absent(const value_type& v) { return !v.value().has_value(); }
};

// ---- nested records ------------------------------------------------------------

template <Described R>
struct Form<R> {
  using value_type = R;
  static constexpr RecordView (*record)() = &view_of<R>;
  static bool read(const Node& n, R& v, ReadCtx& c) { return read_record(view_of<R>(), n, &v, c); }
  static void write(TextWriter& w, const R& v) { write_record(view_of<R>(), w, &v); }
  static void to_value(nlohmann::json& out, const R& v) { record_to_value(view_of<R>(), out, &v); }
  static void value_text(TextWriter& w, const R& v) {
    // Built on the first call for each R and kept for later calls. Initialization of a local
    // static is thread-safe, and the plan is const afterwards.
    static const ValuePlan plan = value_plan(view_of<R>());
    record_value_text(view_of<R>(), plan, w, &v);
  }
  static bool debug(DebugWriter& d, const R& v) { return debug_record(view_of<R>(), d, &v); }
};

// ---- enumerations ----------------------------------------------------------------

// Texts (JSON) and variant names (debug texts) of an enumeration, in declared
// order; the enumerators' values are their positions in that order.
template <std::size_t N>
struct EnumDescriptor {
  std::array<std::string_view, N> texts;
  std::array<std::string_view, N> names;
};

// The descriptor with N erased, so read_enum can be an ordinary function serving enumerations of
// any size. It owns nothing: the pointers lead into describe_enum<E>, and both arrays have `count`
// entries.
struct EnumView {
  const std::string_view* texts;
  const std::string_view* names;
  std::size_t count;
};

template <class E>
inline constexpr NotDescribed describe_enum{};

// An enumeration is described once describe_enum is specialized with another type. The const has
// to be stripped first: describe_enum is constexpr, so its decltype is const NotDescribed, which
// never equals NotDescribed, and every enumeration would pass.
template <class E>
concept EnumDescribed = std::is_enum_v<E> &&
    !std::is_same_v<std::remove_cvref_t<decltype(describe_enum<E>)>, NotDescribed>;

struct EnumVariant {
  std::string_view text;
  std::string_view name;
};

// enumeration<SalesOrderStatus>({{"draft", "Draft"}, {"confirmed", "Confirmed"}, ...})
template <class E, std::size_t N>
constexpr EnumDescriptor<N> enumeration(const EnumVariant (&variants)[N]) {
  EnumDescriptor<N> d{};
  // Position i in the braces becomes index i in both arrays. Nothing compares the entries with E,
  // so swapping two of them would swap the texts of two values without a compile error.
  for (std::size_t i = 0; i < N; ++i) {
    d.texts[i] = variants[i].text;
    d.names[i] = variants[i].name;
  }
  return d;
}

template <EnumDescribed E>
constexpr EnumView enum_view() {
  return EnumView{describe_enum<E>.texts.data(), describe_enum<E>.names.data(),
                  describe_enum<E>.texts.size()};
}

// Reads the variant text or the single-key object form; `index` is the position.
bool read_enum(const EnumView& e, const Node& n, std::size_t& index, ReadCtx& c);

template <EnumDescribed E>
struct Form<E> {
  using value_type = E;
  static constexpr std::string_view expected = "string or map";
  static bool read(const Node& n, E& v, ReadCtx& c) {
    std::size_t index = 0;
    if (!read_enum(enum_view<E>(), n, index, c)) return false;
    // The cast needs no lookup because an enumerator's value is its position: with draft and
    // confirmed declared in that order, "confirmed" gives index 1 and so the second enumerator. On
    // failure v is left as it was.
    v = static_cast<E>(index);
    return true;
  }
  static void write(TextWriter& w, E v) { w.string(text_of(v)); }
  static void to_value(nlohmann::json& out, E v) { out = std::string(text_of(v)); }
  static void value_text(TextWriter& w, E v) { string_value_text(w, text_of(v)); }
  static bool debug(DebugWriter& d, E v) {
    const auto i = static_cast<std::size_t>(v);
    return d.write(i < describe_enum<E>.names.size() ? describe_enum<E>.names[i]
                                                     : std::string_view("?"));
  }
  static std::string_view text_of(E v) {
    const auto i = static_cast<std::size_t>(v);
    // An enum can hold a number that no enumerator has, so the index is checked. A negative one
    // becomes a very large std::size_t and fails the test too. Such a value gives an empty text
    // here but "?" in debug.
    return i < describe_enum<E>.texts.size() ? describe_enum<E>.texts[i] : std::string_view();
  }
};

// The JSON text of an enumeration value ("round_off").
template <EnumDescribed E>
constexpr std::string_view enum_text(E v) {
  return Form<E>::text_of(v);
}

// The value whose JSON text is `text`, compared byte for byte.
template <EnumDescribed E>
constexpr std::optional<E> enum_from_text(std::string_view text) {
  const auto& d = describe_enum<E>;
  // The first match wins if a text occurs twice. Variant names are not looked at, so with
  // {"draft", "Draft"} only "draft" is found. No match gives nullopt and reports no failure.
  for (std::size_t i = 0; i < d.texts.size(); ++i) {
    if (d.texts[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

}  // namespace ferrovane::records
