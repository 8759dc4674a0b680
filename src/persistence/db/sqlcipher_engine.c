/* The database engine's one translation unit: the SQLCipher amalgamation, and
   the hook through which the process puts its own page functions in front of
   the engine's stock HMAC and cipher (page_memo.cpp).

   Every codec context copies the provider the engine has registered when the
   context is made, and the engine frees that provider and builds a new one
   whenever its last connection closes. Wrapping therefore holds one
   activation for the life of the process: the provider is built once, changed
   once under the engine's provider mutex, and every context made afterwards
   copies the wrapped functions. */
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
