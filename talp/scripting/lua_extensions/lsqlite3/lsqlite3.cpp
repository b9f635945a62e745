// The scripts' "lsqlite3" module over SQLite 3: databases, prepared statements with
// bound parameters (values never become SQL text) and the row iterators scripts use.
#include "talp/scripting/lua_extensions/lsqlite3/lsqlite3.h"

#include <cmath>
#include <cstring>
#include <sqlite3.h>

namespace {

// Wraps SQLite handles in two kinds of Lua userdata, Db and Stmt, each with its own metatable of
// methods. A script opens a Db, prepares a Stmt from it, binds values, then steps and reads
// columns, or lets a row iterator do the stepping. bindOne and pushColumn carry values between Lua
// and SQLite. Each Stmt holds a registry reference to its Db, and a null handle marks a closed
// object, which checkDb and checkStmt refuse. Step, bind and exec hand SQLite's result code back,
// while a bad index raises a Lua error.
const char* kDbMeta = "lsqlite3.db";
const char* kStmtMeta = "lsqlite3.stmt";

struct Db
{
    sqlite3* db;
};

struct Stmt
{
    sqlite3_stmt* stmt;
    int dbRef; // keeps the database userdata alive while the statement is
};

Db* checkDb(lua_State* L, int idx)
{
    Db* d = static_cast<Db*>(luaL_checkudata(L, idx, kDbMeta));
    if (!d->db) luaL_error(L, "attempt to use closed sqlite database");
    return d;
}

Stmt* checkStmt(lua_State* L, int idx)
{
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, idx, kStmtMeta));
    if (!s->stmt) luaL_error(L, "attempt to use closed sqlite statement");
    return s;
}

// Columns count from 0. Integers pass through lua_Number, so as doubles they are exact up to 2^53.
// Text and blobs are pushed with their byte count, which keeps embedded zeros, and NULL becomes
// nil through the default case.
void pushColumn(lua_State* L, sqlite3_stmt* st, int col)
{
    switch (sqlite3_column_type(st, col)) {
    case SQLITE_INTEGER:
        lua_pushnumber(L, static_cast<lua_Number>(sqlite3_column_int64(st, col)));
        break;
    case SQLITE_FLOAT:
        lua_pushnumber(L, sqlite3_column_double(st, col));
        break;
    case SQLITE_TEXT:
        lua_pushlstring(L, reinterpret_cast<const char*>(sqlite3_column_text(st, col)), sqlite3_column_bytes(st, col));
        break;
    case SQLITE_BLOB:
        lua_pushlstring(L, static_cast<const char*>(sqlite3_column_blob(st, col)), sqlite3_column_bytes(st, col));
        break;
    default:
        lua_pushnil(L);
        break;
    }
}

// Binds the Lua value at idx to parameter param, counted from 1. An absent argument binds NULL
// just as nil does.
int bindOne(lua_State* L, sqlite3_stmt* st, int param, int idx)
{
    switch (lua_type(L, idx)) {
    case LUA_TNONE:
    case LUA_TNIL:
        return sqlite3_bind_null(st, param);
    case LUA_TBOOLEAN:
        return sqlite3_bind_int(st, param, lua_toboolean(L, idx) ? 1 : 0);
    case LUA_TNUMBER: {
        lua_Number n = lua_tonumber(L, idx);
        // A whole number is bound as an SQLite integer and any other as a real: 3 goes in as the
        // integer 3, 3.5 as a double. The limit lies just under 2^63 (about 9.22e18) so that the
        // cast is defined; larger values, infinities and NaN go to bind_double.
        if (std::floor(n) == n && std::fabs(n) < 9.2e18)
            return sqlite3_bind_int64(st, param, static_cast<sqlite3_int64>(n));
        return sqlite3_bind_double(st, param, n);
    }
    case LUA_TSTRING: {
        size_t len = 0;
        const char* s = lua_tolstring(L, idx, &len);
        // SQLITE_TRANSIENT makes SQLite take its own copy at once. stmtBindNames pops the string
        // straight after the bind, so Lua may collect it before the statement runs.
        return sqlite3_bind_text(st, param, s, static_cast<int>(len), SQLITE_TRANSIENT);
    }
    default:
        return luaL_error(L, "lsqlite3: cannot bind a %s value", luaL_typename(L, idx));
    }
}

// ---- statements

int pushStmt(lua_State* L, int dbIdx, sqlite3_stmt* st)
{
    Stmt* s = static_cast<Stmt*>(lua_newuserdata(L, sizeof(Stmt)));
    s->stmt = st;
    lua_pushvalue(L, dbIdx);
    // The registry holds the database until stmtFinalize releases the slot, so a script may drop
    // its own reference to the database and keep stepping. The metatable goes on after both fields
    // are set, so __gc does not meet a half-filled Stmt.
    s->dbRef = luaL_ref(L, LUA_REGISTRYINDEX);
    luaL_getmetatable(L, kStmtMeta);
    lua_setmetatable(L, -2);
    return 1;
}

// Serves as both the finalize method and __gc, so it must bear a second call. Handle and reference
// are tested apart because an owning row iterator finalizes the statement itself and leaves the
// reference to be released here.
int stmtFinalize(lua_State* L)
{
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmtMeta));
    int rc = SQLITE_OK;
    if (s->stmt) {
        rc = sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    }
    if (s->dbRef != LUA_NOREF) {
        luaL_unref(L, LUA_REGISTRYINDEX, s->dbRef);
        s->dbRef = LUA_NOREF;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int stmtIsOpen(lua_State* L)
{
    Stmt* s = static_cast<Stmt*>(luaL_checkudata(L, 1, kStmtMeta));
    lua_pushboolean(L, s->stmt != nullptr);
    return 1;
}

int stmtStep(lua_State* L)
{
    lua_pushinteger(L, sqlite3_step(checkStmt(L, 1)->stmt));
    return 1;
}

// Makes the statement ready to run again with its bindings kept. The code returned repeats the
// error of the last step, if that one failed.
int stmtReset(lua_State* L)
{
    lua_pushinteger(L, sqlite3_reset(checkStmt(L, 1)->stmt));
    return 1;
}

int stmtBind(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int n = luaL_checkint(L, 2);
    if (n < 1 || n > sqlite3_bind_parameter_count(st))
        return luaL_error(L, "bind index out of range [1..%d]", sqlite3_bind_parameter_count(st));
    lua_pushinteger(L, bindOne(L, st, n, 3));
    return 1;
}

// The argument count must match exactly, and an explicit nil counts, so a NULL is passed as nil
// rather than left out. The first failing bind ends the loop, and parameters before it keep their
// new values.
int stmtBindValues(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int count = lua_gettop(L) - 1;
    if (count != sqlite3_bind_parameter_count(st))
        return luaL_error(L, "incorrect number of parameters to bind (%d given, %d to bind)", count,
                          sqlite3_bind_parameter_count(st));
    for (int i = 1; i <= count; ++i) {
        int rc = bindOne(L, st, i, i + 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmtBindNames(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    luaL_checktype(L, 2, LUA_TTABLE);
    int count = sqlite3_bind_parameter_count(st);
    for (int i = 1; i <= count; ++i) {
        const char* name = sqlite3_bind_parameter_name(st, i);
        // SQLite reports a name with its prefix, so :id, $id and @id all look up the key id. A
        // plain ? has no name and ?5 starts with a question mark, so both use the parameter's
        // number as the key.
        if (name && (name[0] == ':' || name[0] == '$' || name[0] == '@'))
            lua_pushstring(L, name + 1);
        else
            lua_pushinteger(L, i);
        // Replaces the key on the stack with its value. A key the table lacks gives nil, which
        // binds NULL without an error.
        lua_gettable(L, 2);
        int rc = bindOne(L, st, i, -1);
        lua_pop(L, 1);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int stmtColumns(lua_State* L)
{
    lua_pushinteger(L, sqlite3_column_count(checkStmt(L, 1)->stmt));
    return 1;
}

int stmtGetValue(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int col = luaL_checkint(L, 2);
    // Columns count from 0 here, while bind counts parameters from 1. sqlite3_data_count is 0
    // unless the last step produced a row, so a read before the first step or after DONE ends in
    // this error.
    if (col < 0 || col >= sqlite3_data_count(st))
        return luaL_error(L, "column out of range [0..%d]", sqlite3_data_count(st) - 1);
    pushColumn(L, st, col);
    return 1;
}

// Column i goes to index i + 1, since Lua arrays start at 1. A NULL column leaves a hole, so the
// table's length may differ from the column count; columns() gives the true one.
int stmtGetValues(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int n = sqlite3_data_count(st);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        pushColumn(L, st, i);
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

int stmtGetUValues(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int n = sqlite3_data_count(st);
    luaL_checkstack(L, n, "too many columns");
    for (int i = 0; i < n; ++i)
        pushColumn(L, st, i);
    return n;
}

// When two columns share a name, as in a join, the later one replaces the earlier. A NULL column
// leaves its key absent.
int stmtGetNamedValues(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    int n = sqlite3_data_count(st);
    lua_createtable(L, 0, n);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(st, i));
        pushColumn(L, st, i);
        lua_rawset(L, -3);
    }
    return 1;
}

int stmtGetNames(lua_State* L)
{
    sqlite3_stmt* st = checkStmt(L, 1)->stmt;
    // Counts the columns of the compiled statement rather than those of a current row, so the
    // names can be read before the first step.
    int n = sqlite3_column_count(st);
    lua_createtable(L, n, 0);
    for (int i = 0; i < n; ++i) {
        lua_pushstring(L, sqlite3_column_name(st, i));
        lua_rawseti(L, -2, i + 1);
    }
    return 1;
}

// Row iterators: upvalue 1 the statement, upvalue 2 the row kind, upvalue 3 whether the
// iterator owns (and finalizes) the statement.
enum RowKind
{
    ROWS_ARRAY,
    ROWS_NAMED,
    ROWS_UNPACKED
};

// Steps once per call, then leaves the reading to the get function for its kind. Upvalue 1 keeps
// the Stmt from being collected during the loop, and the Stmt in turn keeps its database.
int rowIterator(lua_State* L)
{
    Stmt* s = static_cast<Stmt*>(lua_touserdata(L, lua_upvalueindex(1)));
    int kind = static_cast<int>(lua_tointeger(L, lua_upvalueindex(2)));
    bool owned = lua_toboolean(L, lua_upvalueindex(3)) != 0;
    if (!s || !s->stmt) return 0;
    int rc = sqlite3_step(s->stmt);
    if (rc == SQLITE_ROW) {
        // The get functions expect the statement as argument 1, so the arguments a generic for
        // passes are cleared and the statement takes their place.
        lua_settop(L, 0);
        lua_pushvalue(L, lua_upvalueindex(1));
        if (kind == ROWS_ARRAY) return stmtGetValues(L);
        if (kind == ROWS_NAMED) return stmtGetNamedValues(L);
        return stmtGetUValues(L);
    }
    // Releases or resets the statement before an error can be raised, so a failed step does not
    // leave it open. A statement the script owns is only reset, which lets it be run again.
    if (owned) {
        sqlite3_finalize(s->stmt);
        s->stmt = nullptr;
    } else
        sqlite3_reset(s->stmt);
    if (rc != SQLITE_DONE) return luaL_error(L, "lsqlite3: step failed (%d)", rc);
    return 0;
}

int pushRowIterator(lua_State* L, int stmtIdx, RowKind kind, bool owned)
{
    lua_pushvalue(L, stmtIdx);
    lua_pushinteger(L, kind);
    lua_pushboolean(L, owned);
    lua_pushcclosure(L, rowIterator, 3);
    return 1;
}

int stmtRows(lua_State* L)
{
    // Checked here so that a closed statement raises an error at once; inside rowIterator it would
    // look like an empty result.
    checkStmt(L, 1);
    return pushRowIterator(L, 1, ROWS_ARRAY, false);
}
int stmtNRows(lua_State* L)
{
    checkStmt(L, 1);
    return pushRowIterator(L, 1, ROWS_NAMED, false);
}
int stmtURows(lua_State* L)
{
    checkStmt(L, 1);
    return pushRowIterator(L, 1, ROWS_UNPACKED, false);
}

// ---- databases

int pushDb(lua_State* L, sqlite3* db)
{
    Db* d = static_cast<Db*>(lua_newuserdata(L, sizeof(Db)));
    d->db = db;
    luaL_getmetatable(L, kDbMeta);
    lua_setmetatable(L, -2);
    return 1;
}

int openWith(lua_State* L, const char* path, int flags)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path, &db, flags, nullptr);
    // A failed open usually still yields a handle, which carries the message and has to be closed.
    // Lua copies the message as it is pushed, so this must come before the close. Without a handle
    // the text comes from the code alone.
    if (rc != SQLITE_OK) {
        lua_pushnil(L);
        lua_pushstring(L, db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        lua_pushinteger(L, rc);
        sqlite3_close_v2(db);
        return 3;
    }
    return pushDb(L, db);
}

int modOpen(lua_State* L)
{
    const char* path = luaL_checkstring(L, 1);
    int flags = static_cast<int>(luaL_optinteger(L, 2, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE));
    return openWith(L, path, flags);
}

int modOpenMemory(lua_State* L)
{
    return openWith(L, ":memory:", SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
}

int modVersion(lua_State* L)
{
    lua_pushstring(L, sqlite3_libversion());
    return 1;
}

// Serves as both the close method and __gc; the null handle lets a second call answer OK without
// touching SQLite.
int dbClose(lua_State* L)
{
    Db* d = static_cast<Db*>(luaL_checkudata(L, 1, kDbMeta));
    int rc = SQLITE_OK;
    if (d->db) {
        // close_v2 defers the real close until every statement is finalized.
        rc = sqlite3_close_v2(d->db);
        d->db = nullptr;
    }
    lua_pushinteger(L, rc);
    return 1;
}

int dbIsOpen(lua_State* L)
{
    Db* d = static_cast<Db*>(luaL_checkudata(L, 1, kDbMeta));
    lua_pushboolean(L, d->db != nullptr);
    return 1;
}

int dbErrCode(lua_State* L)
{
    lua_pushinteger(L, sqlite3_errcode(checkDb(L, 1)->db));
    return 1;
}

int dbErrMsg(lua_State* L)
{
    lua_pushstring(L, sqlite3_errmsg(checkDb(L, 1)->db));
    return 1;
}

int dbLastInsertRowid(lua_State* L)
{
    lua_pushnumber(L, static_cast<lua_Number>(sqlite3_last_insert_rowid(checkDb(L, 1)->db)));
    return 1;
}

int dbChanges(lua_State* L)
{
    lua_pushinteger(L, sqlite3_changes(checkDb(L, 1)->db));
    return 1;
}

int dbTotalChanges(lua_State* L)
{
    lua_pushinteger(L, sqlite3_total_changes(checkDb(L, 1)->db));
    return 1;
}

int dbBusyTimeout(lua_State* L)
{
    lua_pushinteger(L, sqlite3_busy_timeout(checkDb(L, 1)->db, luaL_checkint(L, 2)));
    return 1;
}

// Compiles the first statement in the text and does not report what follows it. Failure gives nil
// and a message instead of raising. Blank text or a lone comment compiles to no statement with
// code OK, so that case has its own message.
int dbPrepare(lua_State* L)
{
    Db* d = checkDb(L, 1);
    size_t len = 0;
    const char* sql = luaL_checklstring(L, 2, &len);
    sqlite3_stmt* st = nullptr;
    int rc = sqlite3_prepare_v2(d->db, sql, static_cast<int>(len), &st, nullptr);
    if (rc != SQLITE_OK || !st) {
        lua_pushnil(L);
        lua_pushstring(L, rc != SQLITE_OK ? sqlite3_errmsg(d->db) : "empty statement");
        return 2;
    }
    return pushStmt(L, 1, st);
}

// Calls dbPrepare on the same stack and judges it by what it left on top: a string after a
// failure, the Stmt userdata after a success. A failure is raised as an error, since a for loop
// needs an iterator to call.
int rowsOf(lua_State* L, RowKind kind)
{
    dbPrepare(L);
    if (lua_isnil(L, -2) && lua_type(L, -1) == LUA_TSTRING) return luaL_error(L, "%s", lua_tostring(L, -1));
    return pushRowIterator(L, lua_gettop(L), kind, true);
}

int dbRows(lua_State* L)
{
    return rowsOf(L, ROWS_ARRAY);
}
int dbNRows(lua_State* L)
{
    return rowsOf(L, ROWS_NAMED);
}
int dbURows(lua_State* L)
{
    return rowsOf(L, ROWS_UNPACKED);
}

// exec with a callback: callback(udata, columns, values, names) per row; a non-zero
// (or non-nil, non-false) answer stops the statement with SQLITE_ABORT.
int dbExec(lua_State* L)
{
    Db* d = checkDb(L, 1);
    const char* sql = luaL_checkstring(L, 2);
    bool hasCallback = lua_isfunction(L, 3);
    if (!hasCallback) {
        char* err = nullptr;
        int rc = sqlite3_exec(d->db, sql, nullptr, nullptr, &err);
        // The text is dropped because errmsg() can still fetch it from the connection. Freeing a
        // null pointer does nothing.
        sqlite3_free(err);
        lua_pushinteger(L, rc);
        return 1;
    }
    const char* tail = sql;
    while (tail && *tail) {
        sqlite3_stmt* st = nullptr;
        // Each pass compiles one statement and moves tail past it. Statements before a failing one
        // have already run, and this loop does not undo them.
        int rc = sqlite3_prepare_v2(d->db, tail, -1, &st, &tail);
        if (rc != SQLITE_OK) {
            lua_pushinteger(L, rc);
            return 1;
        }
        // Blanks or a comment compile to no statement with code OK; tail has moved on all the
        // same.
        if (!st) continue;
        int n = sqlite3_column_count(st);
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            lua_pushvalue(L, 3);
            lua_pushvalue(L, 4);
            lua_pushinteger(L, n);
            lua_createtable(L, n, 0);
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                pushColumn(L, st, i);
                // The column value on top lies above the names table at -2 and the values table at
                // -3. Storing it pops it, so the name pushed next finds the names table at -2
                // again.
                lua_rawseti(L, -3, i + 1);
                lua_pushstring(L, sqlite3_column_name(st, i));
                lua_rawseti(L, -2, i + 1);
            }
            // Called protected, since an error thrown straight through this loop would leave st
            // unfinalized. Once st is released, the message the call left on top is raised again.
            if (lua_pcall(L, 4, 1, 0) != 0) {
                sqlite3_finalize(st);
                return lua_error(L);
            }
            // Numbers are tested first because 0 counts as true in Lua: a callback answering 0
            // goes on, as does one returning nothing, while 1 or true stops.
            bool stop = lua_isnumber(L, -1) ? lua_tonumber(L, -1) != 0 : lua_toboolean(L, -1) != 0;
            lua_pop(L, 1);
            if (stop) {
                sqlite3_finalize(st);
                lua_pushinteger(L, SQLITE_ABORT);
                return 1;
            }
        }
        sqlite3_finalize(st);
        if (rc != SQLITE_DONE) {
            lua_pushinteger(L, rc);
            return 1;
        }
    }
    lua_pushinteger(L, SQLITE_OK);
    return 1;
}

int dbToString(lua_State* L)
{
    // Checks only the type, so a closed database can still be printed. The address is that of the
    // userdata, not of the SQLite handle.
    Db* d = static_cast<Db*>(luaL_checkudata(L, 1, kDbMeta));
    lua_pushfstring(L, d->db ? "sqlite database (%p)" : "sqlite database (closed)", d);
    return 1;
}

// A null name ends this table and the two below, and the loops over them have no other stop.
const luaL_Reg kDbMethods[] = {{"close", dbClose},
                               {"isopen", dbIsOpen},
                               {"errcode", dbErrCode},
                               {"error_code", dbErrCode},
                               {"errmsg", dbErrMsg},
                               {"error_message", dbErrMsg},
                               {"last_insert_rowid", dbLastInsertRowid},
                               {"changes", dbChanges},
                               {"total_changes", dbTotalChanges},
                               {"busy_timeout", dbBusyTimeout},
                               {"prepare", dbPrepare},
                               {"exec", dbExec},
                               {"execute", dbExec},
                               {"rows", dbRows},
                               {"nrows", dbNRows},
                               {"urows", dbURows},
                               {nullptr, nullptr}};

const luaL_Reg kStmtMethods[] = {{"finalize", stmtFinalize},
                                 {"isopen", stmtIsOpen},
                                 {"step", stmtStep},
                                 {"reset", stmtReset},
                                 {"bind", stmtBind},
                                 {"bind_values", stmtBindValues},
                                 {"bind_names", stmtBindNames},
                                 {"columns", stmtColumns},
                                 {"get_value", stmtGetValue},
                                 {"get_values", stmtGetValues},
                                 {"get_uvalues", stmtGetUValues},
                                 {"get_named_values", stmtGetNamedValues},
                                 {"get_names", stmtGetNames},
                                 {"rows", stmtRows},
                                 {"nrows", stmtNRows},
                                 {"urows", stmtURows},
                                 {nullptr, nullptr}};

// Builds a metatable whose __index is a separate table of methods, so __gc and __tostring are not
// found by looking them up on an object.
void makeMeta(lua_State* L, const char* name, const luaL_Reg* methods, lua_CFunction gc)
{
    luaL_newmetatable(L, name);
    lua_newtable(L);
    for (const luaL_Reg* r = methods; r->name; ++r) {
        lua_pushcfunction(L, r->func);
        lua_setfield(L, -2, r->name);
    }
    lua_setfield(L, -2, "__index");
    lua_pushcfunction(L, gc);
    lua_setfield(L, -2, "__gc");
    // The gc function tells which metatable is being built; databases alone get a __tostring.
    if (gc == dbClose) {
        lua_pushcfunction(L, dbToString);
        lua_setfield(L, -2, "__tostring");
    }
    lua_pop(L, 1);
}

struct Constant
{
    const char* name;
    int value;
};

const Constant kConstants[] = {{"OK", SQLITE_OK},
                               {"ERROR", SQLITE_ERROR},
                               {"INTERNAL", SQLITE_INTERNAL},
                               {"PERM", SQLITE_PERM},
                               {"ABORT", SQLITE_ABORT},
                               {"BUSY", SQLITE_BUSY},
                               {"LOCKED", SQLITE_LOCKED},
                               {"NOMEM", SQLITE_NOMEM},
                               {"READONLY", SQLITE_READONLY},
                               {"INTERRUPT", SQLITE_INTERRUPT},
                               {"IOERR", SQLITE_IOERR},
                               {"CORRUPT", SQLITE_CORRUPT},
                               {"NOTFOUND", SQLITE_NOTFOUND},
                               {"FULL", SQLITE_FULL},
                               {"CANTOPEN", SQLITE_CANTOPEN},
                               {"PROTOCOL", SQLITE_PROTOCOL},
                               {"EMPTY", SQLITE_EMPTY},
                               {"SCHEMA", SQLITE_SCHEMA},
                               {"TOOBIG", SQLITE_TOOBIG},
                               {"CONSTRAINT", SQLITE_CONSTRAINT},
                               {"MISMATCH", SQLITE_MISMATCH},
                               {"MISUSE", SQLITE_MISUSE},
                               {"NOLFS", SQLITE_NOLFS},
                               {"FORMAT", SQLITE_FORMAT},
                               {"RANGE", SQLITE_RANGE},
                               {"NOTADB", SQLITE_NOTADB},
                               {"ROW", SQLITE_ROW},
                               {"DONE", SQLITE_DONE},
                               {"OPEN_READONLY", SQLITE_OPEN_READONLY},
                               {"OPEN_READWRITE", SQLITE_OPEN_READWRITE},
                               {"OPEN_CREATE", SQLITE_OPEN_CREATE},
                               {nullptr, 0}};

} // namespace

extern "C" int luaopen_lsqlite3(lua_State* L)
{
    // Both metatables are registered before the module table is handed out, because pushDb and
    // pushStmt look them up by name.
    makeMeta(L, kDbMeta, kDbMethods, dbClose);
    makeMeta(L, kStmtMeta, kStmtMethods, stmtFinalize);
    lua_newtable(L);
    lua_pushcfunction(L, modOpen);
    lua_setfield(L, -2, "open");
    lua_pushcfunction(L, modOpenMemory);
    lua_setfield(L, -2, "open_memory");
    lua_pushcfunction(L, modVersion);
    lua_setfield(L, -2, "version");
    for (const Constant* c = kConstants; c->name; ++c) {
        lua_pushinteger(L, c->value);
        lua_setfield(L, -2, c->name);
    }
    return 1;
}
