/*
 * Maps a key-value interface onto one SQLite table named kv. The handle pairs the database
 * connection with a flag for an open transaction, which begin, commit, rollback and close keep in
 * step. Store, fetch and delete go through runKeyStatement, which prepares, binds and steps a
 * single statement, and SQLite results pass through codeOf on the way out. The connection is
 * opened without SQLite's own mutex, so one handle must not be used by two threads at once.
 */
#include "talp/extra/UnqliteStore.h"

#include <sqlite3.h>

#include <cstring>
#include <new>
#include <string>

struct unqlite
{
    sqlite3* db = nullptr;
    bool inTransaction = false;
};

namespace {

int codeOf(int rc)
{
    // The low byte is the primary code: an extended one such as 517 is 5 + 2 * 256 and so counts
    // as SQLITE_BUSY.
    switch (rc & 0xff) {
    case SQLITE_OK:
    case SQLITE_DONE:
    case SQLITE_ROW:
        return UNQLITE_OK;
    case SQLITE_NOMEM:
        return UNQLITE_NOMEM;
    case SQLITE_BUSY:
        return UNQLITE_BUSY;
    case SQLITE_LOCKED:
        return UNQLITE_LOCKED;
    case SQLITE_READONLY:
        return UNQLITE_READ_ONLY;
    case SQLITE_CORRUPT:
    case SQLITE_NOTADB:
        return UNQLITE_CORRUPT;
    case SQLITE_CANTOPEN:
        return UNQLITE_CANTOPEN;
    case SQLITE_ABORT:
        return UNQLITE_ABORT;
    case SQLITE_MISUSE:
    case SQLITE_RANGE:
        return UNQLITE_INVALID;
    default:
        return UNQLITE_IOERR;
    }
}

int keyLengthOf(const void* key, int keyLength)
{
    // A negative length requires zero-terminated text; the zero byte itself is not part of the
    // key.
    return keyLength < 0 ? int(std::strlen(static_cast<const char*>(key))) : keyLength;
}

// One statement with the key (and value) bound as blobs; the values never enter SQL text.
int runKeyStatement(unqlite* db, const char* sql, const void* key, int keyLength, const void* value = nullptr,
                    int64_t valueLength = -1, sqlite3_stmt** keep = nullptr)
{
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(db->db, sql, -1, &st, nullptr);
    if (rc != SQLITE_OK) return codeOf(rc);
    sqlite3_bind_blob(st, 1, key, keyLength, SQLITE_TRANSIENT);
    // A length of -1 means the statement has no second parameter. An empty value binds "" because
    // a null pointer would bind SQL NULL, which the v column refuses.
    if (valueLength >= 0) sqlite3_bind_blob64(st, 2, value ? value : "", sqlite3_uint64(valueLength), SQLITE_TRANSIENT);
    rc = sqlite3_step(st);
    // The row's data lives in the statement, so it is handed over unfinalized and the caller must
    // finalize it.
    if (keep && rc == SQLITE_ROW) {
        *keep = st;
        return UNQLITE_OK;
    }
    sqlite3_finalize(st);
    // With keep set, finishing without a row means the key is absent; for store and delete it is
    // the normal end.
    if (keep) return rc == SQLITE_DONE ? UNQLITE_NOTFOUND : codeOf(rc);
    return rc == SQLITE_DONE ? UNQLITE_OK : codeOf(rc);
}

} // namespace

int unqlite_open(unqlite** out, const char* fileName, unsigned int mode)
{
    if (!out) return UNQLITE_INVALID;
    *out = nullptr;
    bool memory = (mode & UNQLITE_OPEN_IN_MEMORY) || !fileName || !*fileName || std::strcmp(fileName, ":mem:") == 0;
    int flags = SQLITE_OPEN_NOMUTEX;
    // Read-only wins over the other bits, and a mode of 0 creates the file like
    // UNQLITE_OPEN_CREATE.
    if (mode & UNQLITE_OPEN_READONLY)
        flags |= SQLITE_OPEN_READONLY;
    else
        flags |= SQLITE_OPEN_READWRITE | ((mode & UNQLITE_OPEN_CREATE) || mode == 0 ? SQLITE_OPEN_CREATE : 0);
    // A memory database starts empty and needs its table made, so the read-only bit is overridden.
    if (memory) flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    auto* db = new (std::nothrow) unqlite();
    if (!db) return UNQLITE_NOMEM;
    int rc = sqlite3_open_v2(memory ? ":memory:" : fileName, &db->db, flags, nullptr);
    // A read-only file cannot be given the table, so it must have one already for the key calls to
    // work.
    if (rc == SQLITE_OK && !(flags & SQLITE_OPEN_READONLY))
        rc = sqlite3_exec(db->db, "CREATE TABLE IF NOT EXISTS kv (k BLOB PRIMARY KEY, v BLOB NOT NULL)", nullptr,
                          nullptr, nullptr);
    if (rc != SQLITE_OK) {
        int code = codeOf(rc);
        // SQLite can hand back a connection even when opening fails, and it still has to be
        // closed.
        sqlite3_close(db->db);
        delete db;
        return code == UNQLITE_IOERR ? UNQLITE_CANTOPEN : code;
    }
    *out = db;
    return UNQLITE_OK;
}

int unqlite_close(unqlite* db)
{
    if (!db) return UNQLITE_INVALID;
    // The kit commits an open transaction when the handle is closed.
    if (db->inTransaction) sqlite3_exec(db->db, "COMMIT", nullptr, nullptr, nullptr);
    // The handle is deleted whatever the result, so it must not be used after this call.
    int rc = sqlite3_close_v2(db->db);
    delete db;
    return codeOf(rc);
}

int unqlite_kv_store(unqlite* db, const void* key, int keyLength, const void* data, int64_t dataLength)
{
    // Null data is accepted only with length 0, which stores an empty value.
    if (!db || !key || dataLength < 0 || (!data && dataLength > 0)) return UNQLITE_INVALID;
    return runKeyStatement(db, "INSERT OR REPLACE INTO kv (k, v) VALUES (?1, ?2)", key, keyLengthOf(key, keyLength),
                           data, dataLength);
}

int unqlite_kv_fetch(unqlite* db, const void* key, int keyLength, void* buffer, int64_t* size)
{
    if (!db || !key || !size) return UNQLITE_INVALID;
    sqlite3_stmt* st = nullptr;
    int rc = runKeyStatement(db, "SELECT v FROM kv WHERE k = ?1", key, keyLengthOf(key, keyLength), nullptr, -1, &st);
    if (rc != UNQLITE_OK) return rc;
    int64_t length = sqlite3_column_bytes(st, 0);
    // With 10 bytes stored and *size at 4, 4 bytes are copied, *size stays 4 and the result is
    // UNQLITE_OK. Call with a null buffer first to learn the full length.
    if (buffer) {
        int64_t copy = length < *size ? length : *size;
        if (copy > 0) std::memcpy(buffer, sqlite3_column_blob(st, 0), size_t(copy));
        *size = copy;
    } else {
        *size = length;
    }
    // Must come after the copy, since finalizing frees the blob.
    sqlite3_finalize(st);
    return UNQLITE_OK;
}

int unqlite_kv_delete(unqlite* db, const void* key, int keyLength)
{
    if (!db || !key) return UNQLITE_INVALID;
    int rc = runKeyStatement(db, "DELETE FROM kv WHERE k = ?1", key, keyLengthOf(key, keyLength));
    if (rc != UNQLITE_OK) return rc;
    // Deleting a missing key is no error to SQLite, so the count of changed rows tells the two
    // cases apart.
    return sqlite3_changes(db->db) > 0 ? UNQLITE_OK : UNQLITE_NOTFOUND;
}

int unqlite_begin(unqlite* db)
{
    if (!db) return UNQLITE_INVALID;
    // Transactions do not nest: a second begin is accepted, and the first commit ends it all.
    if (db->inTransaction) return UNQLITE_OK;
    // IMMEDIATE takes the write lock now, so a busy database is reported here and not at the first
    // store.
    int rc = sqlite3_exec(db->db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) db->inTransaction = true;
    return codeOf(rc);
}

int unqlite_commit(unqlite* db)
{
    if (!db) return UNQLITE_INVALID;
    if (!db->inTransaction) return UNQLITE_OK;
    int rc = sqlite3_exec(db->db, "COMMIT", nullptr, nullptr, nullptr);
    // A failed commit leaves the flag set, so the caller can commit again or roll back.
    if (rc == SQLITE_OK) db->inTransaction = false;
    return codeOf(rc);
}

int unqlite_rollback(unqlite* db)
{
    if (!db) return UNQLITE_INVALID;
    if (!db->inTransaction) return UNQLITE_OK;
    int rc = sqlite3_exec(db->db, "ROLLBACK", nullptr, nullptr, nullptr);
    // Cleared even on an error, because SQLite may already have rolled back by itself, leaving
    // nothing for ROLLBACK to end.
    db->inTransaction = false;
    return codeOf(rc);
}
