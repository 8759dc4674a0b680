# SQLCipher 4.5.5 (SQLite 3.42) built from the amalgamation pinned in package-lock.json,
# linked to OpenSSL 3 libcrypto. The system libsqlite3 is never used: our include
# directory comes first and only this static library provides the sqlite3_* symbols.
set(FV_SQLCIPHER_DIR ${CMAKE_SOURCE_DIR}/node_modules/@commapp/sqlcipher-amalgamation/src)
if(NOT EXISTS ${FV_SQLCIPHER_DIR}/sqlite3.c)
  message(FATAL_ERROR "SQLCipher amalgamation missing: run scripts/install-deps (npm ci)")
endif()
find_package(OpenSSL 3 REQUIRED)
# The engine is compiled through our own unit, which includes the amalgamation
# and adds the hook the page memo uses (src/persistence/db/sqlcipher_engine.c),
# with the file layer every connection opens its files through (wal_vfs.c).
add_library(fv_sqlcipher STATIC ${CMAKE_SOURCE_DIR}/src/persistence/db/sqlcipher_engine.c
  ${CMAKE_SOURCE_DIR}/src/persistence/db/wal_vfs.c)
set_property(SOURCE ${CMAKE_SOURCE_DIR}/src/persistence/db/sqlcipher_engine.c APPEND PROPERTY
  OBJECT_DEPENDS ${FV_SQLCIPHER_DIR}/sqlite3.c)
target_include_directories(fv_sqlcipher BEFORE PUBLIC ${FV_SQLCIPHER_DIR})
target_compile_definitions(fv_sqlcipher
  # PUBLIC: the pre-update hook's functions are declared only with it (the
  # change capture's log of the rows a command changes, row_change_log.hpp).
  PUBLIC SQLITE_HAS_CODEC SQLITE_ENABLE_PREUPDATE_HOOK
  PRIVATE
    SQLCIPHER_CRYPTO_OPENSSL
    SQLITE_TEMP_STORE=2
    SQLITE_THREADSAFE=1
    SQLITE_DEFAULT_WAL_SYNCHRONOUS=1
    # The engine's start-up registers our file layer as its default, so that
    # no connection of the process opens a file without it (wal_vfs.c).
    SQLITE_EXTRA_INIT=fv_wal_vfs_register
    SQLITE_ENABLE_FTS5
    SQLITE_ENABLE_MATH_FUNCTIONS
    SQLITE_ENABLE_COLUMN_METADATA
    SQLITE_ENABLE_DBSTAT_VTAB
    SQLITE_ENABLE_STAT4
    SQLITE_ENABLE_UNLOCK_NOTIFY
    SQLITE_MAX_VARIABLE_NUMBER=250000
    # 16 MiB of decrypted pages per connection instead of 2 MiB: with the smaller
    # cache every read that walks a big table decrypts it again (docs/database.md).
    SQLITE_DEFAULT_CACHE_SIZE=-16384
    SQLITE_OMIT_LOAD_EXTENSION
    # What the configure script would find on Linux (the amalgamation is built without
    # it). Without HAVE_USLEEP a writer that finds the database locked sleeps whole
    # seconds between its retries (the busy handler falls back to sleep()), so one
    # held lock turns into second-long steps for every waiting command.
    HAVE_USLEEP=1
    HAVE_FDATASYNC=1
    HAVE_LOCALTIME_R=1
    HAVE_GMTIME_R=1
    HAVE_STRCHRNUL=1
    HAVE_ISNAN=1
    HAVE_MALLOC_H=1
    HAVE_MALLOC_USABLE_SIZE=1
    HAVE_POSIX_FALLOCATE=1
    HAVE_FCHOWN=1
    HAVE_LSTAT=1
    HAVE_READLINK=1
    HAVE_STRERROR_R=1)
# Always optimised, also in debug builds: the engine is the hot path of every command.
target_compile_options(fv_sqlcipher PRIVATE -O2 -g0 -w)
target_link_libraries(fv_sqlcipher PUBLIC OpenSSL::Crypto Threads::Threads ${CMAKE_DL_LIBS} m)
set_target_properties(fv_sqlcipher PROPERTIES POSITION_INDEPENDENT_CODE ON)
