/* The engine's files as the process opens them (wal_vfs.c): the engine's own
   unix files, with a write-ahead log's appended frames gathered into few
   large writes. */
#ifndef FERROVANE_WAL_VFS_H
#define FERROVANE_WAL_VFS_H

#ifdef __cplusplus
extern "C" {
#endif

/* The name the file layer is registered under, as the engine's default. */
#define FV_WAL_VFS_NAME "unix-gathered-log"

/* Registers the file layer as the engine's default; the engine calls it at
   the end of its own start-up, before any connection can be opened, and again
   after a shutdown. Returns the engine's result code. */
int fv_wal_vfs_register(const char* unused);

/* Writes the engine asked of write-ahead logs since the process started, and
   the writes that reached the files for them. */
void fv_wal_vfs_counts(long long* writes_asked, long long* writes_made);

#ifdef __cplusplus
}
#endif

#endif
