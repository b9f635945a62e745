// Every generated binding against the convention's error rules, from the manifest the
// generator writes: one argument too many, a dot call, and a value of the wrong kind.
// The expected texts are built here from the rules, not taken from the generator.
#include "../luaengine/LuaEngineTestSupport.h"

#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <cstring>
#include <sstream>

using luaengine_test::LuaEngineTest;

namespace {

struct FormShape
{
    int params = 0;
    int required = 0;
};

// Parameter counts of one engine declaration: commas at the top level of its list,
// and "=" marks a parameter with a default.
FormShape shapeOf(const std::string& decl)
{
    FormShape shape;
    size_t open = decl.find('(');
    size_t close = decl.rfind(')');
    std::string list = decl.substr(open + 1, close - open - 1);
    if (list.find_first_not_of(" ") == std::string::npos || list == "void") return shape;
    int depth = 0;
    std::string cur;
    auto finish = [&] {
        ++shape.params;
        if (cur.find('=') == std::string::npos) ++shape.required;
        cur.clear();
    };
    for (char c : list) {
        if (c == '<' || c == '(') ++depth;
        if (c == '>' || c == ')') --depth;
        if (c == ',' && depth == 0)
            finish();
        else
            cur += c;
    }
    finish();
    return shape;
}

std::vector<std::string> split(const std::string& text, const std::string& sep)
{
    std::vector<std::string> out;
    size_t start = 0;
    while (true) {
        size_t at = text.find(sep, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) break;
        start = at + sep.size();
    }
    return out;
}

// A value that the reader of the kind refuses; empty when every value passes.
const char* failingValue(const std::string& kind)
{
    static const char* const numeric[] = {"int32", "enum", "uint32", "ushort", "ubyte",  "short",
                                          "ssize", "long", "ulong",  "float",  "double", "bitmask"};
    for (const char* k : numeric)
        if (kind == k) return "{}";
    if (kind == "bool") return "1";
    if (kind == "string" || kind == "cstring") return "{}";
    if (kind == "callback") return "";
    return "1"; // tables of values, objects and object lists
}

class ConventionTest : public LuaEngineTest
{
protected:
    // Calls the binding with the given argument values (script text, "" for none at all)
    // and returns its error text, or "" when it did not raise.
    std::string call(lua_CFunction f, const std::string& args)
    {
        lua_pushcfunction(L, f);
        lua_setglobal(L, "__binding");
        return run("__binding(" + args + ")");
    }

    void probeModule(const std::string& module, const std::string& infix, int least);

    // The text ends at the count, whatever the kind of function: a script compares it.
    static std::string countText(const std::string& name, int argc, int expected)
    {
        std::ostringstream s;
        s << name << " has wrong number of arguments: " << argc << ", was expecting " << expected;
        return s.str();
    }
};

std::string nils(int count)
{
    std::string out;
    for (int i = 0; i < count; ++i)
        out += i ? ", nil" : "nil";
    return out;
}

// Walks one table folder's manifest; infix is the folder's part of the binding names.
void ConventionTest::probeModule(const std::string& folder, const std::string& infix, int least)
{
    auto manifest = luaBindingManifest(folder);
    ASSERT_GT(int(manifest.size()), least);
    int probed = 0;
    for (const LuaBindingManifestEntry* e : manifest) {
        if (std::strcmp(e->kind, "hand") == 0) continue;
        SCOPED_TRACE(std::string(e->scriptType) + ":" + e->scriptName);
        std::string type = e->scriptType;
        std::string local = type.substr(type.find('.') + 1);
        bool isNew = std::strcmp(e->kind, "new") == 0;
        std::string name = std::string(e->scriptType) + ":" + (isNew ? local : e->engineOp);
        std::string binding = "lua_talp_" + infix + local + "_" + (isNew ? "constructor" : e->engineOp);
        EXPECT_EQ(binding, e->binding);

        auto forms = split(e->forms, "; ");
        bool several = forms.size() > 1 || e->n >= 0;
        int maxParams = 0;
        int expected = several ? e->n : 0;
        for (const auto& f : forms) {
            FormShape s = shapeOf(f);
            maxParams = std::max(maxParams, s.params);
            if (!several) expected = s.required;
        }
        EXPECT_GE(expected, 0);
        if (expected < 0) continue;

        // One too many: self (or the class table) plus every parameter and one more.
        EXPECT_EQ(call(e->function, nils(maxParams + 2)), countText(name, maxParams + 1, expected));
        // A dot call without arguments leaves no self: the count is -1.
        EXPECT_EQ(call(e->function, ""), countText(name, -1, expected));

        // A value of the wrong kind in a one-form function reports invalid arguments,
        // before self is looked at.
        FormShape s = shapeOf(forms[0]);
        if (!several && s.params > 0) {
            std::string kind = split(e->paramKinds, ",")[0];
            std::string bad = failingValue(kind);
            if (!bad.empty()) {
                int argc = std::max(s.required, 1);
                std::string args = "nil, " + bad + (argc > 1 ? ", " + nils(argc - 1) : "");
                EXPECT_EQ(call(e->function, args), "invalid arguments in function '" + binding + "'");
            }
        }
        ++probed;
    }
    EXPECT_GE(probed, least);
}

TEST_F(ConventionTest, EveryBindingRaisesTheConventionsTexts)
{
    // Each table folder with the infix of its binding names and the least number it generates.
    struct Folder
    {
        const char* name;
        const char* infix;
        int least;
    };
    static const Folder folders[] = {
        {"tp", "", 200},
        {"tpexp", "experimental_", 30},
        {"tps", "studio_", 150},
        {"sp", "spine_", 15},
        {"tpui", "ui_", 250},
        {"tp3d", "3d_", 35},
        {"tpext", "extension_", 200},
        {"tpassets", "assetsmanager_", 30},
        {"tp.physics", "physics_", 100},
        {"tpexp_video", "experimental_video_", 10},
        {"tpexp_webview", "experimental_webview_", 13},
        {"tpbuilder", "builder_", 40},
        {"tpcsloader", "csloader_", 10},
    };
    for (const Folder& folder : folders) {
        SCOPED_TRACE(folder.name);
        probeModule(folder.name, folder.infix, folder.least);
    }
}

TEST_F(ConventionTest, CountErrorsCarryTheCallersPosition)
{
    EXPECT_EQ(runRaw("local n = tp.Node:create()\nn:setTag()"),
              "[string \"local n = tp.Node:create()...\"]:2: tp.Node:setTag has wrong number of arguments: 0, was "
              "expecting 1");
    // Conversion errors are raised as their text alone.
    EXPECT_EQ(runRaw("tp.Node:create():setTag({})"), "invalid arguments in function 'lua_talp_Node_setTag'");
}

TEST_F(ConventionTest, MembersRefuseASelfOfAnotherClass)
{
    // Arguments that convert, but slot 1 holds no node: the engine is never reached. Nil or another
    // class's object there is refused as such; a plain value or table is an argument the dot moved
    // into self's place, and the dot is told.
    EXPECT_EQ(run("tp.Node.setTag(nil, 3)"), "invalid 'cobj' in function 'lua_talp_Node_setTag'");
    EXPECT_EQ(run("tp.Node.setTag(tp.Director:getInstance(), 3)"), "invalid 'cobj' in function 'lua_talp_Node_setTag'");
    EXPECT_EQ(run("tp.Node.setTag({}, 3)"),
              "tp.Node.setTag was called with '.' where ':' is meant (object:setTag(...))");
    EXPECT_EQ(run("tp.Node.addChild(5, tp.Node:create())"),
              "tp.Node.addChild was called with '.' where ':' is meant (object:addChild(...))");
}

} // namespace
