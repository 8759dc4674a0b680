// The small value types every area uses: money, quantities and identifiers.
#pragma once

#include <compare>
#include <functional>
#include <string>
#include <utility>

#include "domain/shared/decimal.hpp"
#include "domain/shared/uuid.hpp"

namespace ferrovane::domain::shared {

struct Money {
  Decimal amount;
  std::string currency;

  friend bool operator==(const Money&, const Money&) = default;
};

// Stock, ordered, delivered, returned and counted quantities.
struct Quantity {
  Decimal value;

  friend bool operator==(const Quantity&, const Quantity&) = default;
  friend auto operator<=>(const Quantity& a, const Quantity& b) { return a.value <=> b.value; }
};

// An identifier of one kind of thing; the tag keeps kinds apart at compile time.
template <class Tag>
class TypedId {
 public:
  constexpr TypedId() noexcept = default;
  constexpr explicit TypedId(Uuid id) noexcept : id_(id) {}

  // A fresh version-7 id from the given generator (default: the system one).
  static TypedId generate(IdGenerator& generator = SystemIdGenerator::instance()) {
    return TypedId(generator.new_v7());
  }
  static Result<TypedId> parse(std::string_view text) {
    auto id = Uuid::parse(text);
    if (!id) return fail(id.error());
    return TypedId(id.value());
  }

  [[nodiscard]] const Uuid& uuid() const noexcept { return id_; }
  // 36-character lowercase hyphenated form.
  [[nodiscard]] std::string to_string() const { return id_.to_string(); }

  friend constexpr auto operator<=>(const TypedId&, const TypedId&) = default;

 private:
  Uuid id_;
};

struct EntityIdTag {};
struct TenantIdTag {};
using EntityId = TypedId<EntityIdTag>;
using TenantId = TypedId<TenantIdTag>;

}  // namespace ferrovane::domain::shared

template <class Tag>
struct std::hash<ferrovane::domain::shared::TypedId<Tag>> {
  std::size_t operator()(const ferrovane::domain::shared::TypedId<Tag>& id) const noexcept {
    return std::hash<ferrovane::domain::shared::Uuid>{}(id.uuid());
  }
};
