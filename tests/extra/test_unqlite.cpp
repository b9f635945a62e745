/*
 * Exercises the Lua module unqlite from script text and checks the codes and values it hands back
 * for opening, storing, fetching, deleting and transactions. SetUp puts the path of a scratch
 * database file into the global DBFILE, which the chunks open. Each chunk goes through eval, which
 * turns its single result or its error into a string to compare. A chunk that opens a database
 * also closes it, and the first case keeps its closed handle in the global H to try it again.
 */
#include "tests/extra/ExtraTestSupport.h"

#include "talp/extra/UnqliteStore.h"
#include "tests/support/ScriptStack.h"

#include <gtest/gtest.h>

extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>
}

using namespace extra_test;

namespace {

class UnqliteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The program's modules, the preloaded unqlite among them.
        L = stack.state();
        ASSERT_NE(L, nullptr);
        dir = scratchDir("unqlite");
        lua_pushstring(L, (dir + "/store.db").c_str());
        lua_setglobal(L, "DBFILE");
        ASSERT_EQ(eval("return type(require 'unqlite')"), "table");
    }

    // Runs script text that returns one value; its text, or the error message.
    std::string eval(const std::string& code)
    {
        // Syntax errors and errors raised while running both end up here. The message is copied
        // before the stack is cleared, and its prefix lets a case test for failure.
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string e = lua_tostring(L, -1);
            lua_settop(L, 0);
            return "error: " + e;
        }
        // Numbers convert to text, so a returned 0 reads "0"; a boolean or a table has no such
        // conversion and reads "?".
        std::string s = lua_isnil(L, -1) ? "nil" : (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
        return s;
    }

    // Owns the Lua state that L only borrows, so L is valid for as long as the fixture.
    talp::test::ScriptStack stack;
    lua_State* L = nullptr;
    std::string dir;
};

TEST_F(UnqliteTest, StoresFetchesAndDeletesThroughTheScriptModule)
{
    // The second store replaces the first, and its value is 11 bytes long: 6 for "second", 1 zero
    // byte and 4 for "tail". The number 42 is stored under the text key "42". A missing key gives
    // the code -6 alone, hence "1:-6", and so does deleting a key twice.
    EXPECT_EQ(eval(R"(
        local u = require "unqlite"
        assert(u == unqlite)
        local rc, db = u.open(DBFILE, 6)
        assert(rc == 0 and db)
        H = db
        local out = {}
        out[#out + 1] = u.store(db, "name", "first")
        out[#out + 1] = u.store(db, "name", "second\0tail")
        local frc, v = u.fetch(db, "name")
        out[#out + 1] = frc .. ":" .. #v .. ":" .. v:sub(1, 6)
        out[#out + 1] = u.store(db, 42, 3.5)
        local nrc, n = u.fetch(db, "42")
        out[#out + 1] = nrc .. ":" .. n
        out[#out + 1] = select("#", u.fetch(db, "missing")) .. ":" .. u.fetch(db, "missing")
        out[#out + 1] = u.delete(db, "name")
        out[#out + 1] = u.delete(db, "name")
        out[#out + 1] = u.close(db)
        return table.concat(out, ",")
    )"),
              "0,0,0:11:second,0,0:3.5,1:-6,0,-6,0");

    // A closed handle is refused, not used.
    EXPECT_EQ(eval("return unqlite.close(H) .. ',' .. unqlite.store(H, 'a', 'b')"), "-9,-9");
    EXPECT_EQ(eval("return unqlite.store(H, {}, 'b')").find("error: "), 0u)
        << "a table key raises the runtime's bad-argument error";

    // The data outlive the handle.
    EXPECT_EQ(eval(R"(
        local rc, db = unqlite.open(DBFILE, 2)
        local frc, v = unqlite.fetch(db, "42")
        unqlite.close(db)
        return rc .. ":" .. frc .. ":" .. v
    )"),
              "0:0:3.5");
}

TEST_F(UnqliteTest, KeysThatDifferAfterAZeroByteAreTwoKeys)
{
    // Both keys are three bytes long and share the first two. If keys were cut at the zero byte,
    // both would become "k": the second store would overwrite the first, and fetching "k" would
    // succeed instead of giving -6.
    EXPECT_EQ(eval(R"(
        local rc, db = unqlite.open(':mem:', 6)
        unqlite.store(db, "k\0a", "first")
        unqlite.store(db, "k\0b", "second")
        local _, a = unqlite.fetch(db, "k\0a")
        local _, b = unqlite.fetch(db, "k\0b")
        local missing = unqlite.fetch(db, "k")
        local gone = unqlite.delete(db, "k\0a")
        local _, still = unqlite.fetch(db, "k\0b")
        unqlite.close(db)
        return a .. "," .. b .. "," .. missing .. "," .. gone .. "," .. still
    )"),
              "first,second,-6,0,second");
}

TEST_F(UnqliteTest, TransactionsCommitAndRollBack)
{
    // The four zeros are the codes of begin, commit, begin and rollback. The committed value "1"
    // is still there, and the key stored before the rollback answers -6.
    EXPECT_EQ(eval(R"(
        local rc, db = unqlite.open(DBFILE, 6)
        local out = {}
        out[#out + 1] = unqlite.begin(db)
        unqlite.store(db, "kept", "1")
        out[#out + 1] = unqlite.commit(db)
        out[#out + 1] = unqlite.begin(db)
        unqlite.store(db, "dropped", "2")
        out[#out + 1] = unqlite.rollback(db)
        out[#out + 1] = select(2, unqlite.fetch(db, "kept"))
        out[#out + 1] = unqlite.fetch(db, "dropped")
        unqlite.close(db)
        return table.concat(out, ",")
    )"),
              "0,0,0,0,1,-6");
}

TEST_F(UnqliteTest, OpenFailuresAnswerTheCodeAlone)
{
    // The count of 1 shows that a failed open returns its code without a second value for the
    // handle.
    EXPECT_EQ(eval("return select('#', unqlite.open(DBFILE .. '/no/such/dir/x.db', 6)) .. ':' .. "
                   "unqlite.open(DBFILE .. '/no/such/dir/x.db', 6)"),
              "1:-74");
    EXPECT_EQ(eval("local rc, db = unqlite.open(':mem:', 6); unqlite.store(db, 'k', 'v');"
                   "local f, v = unqlite.fetch(db, 'k'); unqlite.close(db); return rc .. v"),
              "0v");
}

} // namespace
