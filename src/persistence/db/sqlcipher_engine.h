/* The hook of sqlcipher_engine.c, for page_memo.cpp. */
#ifndef FERROVANE_SQLCIPHER_ENGINE_H
#define FERROVANE_SQLCIPHER_ENGINE_H

#ifdef __cplusplus
extern "C" {
#endif

#define FV_SQLCIPHER_IV_SIZE 16
#define FV_SQLCIPHER_DECRYPT 0
#define FV_SQLCIPHER_ENCRYPT 1
#define FV_SQLCIPHER_OK 0
/* The longest key (and HMAC key) of a codec the commit's pages are encrypted ahead for. */
#define FV_SQLCIPHER_MAX_KEY 64

/* The engine's provider functions for a page's HMAC and its cipher. */
typedef int (*fv_sqlcipher_hmac_fn)(void* ctx, int algorithm, unsigned char* hmac_key, int key_sz,
                                    unsigned char* in, int in_sz, unsigned char* in2, int in2_sz,
                                    unsigned char* out);
typedef int (*fv_sqlcipher_cipher_fn)(void* ctx, int mode, unsigned char* key, int key_sz,
                                      unsigned char* iv, unsigned char* in, int in_sz,
                                      unsigned char* out);
/* The provider's random bytes: a page's IV (and the rest of its reserved
   tail) on every page written, and a new file's salt. */
typedef int (*fv_sqlcipher_random_fn)(void* ctx, void* buffer, int length);

/* Puts hmac, cipher and random in place of the registered provider's own,
   which are returned in *stock_hmac, *stock_cipher and *stock_random.
   Returns 1 when wrapped, 0 when the engine could not start or its cipher is
   not the expected shape (the stock functions then stay). Call once, before
   the first connection. */
int fv_sqlcipher_wrap_page_functions(fv_sqlcipher_hmac_fn hmac, fv_sqlcipher_cipher_fn cipher,
                                     fv_sqlcipher_random_fn random,
                                     fv_sqlcipher_hmac_fn* stock_hmac,
                                     fv_sqlcipher_cipher_fn* stock_cipher,
                                     fv_sqlcipher_random_fn* stock_random);

struct sqlite3;

/* A page a commit is about to write: its number, its bytes in the pager's
   cache, and its number as the codec puts it into the page's HMAC. */
typedef struct fv_sqlcipher_page {
  unsigned int pgno;
  const unsigned char* data;
  unsigned char number[4];
} fv_sqlcipher_page;

/* The codec those pages are written through, and the keys of its write context. */
typedef struct fv_sqlcipher_commit {
  void* codec;
  int page_sz; /* bytes of a page */
  int data_sz; /* bytes before the page's reserved tail (IV, HMAC) */
  int key_sz;
  int hmac_algorithm; /* the provider's number for the page HMAC */
  unsigned char key[FV_SQLCIPHER_MAX_KEY];
  unsigned char hmac_key[FV_SQLCIPHER_MAX_KEY];
} fv_sqlcipher_commit;

/* The main database's dirty pages of db's open write transaction, other than
   page 1, at most max of them into pages; when there are min or more, *out
   gets the codec and its keys (untouched otherwise). Returns how many, or -1 when its pages do not
   go the plain keyed way (no codec, no WAL, no write transaction, no HMAC, keys not derived yet, a
   change of key in progress, another provider). The pages stay valid while
   the connection does nothing else. Takes the connection's mutex. */
int fv_sqlcipher_commit_pages(struct sqlite3* db, fv_sqlcipher_page* pages, int min, int max,
                              fv_sqlcipher_commit* out);

/* Encrypts plain (a whole page) into out exactly as the engine writes page
   pgno (> 1) to the WAL: a fresh IV from the provider's random function, the
   cipher and the HMAC with the page number, under the write context. Safe on
   several threads at once for one codec while its connection waits. */
int fv_sqlcipher_encrypt_page(void* codec, unsigned int pgno, const unsigned char* plain,
                              unsigned char* out);

/* Page caches that make room for a write's changed pages. A connection's
   cache holds `cache_size` pages; the pages a write transaction changed stay
   in it until the commit unless they are written out ahead of it (a spill),
   and once they fill it the pages the write reads are dropped as soon as
   they are read. So a write that changes more than the cache holds writes
   its changed pages out, reads back the ones it comes to again, and reads
   again what it read a moment before: its time grows faster than what it
   changes. With these caches, when a cache's pages are nearly all held by
   its write it grows by its usual size (to at most four times it),
   as long as the engine's heap is under its soft limit; past that limit the
   engine spills as before. Only a cache whose pages are held grows: reads
   never do. Put in place as the engine starts (fv_wal_vfs_register), before
   its first cache exists. */
void fv_sqlcipher_install_growing_caches(void);

/* Whether the process's page caches are the growing ones. */
int fv_sqlcipher_growing_caches(void);

/* How many page caches of db are larger than their usual size (grown for a
   write, kept after it). A read never makes such a cache larger than it is
   once it holds its usual size: its pages reuse the least recently used.
   Takes the connection's mutex. */
int fv_sqlcipher_grown_caches(struct sqlite3* db);

/* Puts every page cache of db that grew back to its usual size, freeing the
   pages beyond it (none is held once its transaction ended). Returns how
   many caches it put back. Takes the connection's mutex. */
int fv_sqlcipher_give_back_grown_caches(struct sqlite3* db);

#ifdef __cplusplus
}
#endif

#endif
