// A small key-value store with the calls and result codes of the UnQLite kit, kept in
// an SQLite 3 database file: one table of key and value blobs.
#pragma once

#include <cstdint>

struct unqlite;

enum
{
    UNQLITE_OK = 0,
    UNQLITE_NOMEM = -1,
    UNQLITE_IOERR = -2,
    UNQLITE_LOCKED = -4,
    UNQLITE_NOTFOUND = -6,
    UNQLITE_INVALID = -9,
    UNQLITE_ABORT = -10,
    UNQLITE_BUSY = -14,
    UNQLITE_CORRUPT = -24,
    UNQLITE_CANTOPEN = -74,
    UNQLITE_READ_ONLY = -75,
};

enum
{
    UNQLITE_OPEN_READONLY = 0x00000001,
    UNQLITE_OPEN_READWRITE = 0x00000002,
    UNQLITE_OPEN_CREATE = 0x00000004,
    UNQLITE_OPEN_IN_MEMORY = 0x00000080,
};

// ":mem:" or UNQLITE_OPEN_IN_MEMORY opens a database that lives in memory only.
int unqlite_open(unqlite** db, const char* fileName, unsigned int mode);
int unqlite_close(unqlite* db);
// A negative length means the text up to its zero byte.
int unqlite_kv_store(unqlite* db, const void* key, int keyLength, const void* data, int64_t dataLength);
// With a null buffer only the size is answered; otherwise at most *size bytes are copied.
int unqlite_kv_fetch(unqlite* db, const void* key, int keyLength, void* buffer, int64_t* size);
int unqlite_kv_delete(unqlite* db, const void* key, int keyLength);
int unqlite_begin(unqlite* db);
int unqlite_commit(unqlite* db);
int unqlite_rollback(unqlite* db);
