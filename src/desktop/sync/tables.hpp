// The fixed lists the sync code builds SQL from: the synchronised tables in
// their apply order (parents first), the key column of a table, and the
// tables whose rows carry a document number or code that the server assigns.
// Table names from the network or from stored rows reach SQL only after a
// membership test against these lists.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "persistence/schema/numbered_tables.hpp"

namespace ferrovane::desktop::sync {

// True when `name` is byte for byte one of the 85 synchronised tables.
bool is_sync_table(std::string_view name) noexcept;
// Zero-based position in the apply order; none outside the list.
std::optional<std::size_t> table_rank(std::string_view name) noexcept;
// "product_id" for product_uom_profile, "id" for every other table.
std::string_view sync_key_column(std::string_view table) noexcept;

// The numbered tables, declared with the schema (persistence/schema/
// numbered_tables.hpp), which the cloud reads too.
using SequenceSource = persistence::schema::NumberedTable;
inline constexpr const auto& kSequenceSources = persistence::schema::kNumberedTables;
// The number column of a table of kSequenceSources (exact name); none otherwise.
std::optional<std::string_view> number_column(std::string_view table) noexcept;

// 1 to 64 bytes of ASCII letters, digits and "_".
bool is_safe_column_name(std::string_view name) noexcept;
// "name" with every double quote doubled.
std::string quote_ident(std::string_view name);

}  // namespace ferrovane::desktop::sync
