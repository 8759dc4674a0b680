// Tagged records: a std::variant whose alternatives are read from one object
// whose tag key names the variant and whose other keys are the variant's
// fields, or from an array whose first element is the tag.
//
//   using Action = std::variant<Remove, Edit, Replace>;
//   template <> inline constexpr auto describe_tagged<Action> = tagged<Action>(
//       "CorrectSalesOrderLineActionRequest", "type",
//       {{"remove", "Remove"}, {"edit", "Edit"}, {"replace", "Replace"}});
//
// An alternative without fields is an empty struct; the others are records
// described with struct_variant("CorrectSalesOrderLineActionRequest::Edit", ...).
#pragma once

#include <array>
#include <string_view>
#include <variant>

#include "records/engine/forms.hpp"

namespace ferrovane::records {

struct TagAlt {
  std::string_view text;
  std::string_view name;
  bool unit = true;
  RecordView (*view)() = nullptr;
  void* (*emplace)(void* variant) = nullptr;
  const void* (*get)(const void* variant) = nullptr;
};

template <std::size_t N>
struct TaggedDescriptor {
  std::string_view name;
  std::string_view tag;
  std::array<TagAlt, N> alts;
};

template <class V>
inline constexpr NotDescribed describe_tagged{};

template <class V>
concept TaggedDescribed =
    !std::is_same_v<std::remove_cvref_t<decltype(describe_tagged<V>)>, NotDescribed>;

namespace detail {
template <class V, std::size_t I>
void* emplace_alt(void* v) {
  return &static_cast<V*>(v)->template emplace<I>();
}
template <class V, std::size_t I>
const void* get_alt(const void* v) {
  return &std::get<I>(*static_cast<const V*>(v));
}
template <class A>
constexpr RecordView (*alt_view())() {
  if constexpr (Described<A>) {
    return &view_of<A>;
  } else {
    static_assert(std::is_empty_v<A>, "a variant without a descriptor must have no fields");
    return nullptr;
  }
}
template <class V, std::size_t... I>
constexpr std::array<TagAlt, sizeof...(I)> make_alts(const EnumVariant (&texts)[sizeof...(I)],
                                                     std::index_sequence<I...>) {
  return {TagAlt{texts[I].text, texts[I].name, !Described<std::variant_alternative_t<I, V>>,
                 alt_view<std::variant_alternative_t<I, V>>(), &emplace_alt<V, I>,
                 &get_alt<V, I>}...};
}
}  // namespace detail

template <class V, std::size_t N>
constexpr TaggedDescriptor<N> tagged(std::string_view name, std::string_view tag,
                                     const EnumVariant (&texts)[N]) {
  static_assert(std::variant_size_v<V> == N, "one text per alternative");
  return TaggedDescriptor<N>{name, tag, detail::make_alts<V>(texts, std::make_index_sequence<N>{})};
}

struct TaggedView {
  std::string_view name;
  std::string_view tag;
  const TagAlt* alts;
  std::size_t count;
};

bool read_tagged(const TaggedView& t, const Node& n, void* variant, ReadCtx& c);
void write_tagged(const TaggedView& t, TextWriter& w, const void* variant, std::size_t index);
void tagged_to_value(const TaggedView& t, nlohmann::json& out, const void* variant,
                     std::size_t index);
bool debug_tagged(const TaggedView& t, DebugWriter& d, const void* variant, std::size_t index);

template <TaggedDescribed V>
struct Form<V> {
  using value_type = V;
  static TaggedView view() {
    const auto& d = describe_tagged<V>;
    return TaggedView{d.name, d.tag, d.alts.data(), d.alts.size()};
  }
  // The shapes, for the walks over a request's fields.
  static constexpr TaggedView (*tagged)() = &view;
  static bool read(const Node& n, V& v, ReadCtx& c) { return read_tagged(view(), n, &v, c); }
  static void write(TextWriter& w, const V& v) { write_tagged(view(), w, &v, v.index()); }
  static void to_value(nlohmann::json& out, const V& v) {
    tagged_to_value(view(), out, &v, v.index());
  }
  static bool debug(DebugWriter& d, const V& v) { return debug_tagged(view(), d, &v, v.index()); }
};

}  // namespace ferrovane::records
