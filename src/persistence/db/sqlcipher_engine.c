/* The database engine's one translation unit: the SQLCipher amalgamation, and
   the hook through which the process puts its own page functions in front of
   the engine's stock HMAC and cipher (page_memo.cpp).

   Every codec context copies the provider the engine has registered when the
   context is made, and the engine frees that provider and builds a new one
   whenever its last connection closes. Wrapping therefore holds one
   activation for the life of the process: the provider is built once, changed
   once under the engine's provider mutex, and every context made afterwards
   copies the wrapped functions. */

/* The engine asks whether its heap is near its soft limit before a page cache
   takes more memory (and as its sorter decides to write a run out). The
   engine's own answer is renamed fv_heap_nearly_full_void; every question goes
   to fv_heap_nearly_full_, which says no while a write's grown cache is given
   room past the limit (fv_cache_fetch, below). */
#define sqlite3HeapNearlyFull(...) fv_heap_nearly_full_##__VA_ARGS__()
static int fv_heap_nearly_full_(void);

#include "sqlite3.c"

#include "sqlcipher_engine.h"

/* The header's names for the engine's values, which page_memo.cpp cannot see. */
_Static_assert(FV_SQLCIPHER_DECRYPT == CIPHER_DECRYPT, "decrypt mode");
_Static_assert(FV_SQLCIPHER_ENCRYPT == CIPHER_ENCRYPT, "encrypt mode");
_Static_assert(FV_SQLCIPHER_OK == SQLITE_OK, "success code");

/* The cipher function the process put in front of the provider's. A codec
   context whose provider holds another one (made before the wrap) is left to
   the engine's own path. */
static fv_sqlcipher_cipher_fn fv_wrapped_cipher = NULL;

int fv_sqlcipher_wrap_page_functions(fv_sqlcipher_hmac_fn hmac, fv_sqlcipher_cipher_fn cipher,
                                     fv_sqlcipher_random_fn random,
                                     fv_sqlcipher_hmac_fn *stock_hmac,
                                     fv_sqlcipher_cipher_fn *stock_cipher,
                                     fv_sqlcipher_random_fn *stock_random) {
  sqlcipher_provider *p;
  int wrapped = 0;
  if (sqlite3_initialize() != SQLITE_OK) return 0;
  sqlcipher_activate();
  sqlite3_mutex_enter(sqlcipher_mutex(SQLCIPHER_MUTEX_PROVIDER));
  p = sqlcipher_get_provider();
  /* The memo keys a page by its 16-byte IV: any other cipher shape keeps the
     stock functions. */
  if (p != NULL && p->hmac != NULL && p->cipher != NULL && p->random != NULL &&
      p->get_iv_sz != NULL && p->get_iv_sz(NULL) == FV_SQLCIPHER_IV_SIZE && p->hmac != hmac) {
    *stock_hmac = p->hmac;
    *stock_cipher = p->cipher;
    *stock_random = p->random;
    fv_wrapped_cipher = cipher;
    p->hmac = hmac;
    p->cipher = cipher;
    p->random = random;
    wrapped = 1;
  }
  sqlite3_mutex_leave(sqlcipher_mutex(SQLCIPHER_MUTEX_PROVIDER));
  return wrapped;
}

/* The codec of the main database when a commit of `db` would write its pages
   in the plain keyed case: a WAL file, a write transaction open, HMAC on, the
   process's functions in place, and both contexts holding the same derived
   keys (no change of key in progress). NULL otherwise. */
static codec_ctx *fv_plain_keyed_codec(sqlite3 *db, Pager **pager) {
  Btree *bt;
  Pager *p;
  codec_ctx *ctx;
  if (db == NULL || db->nDb < 1 || (bt = db->aDb[0].pBt) == NULL) return NULL;
  p = sqlite3BtreePager(bt);
  /* A file that vacuums itself moves and drops pages inside its commit,
     while the commit's pages may still be read for their images. */
  if (sqlite3BtreeGetAutoVacuum(bt) != BTREE_AUTOVACUUM_NONE) return NULL;
  if (p == NULL || !pagerUseWal(p) || p->eState < PAGER_WRITER_CACHEMOD || p->memDb ||
      p->xCodec != sqlite3Codec || (ctx = (codec_ctx *)p->pCodec) == NULL)
    return NULL;
  if (ctx->read_ctx == NULL || ctx->write_ctx == NULL || ctx->provider == NULL ||
      fv_wrapped_cipher == NULL || ctx->provider->cipher != fv_wrapped_cipher)
    return NULL;
  if (!SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_HMAC) || ctx->read_ctx->derive_key ||
      ctx->write_ctx->derive_key || ctx->key_sz <= 0 || ctx->key_sz > FV_SQLCIPHER_MAX_KEY ||
      ctx->iv_sz != FV_SQLCIPHER_IV_SIZE || ctx->page_sz != p->pageSize ||
      ctx->write_ctx->key == NULL || ctx->write_ctx->hmac_key == NULL ||
      ctx->read_ctx->key == NULL || ctx->read_ctx->hmac_key == NULL)
    return NULL;
  if (sqlcipher_memcmp(ctx->read_ctx->key, ctx->write_ctx->key, ctx->key_sz) != 0 ||
      sqlcipher_memcmp(ctx->read_ctx->hmac_key, ctx->write_ctx->hmac_key, ctx->key_sz) != 0)
    return NULL;
  *pager = p;
  return ctx;
}

int fv_sqlcipher_commit_pages(sqlite3 *db, fv_sqlcipher_page *pages, int min, int max,
                              fv_sqlcipher_commit *out) {
  Pager *pager = NULL;
  codec_ctx *ctx;
  PgHdr *pg;
  int n = 0;
  if (db == NULL || pages == NULL || out == NULL || max <= 0) return -1;
  sqlite3_mutex_enter(db->mutex);
  ctx = fv_plain_keyed_codec(db, &pager);
  if (ctx == NULL) {
    sqlite3_mutex_leave(db->mutex);
    return -1;
  }
  /* The pager's dirty pages, read where they are: the commit sorts the list
     and writes every page up to the database's size (pagerWalFrames). Page 1
     carries the file's header in the clear and is left to the engine. */
  for (pg = pager->pPCache->pDirty; pg != NULL && n < max; pg = pg->pDirtyNext) {
    if (pg->pgno <= 1 || pg->pgno > pager->dbSize || pg->pData == NULL) continue;
    pages[n].pgno = pg->pgno;
    pages[n].data = (const unsigned char *)pg->pData;
    if (SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_LE_PGNO)) {
      sqlcipher_put4byte_le(pages[n].number, pg->pgno);
    } else if (SQLCIPHER_FLAG_GET(ctx->flags, CIPHER_FLAG_BE_PGNO)) {
      sqlite3Put4byte(pages[n].number, pg->pgno);
    } else {
      memcpy(pages[n].number, &pg->pgno, sizeof(pg->pgno));
    }
    ++n;
  }
  if (n < min) {
    sqlite3_mutex_leave(db->mutex);
    return n;
  }
  out->codec = ctx;
  out->page_sz = ctx->page_sz;
  out->data_sz = ctx->page_sz - ctx->reserve_sz;
  out->key_sz = ctx->key_sz;
  out->hmac_algorithm = ctx->hmac_algorithm;
  memcpy(out->key, ctx->write_ctx->key, ctx->key_sz);
  memcpy(out->hmac_key, ctx->write_ctx->hmac_key, ctx->key_sz);
  sqlite3_mutex_leave(db->mutex);
  return n;
}

int fv_sqlcipher_encrypt_page(void *codec, unsigned int pgno, const unsigned char *plain,
                              unsigned char *out) {
  codec_ctx *ctx = (codec_ctx *)codec;
  /* What sqlite3Codec does for a page past the first written to the WAL
     (CODEC_WRITE_OP): the write context, the whole page, into `out`. */
  if (ctx == NULL || pgno <= 1) return SQLITE_MISUSE;
  return sqlcipher_page_cipher(ctx, CIPHER_WRITE_CTX, pgno, CIPHER_ENCRYPT, ctx->page_sz,
                               (unsigned char *)plain, out);
}

/* ---- Page caches that make room for a write's changed pages ------------- */

/* The most a cache grows to, in times its usual size. */
#define FV_CACHE_GROWTH_LIMIT 4

/* The engine's heap a write's grown cache may take its pages up to, past the
   soft limit: a third more than that limit, 64 MiB for the process with its
   48 MiB (one more usual cache). Twice the limit let the evaluations
   benchmark's bulk writes take the process to 168.6 MiB resident instead of
   138.7. */
#define FV_WRITE_HEAP_CEILING(limit) ((limit) + (limit) / 3)

/* Set on the thread of a fetch into a write's grown cache while the heap is
   under that ceiling: the engine's page cache then takes a new page's memory
   as it would under the soft limit, instead of reusing the least recently
   used page held. */
static _Thread_local int fv_write_heap_room = 0;

static int fv_heap_nearly_full_(void) {
  return !fv_write_heap_room && fv_heap_nearly_full_void();
}

typedef struct fv_growing_cache {
  sqlite3_pcache *inner;
  int usual;     /* pages, as the connection's cache_size gives them */
  int size;      /* pages in force: usual, or more while its write holds them */
  int purgeable; /* only a file's cache drops pages (and grows) */
  unsigned max_before_parked; /* the inner cache's largest key before a page
                                 took the locking page's number (fv_cache_rekey) */
} fv_growing_cache;

static sqlite3_pcache_methods2 fv_stock_caches;
static int fv_caches_installed = 0;

static int fv_cache_init(void *arg) { return fv_stock_caches.xInit(arg); }

static void fv_cache_shutdown(void *arg) {
  if (fv_stock_caches.xShutdown != NULL) fv_stock_caches.xShutdown(arg);
}

static sqlite3_pcache *fv_cache_create(int page_size, int extra, int purgeable) {
  fv_growing_cache *c = (fv_growing_cache *)sqlite3_malloc(sizeof *c);
  if (c == NULL) return NULL;
  c->inner = fv_stock_caches.xCreate(page_size, extra, purgeable);
  if (c->inner == NULL) {
    sqlite3_free(c);
    return NULL;
  }
  c->usual = 0;
  c->size = 0;
  c->purgeable = purgeable;
  c->max_before_parked = 0;
  return (sqlite3_pcache *)c;
}

static void fv_cache_size(sqlite3_pcache *p, int pages) {
  fv_growing_cache *c = (fv_growing_cache *)p;
  c->usual = pages;
  c->size = pages;
  fv_stock_caches.xCachesize(c->inner, pages);
}

static int fv_cache_page_count(sqlite3_pcache *p) {
  return fv_stock_caches.xPagecount(((fv_growing_cache *)p)->inner);
}

/* Whether the engine's heap is under the ceiling a write's grown cache may
   take it to past the soft limit. Read as the engine's own malloc reads it,
   without its mutex: asked on every page a write makes while past the
   limit. */
static int fv_under_write_ceiling(void) {
  const sqlite3_int64 limit = mem0.alarmThreshold;
  return limit <= 0 ||
         sqlite3StatusValue(SQLITE_STATUS_MEMORY_USED) < FV_WRITE_HEAP_CEILING(limit);
}

/* A fetch that takes a new page's memory as it would under the soft limit. */
static sqlite3_pcache_page *fv_fetch_with_room(fv_growing_cache *c, unsigned key) {
  sqlite3_pcache_page *page;
  fv_write_heap_room = 1;
  page = fv_stock_caches.xFetch(c->inner, key, 1);
  fv_write_heap_room = 0;
  return page;
}

/* Whether the cache should grow for its write before it makes room for one
   more page: nearly every page is held (the write's changed pages, as
   nothing else holds many: the engine's cache would refuse the page at
   "create if easily done" and write a changed page out); or the engine's
   cache would reuse its least recently used page for the new one, often one
   the write comes back to: under the heap's soft limit when it is full and
   the write holds some of it, past the limit (where it reuses a page for
   every page made) when the write holds a quarter of it. */
static int fv_write_outgrows(fv_growing_cache *c, int past_limit) {
  PCache1 *inner = (PCache1 *)c->inner;
  unsigned held;
  int outgrows;
  pcache1EnterMutex(inner->pGroup);
  held = inner->nPage - inner->nRecyclable;
  outgrows = held >= inner->n90pct ||
             (held > 0 && (past_limit ? held * 4 >= inner->nMax : inner->nPage + 1 >= inner->nMax));
  pcache1LeaveMutex(inner->pGroup);
  return outgrows;
}

/* A read's fetch into a cache a write left grown (kept after its commit for
   the next write, fv_sqlcipher_grown_caches): once the cache holds its usual
   size, the page it makes reuses the least recently used one instead of
   taking the room the write left, so reads never make it larger. */
static sqlite3_pcache_page *fv_read_within_usual(fv_growing_cache *c, unsigned key) {
  PCache1 *inner = (PCache1 *)c->inner;
  sqlite3_pcache_page *page;
  unsigned held_max;
  page = fv_stock_caches.xFetch(c->inner, key, 0);
  if (page != NULL || inner->nPage < (unsigned)c->usual || inner->nRecyclable == 0)
    return page != NULL ? page : fv_stock_caches.xFetch(c->inner, key, 2);
  /* The stock cache reuses a page once one more would reach its maximum. */
  held_max = inner->nMax;
  inner->nMax = inner->nPage;
  page = fv_stock_caches.xFetch(c->inner, key, 2);
  inner->nMax = held_max;
  return page;
}

static sqlite3_pcache_page *fv_cache_fetch(sqlite3_pcache *p, unsigned key, int create) {
  fv_growing_cache *c = (fv_growing_cache *)p;
  sqlite3_pcache_page *page;
  int past_limit;
  int room;
  if (create == 2 && c->purgeable && c->size > c->usual && c->usual > 0 &&
      fv_stock_caches.xFetch == pcache1Fetch)
    return fv_read_within_usual(c, key);
  /* Only a write transaction's fetch makes a page "if easily done" (1): a
     read's is 2, a lookup 0. */
  if (create != 1 || !c->purgeable || c->usual <= 0 || fv_stock_caches.xFetch != pcache1Fetch)
    return fv_stock_caches.xFetch(c->inner, key, create);
  page = fv_stock_caches.xFetch(c->inner, key, 0);
  if (page != NULL) return page;
  /* A page to make. The cache grows by its usual size when its write
     outgrows it, while the engine's heap is under its soft limit or, past
     it, under the ceiling. */
  past_limit = sqlite3HeapNearlyFull();
  room = past_limit && fv_under_write_ceiling();
  if (c->size < c->usual * FV_CACHE_GROWTH_LIMIT && (!past_limit || room) &&
      fv_write_outgrows(c, past_limit)) {
    c->size += c->usual;
    fv_stock_caches.xCachesize(c->inner, c->size);
  }
  /* A cache that grew for its write takes memory past the soft limit, up to
     the ceiling, for the pages the write reads as for those it changes.
     Past the limit the engine's cache would reuse its least recently used
     page for every page made, and the pages a large write reads are mostly
     ones it comes back to (each line's rows sit in the same product-keyed
     indexes): a page reused is read and decrypted again. */
  page = room && c->size > c->usual ? fv_fetch_with_room(c, key)
                                    : fv_stock_caches.xFetch(c->inner, key, 1);
  /* No room to grow, and the engine would write one of the write's changed
     pages out ahead of its commit (to read it back when it comes to it
     again, and write it once more at the commit): while the cache still
     holds pages it only read, one of those is reused instead, the least
     recently used, taking no more memory. */
  if (page == NULL && ((PCache1 *)c->inner)->nRecyclable > 0)
    page = fv_stock_caches.xFetch(c->inner, key, 2);
  return page;
}

static void fv_cache_unpin(sqlite3_pcache *p, sqlite3_pcache_page *page, int discard) {
  fv_stock_caches.xUnpin(((fv_growing_cache *)p)->inner, page, discard);
}

/* A balance of a b-tree that swaps two pages' numbers parks one of them
   under the locking page's number (the page past the first gigabyte, never
   a page of the file) for the moment of the swap. The stock cache keeps the
   largest key it has seen until its next truncation, and every transaction
   ends with one to the file's size: past the hash table's size of keys it
   walks the whole table, every page the cache holds. So after one such swap
   each commit or rollback walked some 4,000 pages (0.2 ms a commit of the
   accrual run's 1,000 write transactions of one plan). The largest key is
   put back as the page leaves the parking place: no page was made in
   between, so none is above it. */
static void fv_cache_rekey(sqlite3_pcache *p, sqlite3_pcache_page *page, unsigned from,
                           unsigned to) {
  fv_growing_cache *c = (fv_growing_cache *)p;
  if (fv_stock_caches.xRekey != pcache1Rekey) {
    fv_stock_caches.xRekey(c->inner, page, from, to);
    return;
  }
  PCache1 *inner = (PCache1 *)c->inner;
  const unsigned locking = (unsigned)(PENDING_BYTE / inner->szPage) + 1;
  if (to == locking) c->max_before_parked = inner->iMaxKey;
  fv_stock_caches.xRekey(c->inner, page, from, to);
  if (from == locking) {
    pcache1EnterMutex(inner->pGroup);
    if (inner->iMaxKey == locking)
      inner->iMaxKey = c->max_before_parked > to ? c->max_before_parked : to;
    pcache1LeaveMutex(inner->pGroup);
  }
}

static void fv_cache_truncate(sqlite3_pcache *p, unsigned limit) {
  fv_stock_caches.xTruncate(((fv_growing_cache *)p)->inner, limit);
}

static void fv_cache_destroy(sqlite3_pcache *p) {
  fv_growing_cache *c = (fv_growing_cache *)p;
  fv_stock_caches.xDestroy(c->inner);
  sqlite3_free(c);
}

static void fv_cache_shrink(sqlite3_pcache *p) {
  if (fv_stock_caches.xShrink != NULL) fv_stock_caches.xShrink(((fv_growing_cache *)p)->inner);
}

void fv_sqlcipher_install_growing_caches(void) {
  static const sqlite3_pcache_methods2 growing = {
      1,           NULL,          fv_cache_init,   fv_cache_shutdown,   fv_cache_create,
      fv_cache_size, fv_cache_page_count, fv_cache_fetch, fv_cache_unpin, fv_cache_rekey,
      fv_cache_truncate, fv_cache_destroy, fv_cache_shrink};
  /* Called as the engine finishes starting: its caches' functions are
     initialised and no cache exists yet. Again after a shutdown and a new
     start, when they are already in place. */
  if (sqlite3GlobalConfig.pcache2.xFetch == fv_cache_fetch) return;
  if (sqlite3GlobalConfig.pcache2.iVersion < 1 || sqlite3GlobalConfig.pcache2.xShrink == NULL)
    return;
  fv_stock_caches = sqlite3GlobalConfig.pcache2;
  sqlite3_pcache_methods2 methods = growing;
  methods.pArg = fv_stock_caches.pArg;
  sqlite3GlobalConfig.pcache2 = methods;
  fv_caches_installed = 1;
}

int fv_sqlcipher_growing_caches(void) {
  return fv_caches_installed && sqlite3GlobalConfig.pcache2.xFetch == fv_cache_fetch;
}

int fv_sqlcipher_grown_caches(sqlite3 *db) {
  int i;
  int grown = 0;
  if (db == NULL || !fv_sqlcipher_growing_caches()) return 0;
  sqlite3_mutex_enter(db->mutex);
  for (i = 0; i < db->nDb; i++) {
    Btree *bt = db->aDb[i].pBt;
    PCache *cache;
    if (bt == NULL) continue;
    cache = sqlite3BtreePager(bt)->pPCache;
    if (cache == NULL || cache->pCache == NULL) continue;
    if (((fv_growing_cache *)cache->pCache)->size > ((fv_growing_cache *)cache->pCache)->usual)
      ++grown;
  }
  sqlite3_mutex_leave(db->mutex);
  return grown;
}

int fv_sqlcipher_give_back_grown_caches(sqlite3 *db) {
  int i;
  int given = 0;
  if (db == NULL || !fv_sqlcipher_growing_caches()) return 0;
  sqlite3_mutex_enter(db->mutex);
  for (i = 0; i < db->nDb; i++) {
    Btree *bt = db->aDb[i].pBt;
    PCache *cache;
    fv_growing_cache *c;
    if (bt == NULL) continue;
    cache = sqlite3BtreePager(bt)->pPCache;
    if (cache == NULL || cache->pCache == NULL) continue;
    c = (fv_growing_cache *)cache->pCache;
    if (c->size <= c->usual) continue;
    c->size = c->usual;
    fv_stock_caches.xCachesize(c->inner, c->usual);
    ++given;
  }
  sqlite3_mutex_leave(db->mutex);
  return given;
}
