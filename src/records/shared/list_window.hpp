// The page of a long list a caller may ask for, the one paging shape of the
// list commands whose specified answer is every row (quotations, purchase
// orders, transactions, a month of attendance): a filter that takes a page
// holds the optional keys "limit" and "offset" (members of those names,
// declared with `window_limit` and `window_offset` below) and answers at most
// `limit` rows after the first `offset`, in the list's own order, once its
// filters and search have narrowed the whole list. Without "limit" the list
// answers every row, exactly as it always did, and "offset" alone is ignored.
//
// The page asks for one row more than it draws, so that the row past its end
// says whether there is more without a count (usePagedList in
// frontend/src/ipc/pagedList.ts).
#pragma once

#include <algorithm>
#include <cstdint>
#include <optional>

#include "records/record.hpp"

namespace ferrovane::records {

// The largest window a list answers: a larger limit reads as this one.
inline constexpr std::uint32_t kListWindowMax = 1000;

struct ListWindow {
  std::optional<std::uint32_t> limit;  // absent: every row
  std::uint32_t offset = 0;

  [[nodiscard]] bool whole() const { return !limit.has_value(); }
  // The limit as the statement takes it: 0 reads as 1, more than
  // kListWindowMax as kListWindowMax.
  [[nodiscard]] std::uint32_t rows() const {
    return std::clamp<std::uint32_t>(limit.value_or(kListWindowMax), 1, kListWindowMax);
  }
};

// The window a filter with the members `limit` and `offset` asks for.
template <class Filter>
ListWindow window_of(const Filter& filter) {
  return ListWindow{filter.limit, filter.limit ? filter.offset.value_or(0) : 0};
}

// The two fields of a filter's window, last in its descriptor:
//   record<Filter>("Filter", ..., window_limit<Filter>(), window_offset<Filter>())
template <class Filter>
constexpr FieldDesc window_limit() {
  return opt<&Filter::limit>("limit", {.array_default = true});
}
template <class Filter>
constexpr FieldDesc window_offset() {
  return opt<&Filter::offset>("offset", {.array_default = true});
}

}  // namespace ferrovane::records
