// What scripts see of the game's classes in a Lua state built as the program builds it: every
// class's functions (names, static or instance) against the list in script_surface.txt, and
// a table of calls per class, with good arguments and with a wrong count or kind.
#include "talp/foundation/ReleasePool.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "tests/support/RecordedListings.h"

#include <gtest/gtest.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#ifndef GAME_LUA_TEST_DIR
// With the fallback the record is looked for in the working directory, so a build that leaves the
// macro undefined must start the test from the directory that holds script_surface.txt.
#define GAME_LUA_TEST_DIR "."
#endif

namespace {

// Returns 0 for each error and leaves the Lua stack and its message alone, so the hook puts
// nothing of its own into the texts that run() reads back and the tests compare.
int declineEveryError(lua_State*, const char*, SbindCheckError*)
{
    return 0;
}

// The game's classes as the generator registers them: the order list of their tables, so a
// new class is seen here once it is bound. As a Lua table constructor ("{'a', 'b'}"), empty
// when the list cannot be read.
std::string orderedClasses()
{
    // A file that cannot be opened is not reported here. The text stays empty, the search below
    // finds nothing and the result is "{}".
    std::ifstream in(std::string(TALP_SOURCE_DIR) + "/game/Classes/lua/tables/order.toml");
    std::stringstream text;
    text << in.rdbuf();
    // A named string, because the match results below hold iterators into it and it must outlive
    // them.
    const std::string all = text.str();
    // The key must follow a newline, so an order list on the very first line of the file would not
    // be found. The list is taken up to the first ']', and may run over several lines because the
    // negated class also matches newlines.
    static const std::regex list(R"(\norder\s*=\s*\[([^\]]*)\])");
    // Only quoted identifiers are taken, so a name can be put between single quotes in Lua, or
    // used as a global, without escaping. The raw string needs its own delimiter because the
    // pattern itself contains a parenthesis followed by a quote, which would end a plain one.
    static const std::regex name(R"re("([A-Za-z_][A-Za-z0-9_]*)")re");
    std::smatch m;
    // The empty table is not passed over in silence: the script of surfaceScript() raises an error
    // on it, so a moved or reshaped order file fails the test instead of giving an empty surface.
    if (!std::regex_search(all, m, list)) return "{}";
    // Copied into a variable because the regex iterators below point into the text they walk.
    // Walking a temporary would leave them dangling.
    const std::string names = m[1].str();
    std::string out = "{";
    // The size is 1 only while the text is the bare "{", which is how the first name goes without
    // a comma. The names "a" and "b" give "{'a'", then "{'a', 'b'", and the brace is closed on
    // return.
    for (auto it = std::sregex_iterator(names.begin(), names.end(), name); it != std::sregex_iterator(); ++it)
        out += (out.size() > 1 ? ", '" : "'") + (*it)[1].str() + "'";
    return out + "}";
}

// One line per function: "<class> <name> static|instance"; a class of fields (the map tile, whose
// class table is inside a table of its name) one per field, "<class> <name> field-rw|field-ro".
std::string surfaceScript()
{
    // The class list is spliced in as the chunk's first statement and the rest is fixed text. A
    // listed class with no global table raises an error, which run() hands back as "error:", so a
    // class that was not registered stops the listing instead of shortening it. The lines come
    // back sorted and joined by newlines because pairs() has no fixed order and run() carries a
    // single string.
    return "local classes = " + orderedClasses() + R"(
if #classes == 0 then error('no classes in order.toml') end
local lines = {}
for _, name in ipairs(classes) do
    local t = _G[name]
    if type(t) ~= 'table' then error('no class table ' .. name) end
    local fields = type(t[name]) == 'table' and t[name]['.get']
    if fields then
        for k in pairs(fields) do
            local settable = t[name]['.set'] and t[name]['.set'][k] and 'rw' or 'ro'
            lines[#lines + 1] = name .. ' ' .. k .. ' field-' .. settable
        end
    else
        -- A class's functions are in its class table's metatable, beside the metamethods.
        for k, v in pairs(getmetatable(t) or {}) do
            if type(k) == 'string' and k:sub(1, 2) ~= '__' and k:sub(1, 1) ~= '.' and type(v) == 'function' then
                lines[#lines + 1] = name .. ' ' .. k
            end
        end
    end
end
table.sort(lines)
return table.concat(lines, '\n')
)";
}

// Gives each test a Lua state of its own, with the helper show() defined in it. Chunks go through
// run(), which leaves the Lua stack empty behind it. Globals set by one chunk stay visible to
// later ones of the same test, and the table of calls is run in that way.
class GameScriptSurface : public ::testing::Test
{
protected:
    // The hook is set before the first chunk runs, so even a failure while show() is being defined
    // goes through it. A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        stack = talp::LuaStack::create();
        // Paired with the release() in TearDown, so that the stack object, and with it the state L
        // points to, is held for the whole test.
        stack->retain();
        L = stack->getLuaState();
        sbind_set_error_hook(declineEveryError);
        // The chunk only defines show() and returns nothing, hence the expected empty string.
        // show() counts its arguments with select('#', ...), so trailing nils are kept: show(1,
        // nil) gives "1,nil", while show() with nothing gives "". Userdata appear as their bound
        // type, such as "<zqMap>", because their plain text would hold an address that differs
        // from run to run.
        ASSERT_EQ(run(R"(
            function show(...)
                local out = {}
                for i = 1, select('#', ...) do
                    local v = select(i, ...)
                    if type(v) == 'userdata' then v = '<' .. tostring(sbind.type(v)) .. '>' end
                    out[#out + 1] = tostring(v)
                end
                return table.concat(out, ',')
            end)"),
                  "");
    }
    // The order matters: the Lua calls need a live state, so they come before the stack is
    // released, and the release pool is emptied last, so that what these steps leave in it is not
    // carried into the next test.
    void TearDown() override
    {
        // The sockets the calls made (none connected) go with their collection.
        lua_pushnil(L);
        lua_setglobal(L, "made_sockets");
        lua_gc(L, LUA_GCCOLLECT, 0);
        // The first full collection runs the finalizers of dead userdata but leaves their memory
        // for a later cycle, so a second one is needed to finish the job.
        lua_gc(L, LUA_GCCOLLECT, 0);
        lua_settop(L, 0);
        stack->release();
        talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Runs the chunk; "ok:" and what it returned (a string), or "error:" and the error text.
    std::string run(const std::string& code)
    {
        // A chunk that does not compile leaves its message on the stack just as a failed call
        // does, so both kinds of failure share the "error:" branch below.
        int rc = luaL_loadstring(L, code.c_str());
        // Exactly one result is asked for. A chunk that returns none yields nil, and any beyond
        // the first are dropped, which is why the chunks join several values with show() before
        // returning.
        if (rc == 0) rc = lua_pcall(L, 0, 1, 0);
        std::string out;
        // A nil result gives "", unlike an empty string, which gives "ok:". A result that is
        // neither string, number nor nil, such as a table or a boolean, also gives "", so a chunk
        // has to turn such values into text itself. Numbers pass lua_isstring and come back as
        // their text.
        if (rc != 0)
            out = std::string("error:") + (lua_tostring(L, -1) ? lua_tostring(L, -1) : "?");
        else if (lua_isstring(L, -1))
            out = std::string("ok:") + lua_tostring(L, -1);
        else if (lua_isnil(L, -1) && lua_gettop(L) > 0)
            out = "";
        // Drops the result or the message once it has been copied into out. The pointer from
        // lua_tostring must not be used after this, and the next chunk starts from an empty stack.
        lua_settop(L, 0);
        return out;
    }

    // Held from SetUp to TearDown by a retain and release pair, not by a smart pointer.
    talp::LuaStack* stack = nullptr;
    // Borrowed from stack and not closed here. It must not be used after stack is released.
    lua_State* L = nullptr;
};

// Splits text into lines and leaves out empty ones and those that start with '#'. That lets the
// same function read the script's listing and the record file, whose heading is made of '#' lines.
std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        if (!line.empty() && line[0] != '#') out.push_back(line);
    return out;
}

// Reading, rewriting and the failure messages all take the path from here, so a rewrite replaces
// the very file that the next run compares against.
std::string surfaceFile()
{
    return std::string(GAME_LUA_TEST_DIR) + "/script_surface.txt";
}

// How the API reference's page of the game's classes shows each function: "instance" for a
// form called on an object ("obj:"), "static" for one called on the class. The kind of a
// function the record does not list yet.
std::map<std::string, std::string> referenceKinds()
{
    std::map<std::string, std::string> kinds;
    // A page that cannot be opened ends the loop at once and gives an empty map. writeSurface()
    // then falls back to its default kind for a new function.
    std::ifstream in(GAME_LUA_REFERENCE_PAGE);
    // An entry is a list item with a bold name, and its kind is judged by the first text in
    // backticks on that line. Under "## zqMap", the line "- **visit** `obj:visit(...)`" gives the
    // key "zqMap visit" with "instance", while `zqMap:create()` in the same place gives "static".
    // A "###" heading does not match, as a space must follow the second '#'.
    const std::regex heading("^## (\\S+)"), entry("^- \\*\\*(\\w+)\\*\\*[^`]*`([^`]*)`");
    std::string cls;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
        // A heading sets the class for the entries after it, until the next one. Entries before
        // the first heading are skipped, since they would get a key without a class.
        if (std::regex_search(line, m, heading))
            cls = m[1];
        else if (!cls.empty() && std::regex_search(line, m, entry))
            kinds[cls + " " + m[1].str()] = m[2].str().rfind("obj:", 0) == 0 ? "instance" : "static";
    }
    return kinds;
}

// The record anew from what the state has: its heading kept, each function with the kind the
// record gave it (a new one with the reference's), the tile's fields as the state shows them.
void writeSurface(const std::vector<std::string>& have)
{
    // The heading and the kinds are saved before the file is opened for writing. Neither can be
    // had from the Lua state: it shows a function's name but not whether it is static or an
    // instance function, so a kind corrected by hand in the record has to survive the rewrite.
    std::vector<std::string> heading;
    std::map<std::string, std::string> kinds;
    {
        // This stream lives in a block of its own so that it is closed before the output stream
        // below opens the same file and empties it.
        std::ifstream in(surfaceFile());
        for (std::string line; std::getline(in, line);) {
            if (!line.empty() && line[0] == '#') {
                heading.push_back(line);
                continue;
            }
            // A line with fewer than three words is passed over, and its function is then treated
            // as new. The key "<class> <name>" has the same form as a function's line in have,
            // which makes the lookup below direct.
            std::istringstream f(line);
            std::string cls, name, kind;
            if (f >> cls >> name >> kind) kinds[cls + " " + name] = kind;
        }
    }
    // Read before the record is emptied, and asked only about functions the old record does not
    // know.
    const std::map<std::string, std::string> shown = referenceKinds();
    std::ofstream out(surfaceFile());
    for (const std::string& line : heading)
        out << line << "\n";
    // Only what the state has is written, so a function that is gone from the state also goes from
    // the record, whatever kind it had.
    for (const std::string& line : have) {
        // Two spaces mean three words: a field's line, which already ends in field-rw or field-ro
        // and is copied as it is. A function's line has one space and still needs its kind.
        if (std::count(line.begin(), line.end(), ' ') >= 2) {
            out << line << "\n";
            continue;
        }
        // The old record wins over the reference page, and the page over the default "instance".
        // That default is the stricter guess, because the test goes on to call each instance
        // function without an object and expects no result from it.
        auto known = kinds.find(line);
        auto fromReference = shown.find(line);
        const std::string kind = known != kinds.end()           ? known->second
                                 : fromReference != shown.end() ? fromReference->second
                                                                : "instance";
        out << line << " " << kind << "\n";
    }
    // A fatal assertion is only allowed in a function that returns void, which fixes this one's
    // return type.
    ASSERT_TRUE(out.good()) << surfaceFile();
}

// Whole lists are compared, so a function that was added, removed or renamed fails the test, as
// does a field that changed between read-write and read-only. The kind of a function is not
// compared, because the state does not show it; it only selects the functions for the calls at the
// end.
TEST_F(GameScriptSurface, EveryClassHasTheCapturedFunctions)
{
    std::string listed = run(surfaceScript());
    // rfind with position 0 tests for a prefix only. The assertion has to come before substr(3),
    // which would otherwise cut into an error text or throw on an empty one.
    ASSERT_EQ(listed.rfind("ok:", 0), 0u) << listed;
    std::vector<std::string> have = lines(listed.substr(3));
    // Prints what the state has, the start of a new capture.
    if (std::getenv("GAME_SURFACE_PRINT"))
        for (const std::string& line : have)
            std::printf("%s\n", line.c_str());
    // Rewriting comes before the record is opened for reading, so it also works when no record
    // exists yet.
    if (talp::test::rewritingRecords()) {
        writeSurface(have);
        // Leaves the test here, marked as skipped and not as passed, since nothing was compared.
        GTEST_SKIP() << "wrote " << have.size() << " lines to " << surfaceFile();
    }

    std::ifstream in(surfaceFile());
    ASSERT_TRUE(in) << surfaceFile();
    std::stringstream text;
    text << in.rdbuf();
    // The capture holds "<class> <name> static|instance"; the state shows names only.
    std::vector<std::string> want, instance;
    for (const std::string& line : lines(text.str())) {
        std::istringstream f(line);
        std::string cls, name, kind;
        f >> cls >> name >> kind;
        // Brings a recorded line to the form the script prints: "A f static" becomes "A f", while
        // "A x field-ro" keeps its third word.
        want.push_back(cls + " " + name + (kind.rfind("field", 0) == 0 ? " " + kind : ""));
        if (kind == "instance") instance.push_back(cls + " " + name);
    }
    // The record may be in any order, but have is compared in the order Lua sorted it. Lua
    // compares strings by the locale's collation and std::sort by character codes; the two agree
    // in the "C" locale, which a program has unless it sets another.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(have, want);

    // An instance function called on its class table has no object: it raises or returns
    // nothing, never a result.
    for (const std::string& fn : instance) {
        // The class and the name are joined by a single space, so the first space is the place to
        // cut.
        std::string cls = fn.substr(0, fn.find(' ')), name = fn.substr(fn.find(' ') + 1);
        // The dot call passes the class table where the object belongs. pcall turns a raised error
        // into 'none', the same as a nil or absent result. A result of false is not nil and so
        // counts as a result, and show() puts the value into the failure message.
        std::string r = run("local ok, a = pcall(" + cls + "." + name + ", " + cls +
                            ") if ok and a ~= nil then return 'result ' .. show(a) end return 'none'");
        EXPECT_EQ(r, "ok:none") << fn;
    }
}

// A call and what it must give: "ok:" and show() of its results, or "error:" and the start of
// the error text (after the chunk's position). named: the error names the class and the
// function (the texts some functions have of their own do not).
struct Call
{
    // This and fn make no call. They label the row in failure messages, and for a named row they
    // are searched for in the error text, so they must be spelled as that text spells them.
    const char* cls;
    const char* fn;
    // Compiled as a chunk of its own, so its locals end with it, but a global it sets, such as S
    // in the first row, stays for the rows after it.
    const char* code;
    // A result is compared whole, an error only by its beginning, so a row can stop before the
    // part of a message that varies.
    const char* expect;
    bool named;
};

// Chunks that fail on purpose catch the error with pcall, release their object, then raise it
// again with level 0, which adds no position. Most counts leave out the object, but
// createTextTex('a') reports 2, so a number must be taken from the message and not worked out.
// Where values are narrowed, the row holds the outcome: writeByte of 258 reads back as 2, which is
// 258 - 256. The literal with \x03 is split because the escape would otherwise take the hex digits
// 'a' and 'b' after it.
const Call kCalls[] = {
    // zqSocket
    {"zqSocket", "create", "S = zqSocket:create(1, 2) return show(S)", "ok:<zqSocket>", true},
    {"zqSocket", "create", "return show(zqSocket:create(1))",
     "error:zqSocket:create has wrong number of arguments: 1, was expecting 2", true},
    {"zqSocket", "create", "return show(zqSocket:create('a', 2))",
     "error:invalid arguments in function 'lua_kest_zqSocket_create'", true},
    {"zqSocket", "connect", "local s = zqSocket:create(1, 2) return show(s:connect('', 1))", "ok:-1", true},
    {"zqSocket", "connect", "local s = zqSocket:create(1, 2) return show(s:connect('h'))",
     "error:zqSocket:connect has wrong number of arguments: 1, was expecting 2", true},
    {"zqSocket", "connect", "local s = zqSocket:create(1, 2) return show(s:connect(nil, 1))",
     "error:invalid arguments in function 'lua_kest_zqSocket_connect'", true},
    // The host must be a string: a number is not taken as its text.
    {"zqSocket", "connect", "local s = zqSocket:create(1, 2) return show(s:connect(5, 1))",
     "error:invalid arguments in function 'lua_kest_zqSocket_connect'", true},
    {"zqSocket", "connect", "return show(zqSocket.connect(1, 'h', 1))",
     "error:zqSocket.connect was called with '.' where ':' is meant (object:connect(...))", true},
    {"zqSocket", "send", "local s = zqSocket:create(1, 2) return show(s:send('abc', 'more'))", "ok:-1", true},
    {"zqSocket", "send", "local s = zqSocket:create(1, 2) return show(s:send())",
     "error:zqSocket:send has wrong number of arguments: 0, was expecting at least 1", true},
    {"zqSocket", "send", "local s = zqSocket:create(1, 2) return show(s:send({}))",
     "error:invalid arguments in function 'lua_kest_zqSocket_send'", true},
    {"zqSocket", "close", "local s = zqSocket:create(1, 2) return show(s:close())", "ok:", true},
    {"zqSocket", "close", "local s = zqSocket:create(1, 2) return show(s:close(1))",
     "error:zqSocket:close has wrong number of arguments: 1, was expecting 0", true},
    // zqByteStream
    {"zqByteStream", "writeInt",
     "zqByteStream:startWrite(16) zqByteStream:writeInt(0, -2) zqByteStream:writeShort(4, 7) "
     "zqByteStream:writeByte(6, 258) zqByteStream:writeUInt(7, 4000000000) "
     "local b = zqByteStream:endWrite(11) zqByteStream:startRead(b, 11) "
     "return show(#b, zqByteStream:readInt(0), zqByteStream:readShort(4), zqByteStream:readByte(6), "
     "zqByteStream:readUInt(7))",
     "ok:11,-2,7,2,4000000000", true},
    {"zqByteStream", "writeChars",
     "zqByteStream:startWrite(16) zqByteStream:writeChars(0, 'abc', 3) zqByteStream:writeString(3, 'de', 4) "
     "zqByteStream:writeCString(7, 'xy', 2) local b = zqByteStream:endWrite(9) zqByteStream:startRead(b, 9) "
     "return show(zqByteStream:readChars(0, 3), zqByteStream:readString(3, 4))",
     "ok:\x03"
     "ab,de",
     true},
    {"zqByteStream", "readInt", "return show(zqByteStream:readInt())",
     "error:zqByteStream:readInt has wrong number of arguments: 0, was expecting 1", true},
    {"zqByteStream", "readInt", "return show(zqByteStream:readInt('x'))",
     "error:invalid arguments in function 'zqByteStream:readInt'", true},
    {"zqByteStream", "writeShort", "return show(zqByteStream:writeShort(1))",
     "error:zqByteStream:writeShort has wrong number of arguments: 1, was expecting 2", true},
    {"zqByteStream", "writeShort", "return show(zqByteStream:writeShort(1, {}))",
     "error:invalid arguments in function 'zqByteStream:writeShort'", true},
    {"zqByteStream", "writeDouble", "return show(zqByteStream:writeDouble(1, 'x'))",
     "error:invalid arguments in function 'zqByteStream:writeDouble'", true},
    {"zqByteStream", "writeChars", "return show(zqByteStream:writeChars(1, {}, 1))",
     "error:invalid arguments in function 'zqByteStream:writeChars'", true},
    {"zqByteStream", "startRead", "return show(zqByteStream:startRead('ab'))",
     "error:zqByteStream:startRead has wrong number of arguments: 1, was expecting 2", true},
    {"zqByteStream", "endWrite", "return show(zqByteStream:endWrite())",
     "error:zqByteStream:endWrite expects 1 argument, got 0", true},
    {"zqByteStream", "endWrite", "return show(zqByteStream:endWrite('x'))",
     "error:Invalid argument to 'zqByteStream:endWrite'", true},
    // kestmap
    {"kestmap", "create",
     "local m = kestmap:create('/no/such.map') local r = show(m:isValid(), m:getw(), m:geth(), "
     "m:getBlock(0, 0), m:gettile(0, 0)) m:release() return r",
     "ok:false,0,0,true,nil", true},
    {"kestmap", "create", "return show(kestmap:create())",
     "error:kestmap:create has wrong number of arguments: 0, was expecting 1", true},
    {"kestmap", "create", "return show(kestmap:create({}))",
     "error:invalid arguments in function 'lua_kest_kestmap_create'", true},
    {"kestmap", "constructor",
     "local m = kestmap.constructor('/no/such.map') local r = show(m, m:isValid()) "
     "m:release() return r",
     "ok:<kestmap>,false", true},
    {"kestmap", "getw", "local m = kestmap:create('x') local ok, e = pcall(m.getw, m, 1) m:release() error(e, 0)",
     "error:kestmap:getw has wrong number of arguments: 1, was expecting 0", true},
    {"kestmap", "getBlock",
     "local m = kestmap:create('x') local ok, e = pcall(m.getBlock, m, 1) m:release() "
     "error(e, 0)",
     "error:kestmap:getBlock has wrong number of arguments: 1, was expecting 2", true},
    {"kestmap", "getBlock", "local m = kestmap:create('x') local r = show(m:getBlock('a', {})) m:release() return r",
     "ok:true", true},
    {"kestmap", "isValid", "return show(kestmap.isValid(nil))", "ok:false", true},
    {"kestmap", "release", "return show(kestmap.release(nil))", "ok:", true},
    // pathFinder
    {"pathFinder", "find",
     "local p = pathFinder:create() local r = show(p:find({}, nil, {x = 0, y = 0}, {x = 1, y = 1}, 1, 10), "
     "#p:getCurrentPath()) p:release() return r",
     "ok:false,0", true},
    {"pathFinder", "find", "return show(pathFinder.find(1))", "error:Invalid pathFinder instance", false},
    {"pathFinder", "getCurrentPath", "return show(pathFinder.getCurrentPath({}))", "error:Invalid pathFinder instance",
     false},
    // zqMap
    {"zqMap", "create", "local m = zqMap:create() return show(m, m:addTopRenderNode(tp.Node:create()))", "ok:<zqMap>,0",
     true},
    {"zqMap", "new", "return show(zqMap:new())", "ok:<zqMap>", true},
    {"zqMap", "new", "return show(zqMap:new(1))",
     "error:zqMap:zqMap() has wrong number of arguments: 1, was expecting 0", false},
    {"zqMap", "create", "return show(zqMap:create(1))",
     "error:zqMap:create() has wrong number of arguments: 1, was expecting 0", true},
    {"zqMap", "setTopRender", "local m = zqMap:create() return show(m:setTopRender(true))", "ok:", true},
    {"zqMap", "setTopRender", "local m = zqMap:create() return show(m:setTopRender())",
     "error:zqMap:setTopRender() has wrong number of arguments: 0, was expecting 1", true},
    {"zqMap", "setTopRender", "local m = zqMap:create() return show(m:setTopRender(1))",
     "error:invalid argument in function 'zqMap:setTopRender'", true},
    {"zqMap", "setTopRender", "local m = zqMap:create() return show(m:setTopRender(nil))",
     "error:invalid argument in function 'zqMap:setTopRender'", true},
    {"zqMap", "addTopRenderNode", "local m = zqMap:create() return show(m:addTopRenderNode(1))",
     "error:invalid argument in function 'zqMap:addTopRenderNode'", true},
    {"zqMap", "removeTopRenderNode", "local m = zqMap:create() return show(m:removeTopRenderNode(tp.Node:create()))",
     "ok:-1", true},
    {"zqMap", "visit", "local m = zqMap:create() return show(m:visit(1, 2))",
     "error:zqMap:visit() has wrong number of arguments: 2, was expecting 3", true},
    {"zqMap", "visit", "local m = zqMap:create() return show(m:visit(1, {}, 0))",
     "error:invalid argument #2 in function 'zqMap:visit'", true},
    // zqRes
    {"zqRes", "create",
     "local r = zqRes:create(0, '', '/no/such.pack', 0) local out = show(r, r:getFileData('a'), "
     "r:getTexWithFilename('a'), r:makeImageWithFilename('a'), r:makeImage('x', {})) zqRes:release(r) return out",
     "ok:<zqRes>,,nil,nil,nil", true},
    {"zqRes", "makeImage",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.makeImage, r, 1) "
     "zqRes:release(r) error(e, 0)",
     "error:zqRes:makeImage has wrong number of arguments: 1, was expecting 2", true},
    {"zqRes", "create", "return show(zqRes:create(0, ''))", "ok:", true},
    {"zqRes", "getTex",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.getTex, r, 1) zqRes:release(r) "
     "error(e, 0)",
     "error:zqRes:getTex expects 2 arguments, got 1", true},
    {"zqRes", "getTex",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.getTex, r, 'a', 1) "
     "zqRes:release(r) error(e, 0)",
     "error:Argument 2 is not a number", false},
    {"zqRes", "getFileData",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.getFileData, r, {}) "
     "zqRes:release(r) error(e, 0)",
     "error:Invalid argument type for 'zqRes:getFileData'. Expected a string.", true},
    {"zqRes", "getFileData",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.getFileData, r) "
     "zqRes:release(r) error(e, 0)",
     "error:zqRes:getFileData has wrong number of arguments: 0, was expecting 1", true},
    {"zqRes", "release", "return show(zqRes:release(1))",
     "error:Invalid 'zqRes' object in function 'lua_kest_zqRes_release'", true},
    {"zqRes", "makeImage", "return show(zqRes.makeImage(1, 2, true))",
     "error:zqRes.makeImage was called with '.' where ':' is meant (object:makeImage(...))", true},
    {"zqRes", "addFiles2NewPack",
     "local r = zqRes:create(0, '', 'x', 0) local ok, e = pcall(r.addFiles2NewPack, r, "
     "'a', 'b', {}) zqRes:release(r) error(e, 0)",
     "error:Invalid argument type for 'zqRes:addFiles2NewPack'. Expected a string.", true},
    // zqKsSprite
    {"zqKsSprite", "new", "local s = zqKsSprite:new() return show(s, s:getIsInsideBounds())", "ok:<zqKsSprite>,1",
     true},
    {"zqKsSprite", "new", "return show(zqKsSprite:new(1))",
     "error:zqKsSprite:zqKsSprite has wrong number of arguments: 1, was expecting 0", false},
    {"zqKsSprite", "create", "return show(zqKsSprite:create(1, true, true))",
     "error:Invalid argument #2, expected 'tp.Texture2D'", false},
    {"zqKsSprite", "create", "return show(zqKsSprite:create(1, true))",
     "error:zqKsSprite:create has wrong number of arguments: 2, was expecting 3", true},
    {"zqKsSprite", "setCenterOffset", "local s = zqKsSprite:new() return show(s:setCenterOffset(1, 2))", "ok:", true},
    {"zqKsSprite", "setCenterOffset", "local s = zqKsSprite:new() return show(s:setCenterOffset(1))",
     "error:zqKsSprite:setCenterOffset has wrong number of arguments: 1, was expecting 2", true},
    {"zqKsSprite", "setCenterOffset", "local s = zqKsSprite:new() return show(s:setCenterOffset(1, {}))",
     "error:invalid arguments in function 'lua_kest_zqKsSprite_setCenterOffset'", true},
    {"zqKsSprite", "setTextureOnly", "local s = zqKsSprite:new() return show(s:setTextureOnly(1))",
     "error:invalid arguments in function 'lua_kest_zqKsSprite_setTextureOnly'", true},
    {"zqKsSprite", "setTextureAutoSetRect", "local s = zqKsSprite:new() return show(s:setTextureAutoSetRect())",
     "error:zqKsSprite:setTextureAutoSetRect has wrong number of arguments: 0, was expecting 1", true},
    {"zqKsSprite", "getIsInsideBounds", "local s = zqKsSprite:new() return show(s:getIsInsideBounds(1))",
     "error:zqKsSprite:getIsInsideBounds has wrong number of arguments: 1, was expecting 0", true},
    // zqFunction
    {"zqFunction", "band",
     "return show(zqFunction:band(12, 10), zqFunction:bor(12, 10), zqFunction:bxor(12, 10), "
     "zqFunction:lshift(1, 4), zqFunction:rshift(256, '4'), zqFunction:getStringLenWithAscii('abc'))",
     "ok:8,14,6,16,16,3", true},
    {"zqFunction", "band", "return show(zqFunction:band(1))",
     "error:zqFunction:band has wrong number of arguments: 1, was expecting 2", true},
    {"zqFunction", "bor", "return show(zqFunction:bor(1, {}))",
     "error:invalid arguments in function 'lua_kest_zqFunction_bor'", true},
    {"zqFunction", "a2u", "return show(zqFunction:a2u('abc', 2), zqFunction:u2a('abc', 10))", "ok:ab,abc", true},
    {"zqFunction", "a2u", "return show(zqFunction:a2u('abc', {}))",
     "error:invalid arguments in function 'lua_kest_zqFunction_a2u'", true},
    {"zqFunction", "u2a", "return show(zqFunction:u2a('abc'))",
     "error:zqFunction:u2a has wrong number of arguments: 1, was expecting 2", true},
    {"zqFunction", "getStringLenWithAscii", "return show(zqFunction:getStringLenWithAscii({}))",
     "error:invalid arguments in function 'lua_kest_zqFunction_getStringLenWithAscii'", true},
    {"zqFunction", "getFileData", "return show(zqFunction:getFileData('/no/such/file', true))", "ok:nil,nil", true},
    {"zqFunction", "getFileData", "return show(zqFunction:getFileData('/no/such/file'))",
     "error:zqFunction:getFileData has wrong number of arguments: 1, was expecting 2", true},
    {"zqFunction", "mkdir", "return show(zqFunction:mkdir())",
     "error:zqFunction:mkdir has wrong number of arguments: 0, was expecting 1", true},
    {"zqFunction", "createTextTex", "return show(zqFunction:createTextTex('a'))",
     "error:zqFunction:createTextTex has wrong number of arguments: 2, was expecting 4", true},
    {"zqFunction", "unzip", "return show(zqFunction:unzip('a'))",
     "error:zqFunction:unzip has wrong number of arguments: 1, was expecting 3", true},
    {"zqFunction", "unzipWithFilename", "return show(zqFunction:unzipWithFilename('a', 'b', 'c'))",
     "error:zqFunction:unzipWithFilename has wrong number of arguments: 3, was expecting 4", true},
    // zqInputListener
    {"zqInputListener", "create",
     "local l = zqInputListener:create() return show(l, l:setListener(function() end), l:setContentText('x'), "
     "l:release())",
     "ok:<zqInputListener>,nil,nil", true},
    {"zqInputListener", "create", "return show(zqInputListener:create(1))",
     "error:zqInputListener:create has wrong number of arguments: 1, was expecting 0", true},
    {"zqInputListener", "setListener", "local l = zqInputListener:create() return show(l:setListener(1))",
     "error:Expected a function as the second argument", false},
    {"zqInputListener", "setContentText", "local l = zqInputListener:create() return show(l:setContentText())",
     "error:zqInputListener:setContentText has wrong number of arguments: 0, was expecting 1", true},
    {"zqInputListener", "setContentText", "local l = zqInputListener:create() return show(l:setContentText({}))",
     "error:invalid arguments in function 'lua_kest_zqInputListener_setContentText'", true},
    {"zqInputListener", "attachWithIME", "local l = zqInputListener:create() return show(l:attachWithIME(1))",
     "error:zqInputListener:attachWithIME has wrong number of arguments: 2, was expecting 1", true},
    {"zqInputListener", "detachWithIME", "return show(zqInputListener.detachWithIME(1))",
     "error:Invalid zqInputListener instance", false},
};

// Runs the rows in order in one Lua state. The wrapper around zqSocket.create must be in place
// before the first row, or the sockets made until then would not be in made_sockets.
TEST_F(GameScriptSurface, CallsGiveTheirResultsAndNameTheFunctionInErrors)
{
    // Every socket a call makes is kept until TearDown drops them; errors pass through unchanged.
    ASSERT_EQ(run(R"(
        made_sockets = {}
        local create = zqSocket.create
        zqSocket.create = function(...)
            local s = create(...)
            if s then made_sockets[#made_sockets + 1] = s end
            return s
        end)"),
              "");
    for (const Call& c : kCalls) {
        // The rows all fail at the same few assertions, so the trace is what tells which call a
        // failure belongs to.
        SCOPED_TRACE(std::string(c.cls) + ":" + c.fn + "  " + c.code);
        std::string got = run(c.code);
        std::string want = c.expect;
        if (want.rfind("error:", 0) == 0) {
            // Fatal because substr(6) below throws when the text is shorter than six characters,
            // as the "" of a nil result is. It ends the whole test, so later rows are not run
            // after it.
            ASSERT_EQ(got.rfind("error:", 0), 0u) << got;
            // A text raised with a position starts "[string ...]:1: ".
            std::string text = got.substr(6);
            // The first ": " is the one after the line number, because the colon before that
            // number is followed by a digit: '[string "return ..."]:1: invalid' becomes 'invalid'.
            // This holds as long as the piece of code Lua quotes in the chunk name has no colon
            // followed by a space, so a new row should avoid one near its start.
            if (text.rfind("[string", 0) == 0) text = text.substr(text.find(": ") + 2);
            // The 6 is the length of "error:". An expectation of "error:bad" has size 9, so the
            // first three characters of the text are compared with "bad" and whatever follows is
            // free.
            EXPECT_EQ(text.substr(0, want.size() - 6), want.substr(6));
            // Looks for plain substrings anywhere in the text, so 'lua_kest_zqSocket_send' names
            // both zqSocket and send. Rows whose message lacks one of the two set named to false.
            if (c.named) {
                EXPECT_NE(text.find(c.cls), std::string::npos) << text;
                EXPECT_NE(text.find(c.fn), std::string::npos) << text;
            }
        } else {
            // Here "ok:" alone means that the call returned nothing and show() gave an empty
            // string. A chunk that forgot its return would give "" and fail.
            EXPECT_EQ(got, want);
        }
    }
}

} // namespace
