#pragma once
// Small cryptographic helpers of the stand-in, all on OpenSSL libcrypto:
// identifiers, random tokens, token digests and salted password hashes.
#include <cstdint>
#include <string>
#include <string_view>

namespace ferrovane::standin {

// Lower-case hexadecimal SHA-256 of the bytes; used to keep only digests of
// access and refresh tokens in memory and in the state file.
std::string sha256_hex(std::string_view data);

// The name-based (version 5, SHA-1) UUID of `name` in the ISO OID name space
// 6ba7b812-9dad-11d1-80b4-00c04fd430c8. Permission ids are derived this way so
// that they agree with every desktop database.
std::string uuid_v5_oid(std::string_view name);

// A random version-4 UUID and a time-ordered version-7 UUID (milliseconds
// since the epoch given by the caller), both hyphenated lower-case text.
std::string uuid_v4();
std::string uuid_v7(std::int64_t unix_millis);

// True for the hyphenated 8-4-4-4-12 form with hexadecimal digits of either case.
bool is_uuid_text(std::string_view text);
// The canonical lower-case form of a hyphenated UUID text (caller checked it).
std::string lower_uuid(std::string_view text);

// An opaque bearer token: 32 random bytes, URL-safe base64 without padding.
std::string random_token();

// Salted PBKDF2-HMAC-SHA256 password hash in the text form
// "pbkdf2-sha256$<iterations>$<salt hex>$<hash hex>".
std::string hash_password(std::string_view password, int iterations);
// Checks a password against a stored hash text; false for malformed texts.
bool verify_password(std::string_view password, std::string_view stored);

// Comparison whose time does not depend on where the texts differ.
bool constant_time_equal(std::string_view a, std::string_view b);

}  // namespace ferrovane::standin
