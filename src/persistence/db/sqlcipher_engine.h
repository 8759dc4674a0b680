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

#ifdef __cplusplus
}
#endif

#endif
