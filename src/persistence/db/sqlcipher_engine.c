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
    p->hmac = hmac;
    p->cipher = cipher;
    p->random = random;
    wrapped = 1;
  }
  sqlite3_mutex_leave(sqlcipher_mutex(SQLCIPHER_MUTEX_PROVIDER));
  return wrapped;
}
