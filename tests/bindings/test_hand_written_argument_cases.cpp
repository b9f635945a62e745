// Every hand-written function of the binding tables (their `hand =` entries), called with
// arguments of a kind none of its forms takes: it answers with a Lua error that names it, or
// as it always did with a line in the log naming the function and the argument.
#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/foundation/Log.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "tests/support/HeadlessScene.h"

#include <dirent.h>

#include <algorithm>
#include <cstdio>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using luaengine_test::LuaEngineTest;

namespace {

// Log text shared by keepLine, which adds to it, and takeLines, which empties it. It is a global
// because both are passed as plain function pointers and cannot carry state of their own.
std::string g_lines;

void keepLine(const char* text)
{
    g_lines += text;
    g_lines += "\n";
}

// Hands the collected log text to Lua and starts afresh. Lua makes its own copy of the string, so
// clearing the buffer afterwards does not affect the result.
int takeLines(lua_State* L)
{
    lua_pushlstring(L, g_lines.data(), g_lines.size());
    g_lines.clear();
    return 1;
}

// A file that cannot be opened gives an empty text, not an error.
std::string readText(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Adds the paths of the .toml files under dir to out, going down into subdirectories. A directory
// that cannot be opened adds nothing, and readdir promises no order, so the caller sorts.
void tomlFiles(const std::string& dir, std::vector<std::string>* out)
{
    DIR* d = opendir(dir.c_str());
    if (!d) return;
    while (dirent* e = readdir(d)) {
        const std::string name = e->d_name;
        // Following these two entries would make the recursion go round in the same directories.
        if (name == "." || name == "..") continue;
        const std::string path = dir + "/" + name;
        if (e->d_type == DT_DIR)
            tomlFiles(path, out);
        else if (name.size() > 5 && name.compare(name.size() - 5, 5, ".toml") == 0)
            out->push_back(path);
    }
    closedir(d);
}

// The text between the quotes after key on the line, or "".
std::string quoted(const std::string& line, const std::string& key)
{
    // With the key "name =", a line holding name = "draw" gives draw. The search for the opening
    // quote starts behind the key, so earlier quoted values on the line are passed over.
    const size_t at = line.find(key);
    if (at == std::string::npos) return "";
    const size_t open = line.find('"', at + key.size());
    // A missing opening quote is carried into close as npos, so the one test below covers both
    // quotes.
    const size_t close = open == std::string::npos ? open : line.find('"', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

// Every hand-written function's Lua forms as the generator reads them from the tables, one
// line each: "<type>.<name>" = ["form", ...].
std::string handForms(const std::string& root)
{
    // The shell takes the script in single quotes, so the Python code must use double quotes
    // throughout. The root follows as sys.argv[1]. ensure_ascii=False keeps the arrow in the forms
    // as a character; escaped, it would not be found by parameterCount.
    const std::string command =
        "/usr/bin/python3 -c 'import json, sys\n"
        "sys.path.insert(0, sys.argv[1] + \"/tools/bindings\")\n"
        "import gen_bindings\n"
        "forms = gen_bindings.load_hand_forms(sys.argv[1] + \"/talp/scripting/lua-bindings/auto\", "
        "sys.argv[1] + \"/game/Classes/lua/tables\")\n"
        "for key in sorted(forms):\n"
        "    print(json.dumps(key) + \" = \" + json.dumps(forms[key], ensure_ascii=False))' '" +
        root + "'";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t got;
        while ((got = fread(buffer, 1, sizeof buffer, pipe)) > 0)
            out.append(buffer, got);
        // Output of a script that failed may be cut short, so it is dropped, and the test then
        // stops at its check for empty forms.
        if (pclose(pipe) != 0) out.clear();
    }
    return out;
}

struct Entry
{
    std::string type, name;
};

// The `hand =` entries of every table, in the order of the files.
std::vector<Entry> handEntries(const std::string& root)
{
    std::vector<std::string> files;
    tomlFiles(root + "/talp/scripting/lua-bindings/auto", &files);
    tomlFiles(root + "/game/Classes/lua/tables", &files);
    // Sorting full paths makes the order of the entries the same from run to run.
    std::sort(files.begin(), files.end());
    std::vector<Entry> entries;
    for (const std::string& file : files) {
        std::istringstream lines(readText(file));
        std::string line, type;
        while (std::getline(lines, line)) {
            // The type stays in force for the lines below it until another type line or the end of
            // the file, so it has to stand at the start of a line and ahead of its entries.
            if (line.rfind("type = \"", 0) == 0) type = quoted(line, "type =");
            // An entry is recognised by its hand key, and its name is read from the same line.
            if (line.find("hand = \"") != std::string::npos) entries.push_back({type, quoted(line, "name =")});
        }
    }
    return entries;
}

// The largest parameter count among the forms written for "<type>.<name>" in the reference's
// forms; -1 when every form takes any arguments ("(...)"), which leaves no kind wrong.
int parameterCount(const std::string& forms, const Entry& e)
{
    // The quotes and the " = [" around the name make the match exact, so a name that is merely the
    // beginning or end of another is not taken for it.
    const std::string key = "\"" + e.type + "." + e.name + "\" = [";
    const size_t at = forms.find(key);
    // A function without written forms counts as having no parameters, and the test passes over
    // it.
    if (at == std::string::npos) return 0;
    const std::string line = forms.substr(at, forms.find('\n', at) - at);
    // The forms: the quoted texts of the list, escaped quotes kept as they are.
    std::vector<std::string> list;
    std::string current;
    bool inside = false;
    for (size_t i = key.size(); i < line.size(); ++i) {
        const char c = line[i];
        // The character after a backslash is taken as it is, so obj[\"end\"](obj) becomes
        // obj["end"](obj) and its inner quotes do not close the form.
        if (inside && c == '\\' && i + 1 < line.size()) {
            current += line[++i];
        } else if (c == '"') {
            if (inside) list.push_back(current);
            current.clear();
            inside = !inside;
        } else if (inside) {
            current += c;
        }
    }
    int best = 0;
    bool anyOnly = true, seen = false;
    for (std::string form : list) {
        // The result and the remark are cut off first, since a bracket in either would be taken
        // for the closing one by the rfind below.
        form = form.substr(0, form.find(" → "));
        form = form.substr(0, form.find(" -- "));
        // obj["end"](obj): the call's own parameters follow the index.
        const size_t index = form.find("](");
        const size_t open = form.find('(', index == std::string::npos ? 0 : index);
        const size_t close = form.rfind(')');
        if (open == std::string::npos || close == std::string::npos || close < open) continue;
        const std::string inner = form.substr(open + 1, close - open - 1);
        seen = true;
        if (inner != "...") anyOnly = false;
        // Counts the commas outside nested brackets and adds one: "a, {x, y}, f(b)" has two such
        // commas and gives 3, while an empty list gives 0.
        int count = inner.empty() ? 0 : 1, depth = 0;
        for (char c : inner) {
            if (c == '(' || c == '{' || c == '[') ++depth;
            if (c == ')' || c == '}' || c == ']') --depth;
            if (c == ',' && depth == 0) ++count;
        }
        // In the indexed spelling a lone obj is the object itself, written out as the first
        // argument, and not a parameter.
        if (index != std::string::npos && inner == "obj") count = 0;
        best = std::max(best, count);
    }
    // With the forms (...) and (a, b) the answer is 2, because one of them does name its
    // parameters; with (...) alone it is -1.
    return seen && anyOnly ? -1 : best;
}

// Takes rows of type, name, count and static, finds or makes an object for each, and calls the
// function with count coroutines, a kind of value none of the forms takes. A call passes if it
// raises an error containing the name, or logs a line with the full name and "is thread,
// expected". The log is emptied just before each call so that making the object leaves nothing
// behind to match. A row whose object cannot be made goes to unreached. Returns the number checked
// and the two lists as text, one entry to a line.
const char kProbe[] = R"LUA(
local entries = ...
local function lookup(name)
  local t = _G
  for part in name:gmatch('[^.]+') do t = type(t) == 'table' and t[part] or nil end
  return t
end
local texture = tp.RenderTexture:create(4, 4):getSprite():getTexture()
-- Objects of the classes that have no argument-free factory.
local makers = {
  ['tp.PhysicsWorld'] = function() return tp.Scene:createWithPhysics():getPhysicsWorld() end,
  ['tp.PhysicsShapePolygon'] = function() return tp.PhysicsShapeBox:create({width = 4, height = 4}) end,
  ['tp.SpriteBatchNode'] = function() return tp.SpriteBatchNode:createWithTexture(texture) end,
  ['tp.ParticleBatchNode'] = function() return tp.ParticleBatchNode:createWithTexture(texture) end,
  ['tp.MotionStreak'] = function() return tp.MotionStreak:create(1, 1, 4, {r = 255, g = 255, b = 255}, texture) end,
  ['tp.ParticleSystem'] = function() return tp.ParticleSystemQuad:createWithTotalParticles(4) end,
  ['tp.GLProgramState'] = function() return tp.Sprite:create():getGLProgramState() end,
  ['tp.TransitionEaseScene'] = function() return tp.TransitionMoveInL:create(1, tp.Scene:create()) end,
  ['zqSocket'] = function() return zqSocket:create(0, 0) end,
  ['tp.Action'] = function() return tp.MoveBy:create(1, {x = 1, y = 1}) end,
}
local wrong = coroutine.create(function() end)
local silent, unreached, checked = {}, {}, 0
-- The game's objects that scripts release themselves; sockets go with their collection.
local function releaseOwned(typeName, o)
  if typeName == 'zqRes' then pcall(zqRes.release, zqRes, o)
  elseif typeName == 'pathFinder' or typeName == 'kestmap' then pcall(o.release, o) end
end
for _, e in ipairs(entries) do
  local typeName, name, count, static = e[1], e[2], e[3], e[4]
  local class = lookup(typeName)
  local self
  if static then
    self = class
  elseif makers[typeName] then
    local ok, o = pcall(makers[typeName])
    if ok and type(o) == 'userdata' then self = o end
  elseif type(class) == 'table' then
    for _, maker in ipairs({'create', 'new', 'getInstance'}) do
      if not self and type(class[maker]) == 'function' then
        local ok, o = pcall(class[maker], class)
        if ok and type(o) == 'userdata' then self = o end
      end
    end
  end
  if self == nil then
    unreached[#unreached + 1] = typeName .. ':' .. name
  else
    local args = {}
    for i = 1, count do args[i] = wrong end
    -- Called as a script writes it, so the function sees the name it was called by.
    local call = name == 'end' and 'self["end"](self, unpack(a))' or 'self:' .. name .. '(unpack(a))'
    local chunk = assert(loadstring('local self, a = ... local r = ' .. call .. ' return r'))
    takeLines()
    local ok, err = pcall(chunk, self, args)
    local lines = takeLines()
    local full = typeName .. ':' .. name
    local told = (not ok and tostring(err):find(name, 1, true)) or
      (lines:find(full .. ': argument ', 1, true) and lines:find(' is thread, expected ', 1, true))
    checked = checked + 1
    if not told then
      silent[#silent + 1] = full .. ' (' .. (ok and 'returned' or tostring(err)) .. ')'
    end
    if not static then releaseOwned(typeName, self) end
    if ok and type(err) == 'userdata' and (name == 'create' or name == 'new') then releaseOwned(typeName, err) end
  end
end
return checked, table.concat(silent, '\n'), table.concat(unreached, '\n')
)LUA";

class HandWrittenArgumentTest : public LuaEngineTest
{
protected:
    void SetUp() override
    {
        LuaEngineTest::SetUp();
        ASSERT_TRUE(talp::test::attachHeadlessView("bindings_hand_arguments", 32, 32));
        // Made first: the first sprite starts the director, which sets its own log forwarder.
        ASSERT_EQ(run("tp.Sprite:create()"), "");
    }
    void TearDown() override
    {
        // Also reached when an assertion ends the test early, and done before the engine goes down
        // so that closing it does not log through keepLine.
        talp::setLogForwarder(nullptr);
        LuaEngineTest::TearDown();
    }
};

TEST_F(HandWrittenArgumentTest, EachFunctionNamesTheArgumentOfTheWrongKind)
{
    const std::string root = std::string(BINDINGS_TEST_DIR) + "/../..";
    const std::vector<Entry> entries = handEntries(root);
    const std::string forms = handForms(root);
    // Without these two checks a wrong path or a failed script would leave nothing to probe, and
    // the test could pass over an empty list.
    ASSERT_GT(entries.size(), 250u);
    ASSERT_FALSE(forms.empty());

    // The entries with parameters a call can get wrong: {type, name, count, static}.
    lua_newtable(L);
    int n = 0, withParameters = 0;
    for (const Entry& e : entries) {
        const int count = parameterCount(forms, e);
        // Leaves out functions without parameters (0) and those that take anything (-1), as no
        // argument to them would be of a wrong kind.
        if (count <= 0) continue;
        ++withParameters;
        const std::string key = "\"" + e.type + "." + e.name + "\"";
        // A first form that begins with the type name and a colon is called on the class itself;
        // otherwise the probe has to make an object.
        const size_t at = forms.find(key + " = [\"" + e.type + ":");
        lua_createtable(L, 4, 0);
        lua_pushstring(L, e.type.c_str());
        lua_rawseti(L, -2, 1);
        lua_pushstring(L, e.name.c_str());
        lua_rawseti(L, -2, 2);
        lua_pushinteger(L, count);
        lua_rawseti(L, -2, 3);
        lua_pushboolean(L, at != std::string::npos);
        lua_rawseti(L, -2, 4);
        // Stores the finished row and pops it. The index grows without gaps from 1, which ipairs
        // needs to reach the last row.
        lua_rawseti(L, -2, ++n);
    }
    const int entriesAt = lua_gettop(L);
    lua_pushcfunction(L, takeLines);
    lua_setglobal(L, "takeLines");
    // The size leaves out the terminating zero of the literal. On success the compiled chunk lies
    // on the stack above the entries table.
    ASSERT_EQ(luaL_loadbuffer(L, kProbe, sizeof(kProbe) - 1, "=probe"), 0);
    lua_pushvalue(L, entriesAt);
    g_lines.clear();
    // The forwarder is in place just for the call and is taken off before the status is checked.
    talp::setLogForwarder(keepLine);
    const int status = lua_pcall(L, 1, 3, 0);
    talp::setLogForwarder(nullptr);
    ASSERT_EQ(status, 0) << lua_tostring(L, -1);
    const int checked = int(lua_tointeger(L, -3));
    // Both texts are copied into C++ strings before lua_settop drops the results, after which the
    // Lua strings may be collected.
    const std::string silent = lua_tostring(L, -2);
    const std::string unreached = lua_tostring(L, -1);
    lua_settop(L, entriesAt - 1);

    EXPECT_EQ(silent, "") << "answered without a word:\n" << silent;
    // The classes whose objects need files, a server or a connection this test has not got.
    const std::set<std::string> expectedUnreached = {
        "sp.SkeletonAnimation:setStartListener",
        "sp.SkeletonAnimation:setTrackEventListener",
        "sp.SkeletonAnimation:setTrackCompleteListener",
        "sp.SkeletonAnimation:setTrackStartListener",
        "sp.SkeletonAnimation:setCompleteListener",
        "sp.SkeletonAnimation:setTrackEndListener",
        "sp.SkeletonAnimation:setEventListener",
        "sp.SkeletonAnimation:setMix",
        "sp.SkeletonAnimation:setEndListener",
        "tp.Console:send",
        "tp.Console:addCommand",
        "tp.AtlasNode:setBlendFunc",
        "tp.TMXTiledMap:getPropertiesForGID",
        "tp.Manifest:getAssetSize",
        "zqRes:getFileData",
        "zqRes:getTex",
    };
    std::set<std::string> got;
    std::istringstream lines(unreached);
    for (std::string line; std::getline(lines, line);)
        got.insert(line);
    // The sets must match exactly, so a class that can now be made fails here just as one that no
    // longer can, and the list has to be kept up to date.
    EXPECT_EQ(got, expectedUnreached) << unreached;
    // Each row ends up either checked or unreached, so the two must add up to the rows passed in;
    // a shortfall means that some went missing, or that an unreached name was listed twice and
    // merged by the set.
    EXPECT_EQ(checked + int(got.size()), withParameters);
}

} // namespace
