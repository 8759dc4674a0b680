/* The engine's files, opened through a thin layer over its own unix files
   that writes a write-ahead log's frames in few large writes instead of two
   per frame (the frame's 24-byte header, then its page).

   The layer is the engine's default file layer, registered at the end of the
   engine's own start-up (SQLITE_EXTRA_INIT, cmake/sqlcipher.cmake): every
   connection the process opens goes through it. Only two kinds of file are
   touched. A main database file keeps the unix file's every method and adds
   one duty: the log's gathered writes are settled when the connection gives
   up the log's write lock. A log file gathers
   appended writes in a buffer of its own, of at most kGatherCapacity bytes
   (about 31 frames of 4 KiB pages).
   Journals, temporary files and everything else are the unix files
   themselves. Nothing written changes, only how many calls write it: the
   files stay byte for byte what the engine alone would write.

   The rules, which together keep every reader and every failure exactly as
   they are without the layer:

   1. Writes are gathered only while this connection holds the log's write
      lock (offset 0 of the shared-memory locks, taken on the database file).
      Every write to a log, by any connection of any process, is made under
      that lock, so nothing another handle reads or writes can meet a write
      still in the buffer of this one. Outside it (exclusive locking mode,
      which takes no shared-memory locks, or a log whose database file is not
      known) every write goes straight to the file.
   2. A committed transaction is in the file before the engine publishes it
      to readers. The commit frame is the one frame whose header carries the
      database's size after the commit (its second big-endian 32-bit field,
      zero in every other frame). The write of its page, which the engine
      makes right after its header, writes out the buffer inside that same
      call, before the engine updates the shared index that readers follow,
      so an error comes back as that write's error and fails the commit.
   3. Only appends are gathered. A write continues the buffer when it starts
      where the buffer ends. With an empty buffer, only a frame header or the
      log's own header (32 bytes at offset 0) starts one: frames the engine
      rewrites in place (pages written twice in a transaction whose cache
      spilled, and the headers whose checksums it then recomputes) do not
      continue the buffer, so the buffer is written out first and they go
      straight to the file. A commit frame's header that does not continue
      the buffer goes straight through too, and so does its page: a header
      rewritten in place is not followed by its page, and must not wait.
   4. Before any other call on the log (a read, for a page the transaction
      spilled; a sync; its size; a truncation; a file control; a lock; its
      close) the buffer is written out, so the call sees the file the engine
      expects. Only the two questions about the device skip this.
   5. When the connection gives up the write lock, the buffer is written out
      before the lock goes. Whatever is still buffered then belongs to no
      commit (rule 2): the frames of a transaction that spilled its cache and
      rolled back. The engine would have written them too; they are written
      here so that nothing of this connection's can land on the file after
      another writer's frames. If that write fails the frames are dropped:
      no committed transaction needs them.
   6. A failed write of the buffer drops it and leaves the log failed until
      the write lock is given up: every later call on it answers that error.
      A transaction whose spilled frames were lost can then never commit
      (its commit frame cannot be written) and the engine rolls it back.

   A database file and its log belong to one pager, so to one connection:
   the log finds its database file by the engine's name for it (the pointer
   sqlite3_filename_database gives for the log's name is the very pointer the
   database file was opened with). Both are used only by their connection,
   under its mutex; the list of open database files has a mutex of its own. */
#include <pthread.h>
#include <stdatomic.h>
#include <stddef.h>
#include <string.h>

#include "sqlcipher_engine.h"
#include "sqlite3.h"
#include "wal_vfs.h"

enum {
  kFrameHeaderSize = 24,
  kLogHeaderSize = 32,
  kWriteLock = 0,
  /* The most the unix file writes in one call (it masks a larger amount). */
  kGatherCapacity = 0x1ffff,
};

typedef struct LogFile LogFile;

typedef struct DatabaseFile {
  sqlite3_file base;
  sqlite3_file* real;
  const char* name; /* the engine's name, which its log's name leads back to */
  LogFile* log;     /* its open log, when one is gathered */
  int writing;      /* the connection holds the log's write lock */
  struct DatabaseFile* next;
} DatabaseFile;

struct LogFile {
  sqlite3_file base;
  sqlite3_file* real;
  DatabaseFile* db; /* the log's database file, or NULL: nothing is gathered */
  unsigned char* buffer;
  sqlite3_int64 start; /* the file offset of buffer[0] */
  int used;
  int commit_pending; /* the buffer ends with a commit frame's header */
  int failed;         /* the error of a lost buffer, until the write lock goes */
};

/* Both kinds of file keep the unix file right after their own fields. */
#define FV_ALIGNED(n) (((n) + 15) & ~(size_t)15)
#define FV_HEADER_SIZE \
  FV_ALIGNED(sizeof(DatabaseFile) > sizeof(LogFile) ? sizeof(DatabaseFile) : sizeof(LogFile))

static sqlite3_vfs* g_unix;
static sqlite3_vfs g_vfs;
static DatabaseFile* g_open_databases;
static pthread_mutex_t g_open_lock = PTHREAD_MUTEX_INITIALIZER;
static atomic_llong g_writes_asked;
static atomic_llong g_writes_made;

_Static_assert(offsetof(DatabaseFile, real) == offsetof(LogFile, real),
               "one place for the unix file");

static sqlite3_file* real_of(sqlite3_file* f) {
  return ((DatabaseFile*)f)->real;
}

static unsigned be32(const unsigned char* p) {
  return ((unsigned)p[0] << 24) | ((unsigned)p[1] << 16) | ((unsigned)p[2] << 8) | p[3];
}

/* ---- the log ---- */

static int log_write_through(LogFile* l, const void* data, int amount, sqlite3_int64 offset) {
  atomic_fetch_add_explicit(&g_writes_made, 1, memory_order_relaxed);
  return l->real->pMethods->xWrite(l->real, data, amount, offset);
}

/* Writes the buffer out. On failure the buffer is dropped and the log stays
   failed until the write lock goes (rule 6). */
static int log_flush(LogFile* l) {
  int rc;
  if (l->failed) return l->failed;
  l->commit_pending = 0;
  if (l->used == 0) return SQLITE_OK;
  rc = log_write_through(l, l->buffer, l->used, l->start);
  l->used = 0;
  if (rc != SQLITE_OK) l->failed = rc;
  return rc;
}

/* The write lock goes: the buffer reaches the file or is dropped (rule 5). */
static void log_settle(LogFile* l) {
  (void)log_flush(l);
  l->used = 0;
  l->commit_pending = 0;
  l->failed = 0;
}

static int log_gathers(LogFile* l) {
  if (l->db == NULL || !l->db->writing) return 0;
  if (l->buffer == NULL) l->buffer = sqlite3_malloc(kGatherCapacity);
  return l->buffer != NULL;
}

static int log_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  LogFile* l = (LogFile*)f;
  const unsigned char* bytes = data;
  const int header = amount == kFrameHeaderSize && offset >= kLogHeaderSize;
  const int commit_header = header && be32(bytes + 4) != 0;
  int rc;
  atomic_fetch_add_explicit(&g_writes_asked, 1, memory_order_relaxed);
  if (l->failed) return l->failed;
  if (!log_gathers(l)) {
    rc = log_flush(l);
    return rc != SQLITE_OK ? rc : log_write_through(l, data, amount, offset);
  }
  if (l->used > 0 && offset == l->start + l->used) {
    /* An append: into the buffer, written out first when it would not fit. */
    const int completes_commit = l->commit_pending;
    if (l->used + amount > kGatherCapacity) {
      rc = log_flush(l);
      if (rc != SQLITE_OK) return rc;
    }
    if (amount > kGatherCapacity) {
      rc = log_write_through(l, data, amount, offset);
      if (rc != SQLITE_OK) return rc;
    } else {
      if (l->used == 0) l->start = offset;
      memcpy(l->buffer + l->used, data, (size_t)amount);
      l->used += amount;
    }
    if (completes_commit) return log_flush(l);
    l->commit_pending = commit_header;
    return SQLITE_OK;
  }
  /* Not an append to the buffer: what is buffered goes first. */
  rc = log_flush(l);
  if (rc != SQLITE_OK) return rc;
  if ((header && !commit_header) || (offset == 0 && amount == kLogHeaderSize)) {
    l->start = offset;
    memcpy(l->buffer, data, (size_t)amount);
    l->used = amount;
    return SQLITE_OK;
  }
  return log_write_through(l, data, amount, offset);
}

static int log_close(sqlite3_file* f) {
  LogFile* l = (LogFile*)f;
  int rc = l->failed ? SQLITE_OK : log_flush(l);
  int closed;
  pthread_mutex_lock(&g_open_lock);
  if (l->db != NULL && l->db->log == l) l->db->log = NULL;
  l->db = NULL;
  pthread_mutex_unlock(&g_open_lock);
  sqlite3_free(l->buffer);
  l->buffer = NULL;
  closed = l->real->pMethods->xClose(l->real);
  return rc != SQLITE_OK ? rc : closed;
}

/* Every other call on the log finds the buffer written out (rule 4). */
#define FV_FLUSHED(f)                           \
  do {                                          \
    const int flushed = log_flush((LogFile*)f); \
    if (flushed != SQLITE_OK) return flushed;   \
  } while (0)

static int log_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xRead(real_of(f), out, amount, offset);
}
static int log_truncate(sqlite3_file* f, sqlite3_int64 size) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
static int log_sync(sqlite3_file* f, int flags) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
static int log_file_size(sqlite3_file* f, sqlite3_int64* size) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
static int log_lock(sqlite3_file* f, int level) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xLock(real_of(f), level);
}
static int log_unlock(sqlite3_file* f, int level) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
static int log_check_reserved(sqlite3_file* f, int* out) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
static int log_file_control(sqlite3_file* f, int op, void* arg) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
static int log_sector_size(sqlite3_file* f) {
  return real_of(f)->pMethods->xSectorSize(real_of(f));
}
static int log_device(sqlite3_file* f) {
  return real_of(f)->pMethods->xDeviceCharacteristics(real_of(f));
}
static int log_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
static int log_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xShmLock(real_of(f), offset, n, flags);
}
static void log_shm_barrier(sqlite3_file* f) {
  real_of(f)->pMethods->xShmBarrier(real_of(f));
}
static int log_shm_unmap(sqlite3_file* f, int delete_flag) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xShmUnmap(real_of(f), delete_flag);
}
static int log_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  FV_FLUSHED(f);
  return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}
static int log_unfetch(sqlite3_file* f, sqlite3_int64 offset, void* page) {
  return real_of(f)->pMethods->xUnfetch(real_of(f), offset, page);
}

/* ---- the database file ---- */

static int db_close(sqlite3_file* f) {
  DatabaseFile* d = (DatabaseFile*)f;
  DatabaseFile** at;
  int rc = SQLITE_OK;
  if (d->log != NULL) rc = log_flush(d->log);
  pthread_mutex_lock(&g_open_lock);
  for (at = &g_open_databases; *at != NULL; at = &(*at)->next) {
    if (*at == d) {
      *at = d->next;
      break;
    }
  }
  if (d->log != NULL) d->log->db = NULL;
  d->log = NULL;
  pthread_mutex_unlock(&g_open_lock);
  {
    const int closed = d->real->pMethods->xClose(d->real);
    return rc != SQLITE_OK ? rc : closed;
  }
}

/* The connection's shared memory goes, and its locks with it. */
static int db_shm_unmap(sqlite3_file* f, int delete_flag) {
  DatabaseFile* d = (DatabaseFile*)f;
  if (d->log != NULL) log_settle(d->log);
  d->writing = 0;
  return d->real->pMethods->xShmUnmap(d->real, delete_flag);
}

static int db_shm_lock(sqlite3_file* f, int offset, int n, int flags) {
  DatabaseFile* d = (DatabaseFile*)f;
  const int covers_write_lock = offset <= kWriteLock && kWriteLock < offset + n;
  int rc;
  if (covers_write_lock && (flags & SQLITE_SHM_UNLOCK) != 0) {
    if (d->log != NULL) log_settle(d->log);
    d->writing = 0;
  }
  rc = d->real->pMethods->xShmLock(d->real, offset, n, flags);
  if (covers_write_lock && rc == SQLITE_OK && flags == (SQLITE_SHM_LOCK | SQLITE_SHM_EXCLUSIVE))
    d->writing = 1;
  return rc;
}

static int db_read(sqlite3_file* f, void* out, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xRead(real_of(f), out, amount, offset);
}
static int db_write(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset) {
  return real_of(f)->pMethods->xWrite(real_of(f), data, amount, offset);
}
static int db_truncate(sqlite3_file* f, sqlite3_int64 size) {
  return real_of(f)->pMethods->xTruncate(real_of(f), size);
}
static int db_sync(sqlite3_file* f, int flags) {
  return real_of(f)->pMethods->xSync(real_of(f), flags);
}
static int db_file_size(sqlite3_file* f, sqlite3_int64* size) {
  return real_of(f)->pMethods->xFileSize(real_of(f), size);
}
static int db_lock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xLock(real_of(f), level);
}
static int db_unlock(sqlite3_file* f, int level) {
  return real_of(f)->pMethods->xUnlock(real_of(f), level);
}
static int db_check_reserved(sqlite3_file* f, int* out) {
  return real_of(f)->pMethods->xCheckReservedLock(real_of(f), out);
}
static int db_file_control(sqlite3_file* f, int op, void* arg) {
  return real_of(f)->pMethods->xFileControl(real_of(f), op, arg);
}
static int db_shm_map(sqlite3_file* f, int region, int size, int extend, void volatile** out) {
  return real_of(f)->pMethods->xShmMap(real_of(f), region, size, extend, out);
}
static int db_fetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out) {
  return real_of(f)->pMethods->xFetch(real_of(f), offset, amount, out);
}

/* The method tables at each version the unix file may report, so that the
   engine never calls a method the file beneath does not have. */
#define FV_METHODS(version, p)                                                                    \
  {                                                                                               \
    version, p##close, p##read, p##write, p##truncate, p##sync, p##file_size, p##lock, p##unlock, \
        p##check_reserved, p##file_control, log_sector_size, log_device, p##shm_map, p##shm_lock, \
        log_shm_barrier, p##shm_unmap, p##fetch, log_unfetch                                      \
  }

static const sqlite3_io_methods g_db_methods[4] = {FV_METHODS(0, db_), FV_METHODS(1, db_),
                                                   FV_METHODS(2, db_), FV_METHODS(3, db_)};
static const sqlite3_io_methods g_log_methods[4] = {FV_METHODS(0, log_), FV_METHODS(1, log_),
                                                    FV_METHODS(2, log_), FV_METHODS(3, log_)};

static int methods_version(const sqlite3_file* real) {
  const int v = real->pMethods->iVersion;
  return v < 0 ? 0 : v > 3 ? 3 : v;
}

/* ---- the file layer ---- */

static int vfs_open(sqlite3_vfs* vfs, sqlite3_filename name, sqlite3_file* file, int flags,
                    int* out_flags) {
  const int kind = flags & (SQLITE_OPEN_MAIN_DB | SQLITE_OPEN_WAL);
  sqlite3_file* real = (sqlite3_file*)((char*)file + FV_HEADER_SIZE);
  int rc;
  (void)vfs;
  if (name == NULL || (kind != SQLITE_OPEN_MAIN_DB && kind != SQLITE_OPEN_WAL))
    return g_unix->xOpen(g_unix, name, file, flags, out_flags);
  memset(file, 0, FV_HEADER_SIZE);
  rc = g_unix->xOpen(g_unix, name, real, flags, out_flags);
  if (rc != SQLITE_OK || real->pMethods == NULL) {
    if (rc == SQLITE_OK && real->pMethods == NULL) rc = SQLITE_CANTOPEN;
    file->pMethods = NULL;
    return rc;
  }
  if (kind == SQLITE_OPEN_MAIN_DB) {
    DatabaseFile* d = (DatabaseFile*)file;
    d->real = real;
    d->name = name;
    d->base.pMethods = &g_db_methods[methods_version(real)];
    pthread_mutex_lock(&g_open_lock);
    d->next = g_open_databases;
    g_open_databases = d;
    pthread_mutex_unlock(&g_open_lock);
  } else {
    LogFile* l = (LogFile*)file;
    const char* db_name = sqlite3_filename_database(name);
    DatabaseFile* d;
    l->real = real;
    l->base.pMethods = &g_log_methods[methods_version(real)];
    pthread_mutex_lock(&g_open_lock);
    for (d = g_open_databases; d != NULL; d = d->next) {
      if (d->name == db_name && d->log == NULL) {
        d->log = l;
        l->db = d;
        break;
      }
    }
    pthread_mutex_unlock(&g_open_lock);
  }
  return SQLITE_OK;
}

static int vfs_delete(sqlite3_vfs* v, const char* name, int sync_dir) {
  (void)v;
  return g_unix->xDelete(g_unix, name, sync_dir);
}
static int vfs_access(sqlite3_vfs* v, const char* name, int flags, int* out) {
  (void)v;
  return g_unix->xAccess(g_unix, name, flags, out);
}
static int vfs_full_pathname(sqlite3_vfs* v, const char* name, int n, char* out) {
  (void)v;
  /* A file named through the descriptor of a folder the process holds open
     ("/proc/self/fd/<n>/<file>", a chosen backup's folder) is kept as named:
     the system resolves that name to the folder held, while resolving the
     link here would turn it back into the folder's path, which may lead to
     another folder by the time the file is opened. */
  static const char kHeld[] = "/proc/self/fd/";
  const size_t length = strlen(name);
  if (strncmp(name, kHeld, sizeof kHeld - 1) == 0 && strstr(name, "/../") == NULL &&
      strstr(name, "/./") == NULL && length < (size_t)n) {
    memcpy(out, name, length + 1);
    return SQLITE_OK;
  }
  return g_unix->xFullPathname(g_unix, name, n, out);
}
static void* vfs_dl_open(sqlite3_vfs* v, const char* name) {
  (void)v;
  return g_unix->xDlOpen(g_unix, name);
}
static void vfs_dl_error(sqlite3_vfs* v, int n, char* out) {
  (void)v;
  g_unix->xDlError(g_unix, n, out);
}
static void (*vfs_dl_sym(sqlite3_vfs* v, void* handle, const char* symbol))(void) {
  (void)v;
  return g_unix->xDlSym(g_unix, handle, symbol);
}
static void vfs_dl_close(sqlite3_vfs* v, void* handle) {
  (void)v;
  g_unix->xDlClose(g_unix, handle);
}
static int vfs_randomness(sqlite3_vfs* v, int n, char* out) {
  (void)v;
  return g_unix->xRandomness(g_unix, n, out);
}
static int vfs_sleep(sqlite3_vfs* v, int micros) {
  (void)v;
  return g_unix->xSleep(g_unix, micros);
}
static int vfs_current_time(sqlite3_vfs* v, double* out) {
  (void)v;
  return g_unix->xCurrentTime(g_unix, out);
}
static int vfs_last_error(sqlite3_vfs* v, int n, char* out) {
  (void)v;
  return g_unix->xGetLastError(g_unix, n, out);
}
static int vfs_current_time_int64(sqlite3_vfs* v, sqlite3_int64* out) {
  (void)v;
  return g_unix->xCurrentTimeInt64(g_unix, out);
}
static int vfs_set_system_call(sqlite3_vfs* v, const char* name, sqlite3_syscall_ptr call) {
  (void)v;
  return g_unix->xSetSystemCall(g_unix, name, call);
}
static sqlite3_syscall_ptr vfs_get_system_call(sqlite3_vfs* v, const char* name) {
  (void)v;
  return g_unix->xGetSystemCall(g_unix, name);
}
static const char* vfs_next_system_call(sqlite3_vfs* v, const char* name) {
  (void)v;
  return g_unix->xNextSystemCall(g_unix, name);
}

int fv_wal_vfs_register(const char* unused) {
  (void)unused;
  /* The engine's start is also where its page caches are put in place. */
  fv_sqlcipher_install_growing_caches();
  if (g_unix == NULL) {
    sqlite3_vfs* unix_vfs = sqlite3_vfs_find("unix");
    /* The layer needs the unix files at the version it forwards. */
    if (unix_vfs == NULL || unix_vfs->iVersion < 3) return SQLITE_OK;
    g_unix = unix_vfs;
    g_vfs.iVersion = 3;
    g_vfs.szOsFile = (int)FV_HEADER_SIZE + unix_vfs->szOsFile;
    g_vfs.mxPathname = unix_vfs->mxPathname;
    g_vfs.zName = FV_WAL_VFS_NAME;
    g_vfs.xOpen = vfs_open;
    g_vfs.xDelete = vfs_delete;
    g_vfs.xAccess = vfs_access;
    g_vfs.xFullPathname = vfs_full_pathname;
    /* Absent when the engine is built without loadable extensions. */
    g_vfs.xDlOpen = unix_vfs->xDlOpen != NULL ? vfs_dl_open : NULL;
    g_vfs.xDlError = unix_vfs->xDlError != NULL ? vfs_dl_error : NULL;
    g_vfs.xDlSym = unix_vfs->xDlSym != NULL ? vfs_dl_sym : NULL;
    g_vfs.xDlClose = unix_vfs->xDlClose != NULL ? vfs_dl_close : NULL;
    g_vfs.xRandomness = vfs_randomness;
    g_vfs.xSleep = vfs_sleep;
    g_vfs.xCurrentTime = vfs_current_time;
    g_vfs.xGetLastError = vfs_last_error;
    g_vfs.xCurrentTimeInt64 = vfs_current_time_int64;
    g_vfs.xSetSystemCall = vfs_set_system_call;
    g_vfs.xGetSystemCall = vfs_get_system_call;
    g_vfs.xNextSystemCall = vfs_next_system_call;
  }
  return sqlite3_vfs_register(&g_vfs, 1);
}

void fv_wal_vfs_counts(long long* writes_asked, long long* writes_made) {
  *writes_asked = atomic_load_explicit(&g_writes_asked, memory_order_relaxed);
  *writes_made = atomic_load_explicit(&g_writes_made, memory_order_relaxed);
}
