// 128-bit identifiers (RFC 9562): version 4 (random), 5 (SHA-1 name based)
// and 7 (Unix-millisecond time ordered) generation, and the text forms.
//
// Text written by the system is always the 36-character lowercase hyphenated
// form; parsing accepts the four standard forms: 32 hexadecimal digits, the
// hyphenated 8-4-4-4-12 form, the hyphenated form in braces, and
// "urn:uuid:" followed by the hyphenated form. Digits may be either case.
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>

#include "domain/shared/clock.hpp"
#include "domain/shared/result.hpp"

namespace ferrovane::domain::shared {

class Uuid {
 public:
  using Bytes = std::array<std::uint8_t, 16>;

  constexpr Uuid() noexcept = default;  // the nil UUID
  constexpr explicit Uuid(const Bytes& bytes) noexcept : bytes_(bytes) {}

  static Result<Uuid> parse(std::string_view text);

  // Version 4 from 16 random bytes (version and variant bits are set here).
  static Uuid v4_from_random(const Bytes& random) noexcept;
  // Version 5: SHA-1 of the namespace's bytes followed by the name.
  static Uuid v5(const Uuid& name_space, std::string_view name);
  // Version 7 from a Unix time in milliseconds and 10 random bytes.
  static Uuid v7_from(std::int64_t unix_millis,
                      const std::array<std::uint8_t, 10>& random) noexcept;

  // Fresh identifiers from the process-wide system generator.
  static Uuid new_v4();
  static Uuid now_v7();

  static const Uuid kNamespaceDns;
  static const Uuid kNamespaceUrl;
  static const Uuid kNamespaceOid;
  static const Uuid kNamespaceX500;

  [[nodiscard]] const Bytes& bytes() const noexcept { return bytes_; }
  [[nodiscard]] bool is_nil() const noexcept { return *this == Uuid{}; }
  [[nodiscard]] unsigned version() const noexcept { return bytes_[6] >> 4; }
  // Milliseconds since the Unix epoch carried by a version-7 id.
  [[nodiscard]] std::int64_t v7_unix_millis() const noexcept;

  // The length of the hyphenated text.
  static constexpr std::size_t kTextSize = 36;
  // Writes "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (lowercase) at `out`, which
  // has room for kTextSize characters; returns the end of the text.
  char* write_text(char* out) const noexcept;
  // The same text as a string.
  [[nodiscard]] std::string to_string() const;
  [[nodiscard]] std::string to_simple() const;

  friend constexpr auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

// Where new identifiers come from; injected so tests can fix them.
class IdGenerator {
 public:
  virtual ~IdGenerator() = default;
  virtual Uuid new_v7() = 0;
  virtual Uuid new_v4() = 0;
};

// OpenSSL randomness and the given clock. Version-7 ids from one generator are
// strictly increasing, also within one millisecond and if the clock steps back.
class SystemIdGenerator final : public IdGenerator {
 public:
  SystemIdGenerator();
  explicit SystemIdGenerator(const Clock& clock);
  Uuid new_v7() override;
  Uuid new_v4() override;

  static SystemIdGenerator& instance();

 private:
  const Clock* clock_;
  std::mutex mutex_;
  Uuid last_v7_;
};

// Fills `out` with cryptographically strong random bytes (OpenSSL); throws
// std::runtime_error when the generator fails.
void random_bytes(std::uint8_t* out, std::size_t size);

}  // namespace ferrovane::domain::shared

template <>
struct std::hash<ferrovane::domain::shared::Uuid> {
  std::size_t operator()(const ferrovane::domain::shared::Uuid& id) const noexcept {
    std::size_t h = 1469598103934665603ULL;
    for (auto b : id.bytes()) h = (h ^ b) * 1099511628211ULL;
    return h;
  }
};
