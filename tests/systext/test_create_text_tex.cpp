// zqFunction's text textures, natively and through the script table.
#include "SysTextTestSupport.h"

#include "game/Classes/zqFunction.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Texture2D.h"
#include "talp/scripting/lua-bindings/manual/sbind.h"
#include "tests/support/ScriptStack.h"

#include <lua.hpp>
#include <memory>

using namespace talp;
using namespace talp::test;

namespace {

// texinfo(texture) -> pixels wide, pixels high, or nil for anything else.
int texinfo(lua_State* L)
{
    // Returning no values leaves both variables of a script's "local w, h" nil.
    if (lua_type(L, 1) != LUA_TUSERDATA) return 0;
    auto* t = static_cast<Texture2D*>(sbind_to_object(L, 1, nullptr));
    if (!t) return 0;
    lua_pushinteger(L, t->getPixelsWide());
    lua_pushinteger(L, t->getPixelsHigh());
    return 2;
}

// Each case gets a Lua state of its own, so a global such as R never carries over from another
// case. The GL context comes first in SetUp because the textures are made and read in it.
class CreateTextTex : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here skips the case's body, but TearDown still runs and has to cope with
        // a null stack.
        ASSERT_TRUE(useGLContext()) << "no headless GL context";
        // A state of the case's own, with the program's modules.
        stack = std::make_unique<talp::test::ScriptStack>();
        L = stack->state();
        ASSERT_NE(L, nullptr);
        lua_register(L, "texinfo", texinfo);
    }
    void TearDown() override
    {
        // This closes the state, so L would dangle if it were not cleared next.
        stack.reset();
        L = nullptr;
        // ScriptStack's destructor drains the pool only when it holds a stack; this call covers a
        // case that never got one.
        ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    }

    // Runs the chunk; the error text, or "" when it ran.
    std::string run(const std::string& code)
    {
        // A failed chunk leaves its error value on the Lua stack. The text is copied before the
        // pop, because Lua may free the string once nothing refers to it. An error value that has
        // no text form reads as "?".
        if (luaL_dostring(L, code.c_str()) != 0) {
            std::string err = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return err;
        }
        return "";
    }
    std::string global(const char* name)
    {
        lua_getglobal(L, name);
        // lua_tostring gives null for nil, booleans and tables, which then all read as "nil";
        // scripts therefore store strings in R.
        const char* s = lua_tostring(L, -1);
        std::string v = s ? s : "nil";
        lua_pop(L, 1);
        return v;
    }

    // Owns the state that L points into.
    std::unique_ptr<talp::test::ScriptStack> stack;
    lua_State* L = nullptr;
};

TEST_F(CreateTextTex, NativeTextTextureIsCentredTopAndAsLargeAsTheText)
{
    Texture2D* t = zqFunction::createTextTex("Hello world", "DejaVu Sans", 20);
    ASSERT_NE(t, nullptr);
    // The device's own bitmap is the reference: equal bytes show that the texture holds the drawn
    // text unchanged, in size and in pixels.
    TextBitmap b = deviceText("Hello world", fontDef("DejaVu Sans", 20), Device::TextAlign::TOP);
    EXPECT_EQ(t->getPixelsWide(), b.width);
    EXPECT_EQ(t->getPixelsHigh(), b.height);
    EXPECT_EQ(readTexture(t), b.bytes());
    // A floor on the width, so that the two sides cannot merely agree on a tiny bitmap.
    EXPECT_GT(t->getPixelsWide(), 50);
}

TEST_F(CreateTextTex, NativeFallbackIsOneBlankPixel)
{
    struct Case
    {
        const char* text;
        const char* font;
        float size;
    } cases[] = {
        {"", "DejaVu Sans", 20},      {nullptr, "DejaVu Sans", 20}, {"Hello", "DejaVu Sans", 0},
        {"Hello", "DejaVu Sans", -3}, {"Hello", nullptr, 0},        {"ab\xff", "DejaVu Sans", 20},
    };
    // Each case has no text, a size of zero or less, or a byte (0xff) that UTF-8 never uses. None
    // of them may give null: callers get a texture they can use.
    for (const Case& c : cases) {
        Texture2D* t = zqFunction::createTextTex(c.text, c.font, c.size);
        ASSERT_NE(t, nullptr) << (c.text ? c.text : "null");
        EXPECT_EQ(t->getPixelsWide(), 1);
        EXPECT_EQ(t->getPixelsHigh(), 1);
        // Four zero bytes are one fully transparent pixel.
        EXPECT_EQ(readTexture(t), std::vector<unsigned char>(4, 0));
    }
    Texture2D* fallback = zqFunction::createFallbackTexture();
    ASSERT_NE(fallback, nullptr);
    EXPECT_EQ(fallback->getPixelsWide(), 1);
    EXPECT_EQ(fallback->getPixelsHigh(), 1);
    // Made from text, so it carries the text bitmap's premultiplied flag.
    EXPECT_TRUE(fallback->hasPremultipliedAlpha());
}

TEST_F(CreateTextTex, ScriptsGetATinyTextureForNothingToDraw)
{
    // Arguments are not converted between types: the number 12 is no text and the string "20" is
    // no size, though Lua itself would convert both. A failed assert in the chunk comes back as
    // run's error text, so comparing with "" also reports which case gave nil.
    EXPECT_EQ(run(R"(
        local cases = {
            {"", "Arial", 20}, {"Hello", "Arial", 0}, {"Hello", "Arial", -1},
            {{}, "Arial", 20}, {12, "Arial", 20}, {"Hello", "Arial", "20"}, {"Hello", "Arial", nil},
        }
        local out = {}
        for i, c in ipairs(cases) do
            local t = zqFunction:createTextTex(c[1], c[2], c[3])
            assert(t ~= nil, "case " .. i .. " gave nil")
            local w, h = texinfo(t)
            out[#out + 1] = w .. "x" .. h
        end
        R = table.concat(out, ",")
    )"),
              "");
    // One entry for each of the seven cases. The last one is visited too, as its nil lies inside a
    // table that is not nil.
    EXPECT_EQ(global("R"), "1x1,1x1,1x1,1x1,1x1,1x1,1x1");
}

TEST_F(CreateTextTex, ScriptsGetTheTextTexture)
{
    TextBitmap b = deviceText("Hello", fontDef("DejaVu Sans", 20), Device::TextAlign::TOP);
    ASSERT_FALSE(b.empty());
    // Size 20.7 has to measure the same as 20, so the fraction is dropped. The third texture is
    // drawn in the system font yet compared with DejaVu Sans, so this holds only where the system
    // font gives "Hello" the same size.
    EXPECT_EQ(run(R"(
        local t = zqFunction:createTextTex("Hello", "DejaVu Sans", 20)
        local w, h = texinfo(t)
        local u = zqFunction:createTextTex("Hello", "DejaVu Sans", 20.7)
        local w2, h2 = texinfo(u)
        -- a name that is not a string reads as the empty text: the system font
        local v = zqFunction:createTextTex("Hello", 42, 20)
        local w3, h3 = texinfo(v)
        R = w .. "x" .. h .. "," .. w2 .. "x" .. h2 .. "," .. w3 .. "x" .. h3
    )"),
              "");
    const std::string size = std::to_string(b.width) + "x" + std::to_string(b.height);
    EXPECT_EQ(global("R"), size + "," + size + "," + size);
}

TEST_F(CreateTextTex, WrongArgumentCountIsAScriptError)
{
    // The colon call passes zqFunction itself as the first argument, so two written arguments
    // count as 3 and the expected 4 means three written ones.
    EXPECT_NE(run("zqFunction:createTextTex('a', 'Arial')")
                  .find("zqFunction:createTextTex has wrong number of arguments: 3, was expecting 4"),
              std::string::npos);
    EXPECT_NE(run("zqFunction:createTextTex('a', 'Arial', 10, 1)")
                  .find("zqFunction:createTextTex has wrong number of arguments: 5, was expecting 4"),
              std::string::npos);
    // The right count gives a texture, which shows that the errors above come from the count
    // alone.
    EXPECT_EQ(run("R = tostring(zqFunction:createTextTex('a', 'Arial', 10) ~= nil)"), "");
    EXPECT_EQ(global("R"), "true");
}

} // namespace
