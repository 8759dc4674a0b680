#pragma once
// A process-wide memo of the engine's page HMAC and page cipher.
//
// The file is encrypted page by page (AES-256-CBC with a fresh 16-byte IV on
// every write, and an HMAC-SHA512 over the ciphertext, the IV and the page
// number). SQLite drops a connection's whole page cache whenever it begins a
// read and finds that another connection committed since, so under a mix of
// writes and reads every reading connection reads most of its pages from the
// file again, and each one costs an HMAC and a decryption (about 11 us a page
// here) although the page itself has not changed.
//
// The memo remembers, for each page image it has seen, the result of both
// functions: keyed by the page's IV, and matched only when the whole input is
// byte for byte the same (key, ciphertext, IV and page number). Both
// functions are deterministic, so an answer from the memo is exactly what the
// stock function would compute: a page that was changed on disk, even in one
// byte, misses and goes through the stock HMAC, which refuses it as before,
// and the engine still compares the page's stored tag with the answer. A page
// the process encrypts is remembered with its plaintext while there is room,
// or when a read asked for the image it replaces, so the first read of a
// freshly committed page by another connection is a hit as well; the pages
// only the writer itself reads (it keeps them in its own cache) do not push
// the readers' pages out under a long run of writes.
//
// What is held: the ciphertext, the plaintext, the keys and the HMAC of at
// most `capacity` bytes of entries, least recently used first out; keys and
// plaintext are wiped when an entry leaves. The engine's own page caches hold
// the same plaintext already. A newer image of a page replaces the older one,
// and once the memo is full a page read gets in when it is read again soon
// (Memo::admits_read), so what readers need is kept rather than what the
// writes leave behind (docs/database.md).
#include <cstddef>
#include <cstdint>

namespace ferrovane::persistence::db {

// What the memo holds by default: about 2,000 page images, 8 MiB of file.
inline constexpr std::size_t kPageMemoDefaultCapacity = std::size_t{16} << 20;

// Puts the memo in front of the engine's page functions. Idempotent; done by
// the first connection the process opens, before its codec exists. Returns
// false when the engine's cipher is not the shape the memo knows (the stock
// functions then serve every page).
bool install_page_memo();

// The most the memo holds, in bytes (0 turns it off and empties it).
void set_page_memo_capacity(std::size_t bytes);

// Lets the image the memo holds under `iv` (16 bytes) go, if any: an image
// of a page made ahead of a commit that then did not write it
// (encrypt_ahead.hpp).
void forget_page_image(const unsigned char* iv);

struct PageMemoStats {
  std::uint64_t mac_hits = 0;
  std::uint64_t mac_misses = 0;
  std::uint64_t decrypt_hits = 0;
  std::uint64_t decrypt_misses = 0;
  std::size_t bytes = 0;
  std::size_t entries = 0;
};
PageMemoStats page_memo_stats();

}  // namespace ferrovane::persistence::db
