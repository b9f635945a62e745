// What scripts see of the filters and filtered sprites (quiet: no error texts, nothing
// returned where no form fits), checked down to the pixels they draw, and of the device
// services: crypto with known vectors, helper file reads, network status, native
// dialogs, the HTTP request against a loopback peer and the store over its local layer.
#include "ExtensionSceneSupport.h"
#include "tests/support/PythonPeer.h"
#include "tests/support/TestStartup.h"

#include "talp/extra/NativePlatform.h"
#include "talp/extra/Network.h"
#include "talp/extra/filters/FilteredSpriteWithMulti.h"
#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/extra/store/Store.h"
#include "talp/extra/store/StoreLocalQueue.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"

#include <chrono>
#include <fstream>
#include <thread>
#include <typeinfo>

using bindings_test::ExtensionSceneTest;
using namespace talp;
using namespace talp::extension;

namespace {

// The fixture keeps the Lua state and frame helpers of its base and adds two script globals,
// texture() and hex(). Most cases are tables of Lua chunks handed to cases(), which compares the
// described results; work that needs frames to pass is waited for with settle().
class FilterServiceTest : public ExtensionSceneTest
{
protected:
    void SetUp() override
    {
        // The base goes first, since the Lua state L used below comes from it.
        ExtensionSceneTest::SetUp();
        // A fatal failure or a skip in the base only returns from the base's own SetUp, so it has
        // to be looked for here before L is touched.
        if (HasFatalFailure() || IsSkipped()) return;
        // texture(r, g, b): an opaque 16 x 16 texture of one colour.
        lua_pushcfunction(L, [](lua_State* L) {
            // Filling with 255 sets the alpha bytes once and for all; the loop below writes only
            // the three colour bytes of each pixel.
            std::vector<uint8_t> pixels(16 * 16 * 4, 255);
            // Steps one pixel of four bytes at a time. Lua arguments count from 1, so channel c is
            // argument c + 1: texture(200, 100, 50) gives the bytes 200, 100, 50, 255. An argument
            // left out reads as 0.
            for (size_t i = 0; i < pixels.size(); i += 4)
                for (int c = 0; c < 3; ++c)
                    pixels[i + size_t(c)] = uint8_t(lua_tonumber(L, c + 1));
            // The reference that new gives is handed to the autorelease pool, so the function owes
            // no release. A script that wants the texture beyond the pool's next drain needs an
            // owner for it, such as a sprite.
            auto* texture = new Texture2D();
            texture->initWithData(pixels.data(), ssize_t(pixels.size()), PixelFormat::RGBA8888, 16, 16, Size(16, 16));
            texture->autorelease();
            pushRefObject(L, "tp.Texture2D", texture);
            return 1;
        });
        lua_setglobal(L, "texture");
        // Writes each byte as two hex digits, so that binary digests and ciphers can be compared
        // as text; byte 10 becomes 0a. The parentheses around gsub drop its second result, the
        // number of replacements, which would otherwise show up as one more value.
        ASSERT_EQ(run("function hex(s) return (s:gsub('.', function(c) return string.format('%02x', c:byte()) end))"
                      " end"),
                  "");
    }

    void TearDown() override
    {
        // These objects are shared by the whole process, so a listener, a loaded product or an
        // open transaction left by one case would otherwise be met by the next.
        extra::NativePlatform::destroyInstance();
        extra::Store::purgeSharedStore();
        extra::StoreLocalQueue::destroyInstance();
        // The start-up's path source and store caller, which cases replace.
        talp::test::startEngine();
        // The base goes last, the reverse of SetUp, so that the services are put back while the
        // Lua state and the scene still stand.
        ExtensionSceneTest::TearDown();
    }

    // The centre pixel of the sprite in global s, drawn alone at the origin.
    test::Pixel drawn()
    {
        // When the script left no sprite in s, a default pixel goes back for the caller to
        // compare, instead of a null pointer being used.
        auto* sprite = global<Sprite>("s");
        if (!sprite) return {};
        // With anchor and position both at zero, a 16 x 16 sprite covers 0 to 16 on both axes,
        // which puts its centre at the pixel (8, 8) read below.
        sprite->setAnchorPoint(Vec2::ZERO);
        sprite->setPosition(Vec2::ZERO);
        test::renderNode(sprite);
        return test::readPixel(8, 8);
    }

    // One table line for cases(). The start of expected also selects how the chunk is run, so a
    // row that should raise must begin with "error: ".
    struct Row
    {
        std::string code;     // a chunk
        std::string expected; // describe() of all its results, or "error: <text>"
    };
    // Runs every row even after one has failed, as the checks are not fatal; the trace names the
    // chunk that a failure belongs to. Rows share one Lua state and the same singletons, so a row
    // that changes a shared object has to put it back.
    void cases(const std::vector<Row>& rows)
    {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.code);
            // rfind with position 0 can match only at the start, so this asks whether the text
            // begins with "error: ". Such a chunk runs bare, without the wrapping of all(), and
            // its message is compared as the script raised it. A chunk that raises nothing yields
            // just "error: " and fails the row.
            if (r.expected.rfind("error: ", 0) == 0)
                EXPECT_EQ("error: " + run(r.code), r.expected);
            else
                EXPECT_EQ(all(r.code), r.expected);
        }
    }
    // Returns the description of all results of a chunk, or its error with "error: " in front, so
    // an unexpected error shows up in the failed comparison.
    std::string all(const std::string& code)
    {
        // The chunk becomes the body of a function called in place, whose results all reach
        // describe as separate arguments: "return 1, 2" turns into describe((function() return 1,
        // 2 end)()). A plain expression could not hold the local statements many rows need.
        std::string err = run("described = describe((function() " + code + " end)())");
        if (!err.empty()) return "error: " + err;
        lua_getglobal(L, "described");
        // The text belongs to Lua and may go once it is popped, so it is copied first.
        // lua_tostring gives null for a value that is neither string nor number, and a std::string
        // must not be built from null.
        std::string out = lua_tostring(L, -1) ? lua_tostring(L, -1) : "";
        lua_pop(L, 1);
        return out;
    }

    // Frames until the Lua condition holds; a generous bound, for a loaded machine.
    bool settle(const std::string& done)
    {
        // A steady clock, so that a change of the system time can neither cut the wait short nor
        // stretch it.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (eval(done) != "true" && std::chrono::steady_clock::now() < end) {
            frames(1);
            // The short sleep leaves processor time to the peer process and to other threads,
            // where a bare loop of frames would compete with them.
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The loop ends either because the condition holds or because time ran out; asking again
        // tells the two apart.
        return eval(done) == "true";
    }

    // Writes a file for a case and returns its path. The process id in the name keeps test
    // processes that run at the same time from overwriting each other's files.
    std::string file(const std::string& name, const std::string& body)
    {
        std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
        // The stream is a temporary, destroyed at the end of this statement, so the body is
        // flushed and the file closed before the path is handed out. Binary mode keeps the bytes
        // as given.
        std::ofstream(path, std::ios::binary) << body;
        return path;
    }
};

} // namespace

// Every generated filter binding, from the generator's manifest: a call that no form
// accepts (one argument too many, a dot call without self) raises nothing and gives
// nothing back. The classes sit in module tp in their order, with both map entries.
TEST_F(FilterServiceTest, EveryFilterBindingIsQuietAndRegistered)
{
    auto manifest = luaBindingManifest("tpfilters");
    // Without a lower bound an empty manifest would pass, because the loop below would check
    // nothing.
    ASSERT_GT(manifest.size(), 80u);
    for (const LuaBindingManifestEntry* e : manifest) {
        SCOPED_TRACE(std::string(e->scriptType) + ":" + e->scriptName);
        // Each binding goes under the same global name as a bare function. The chunks below can
        // then call it without its class table and choose freely what it gets as self, here nil or
        // nothing at all.
        lua_pushcfunction(L, e->function);
        lua_setglobal(L, "__binding");
        // Nine arguments: more than any form takes.
        EXPECT_EQ(all("return select('#', __binding(nil, 1, 2, 3, 4, 5, 6, 7, 8, 9))"), "0");
        EXPECT_EQ(all("return select('#', __binding())"), "0");
    }
    auto order = luaRegistrationOrder("tpfilters");
    // The size is a fatal check because front() and back() below may not be called on an empty
    // list.
    ASSERT_EQ(order.size(), 27u);
    EXPECT_EQ(order.front(), "tp.FilteredSprite");
    EXPECT_EQ(order.back(), "tp.GammaFilter");
    for (const auto& type : order) {
        SCOPED_TRACE(type);
        EXPECT_EQ(all("return type(" + type + ")"), "\"table\"");
        // Dropping the first three characters, "tp.", gives the class name used as key:
        // tp.GammaFilter is looked up as GammaFilter.
        EXPECT_EQ(g_scriptTypeByClassName[type.substr(3)], type);
    }
    // The text of typeid().name() differs between compilers, so the key is taken from the type
    // itself and not written out.
    EXPECT_EQ(g_scriptTypeByNativeType[typeid(FilteredSpriteWithMulti).name()], "tp.FilteredSpriteWithMulti");
    // A filter reached through a base class is pushed under its own class.
    EXPECT_EQ(all("local s = tp.FilteredSpriteWithOne:create() s:setFilter(tp.SepiaFilter:create())"
                  " return s:getFilter(), tp.HueFilter:create(1):getProgram() ~= nil"),
              "<tp.SepiaFilter>, true");
}

// select('#', ...) counts results, and a nil counts as one. A row that expects 0 therefore demands
// that nothing came back at all, which a comparison with nil could not tell from a returned nil.
TEST_F(FilterServiceTest, FilterClassesAreQuiet)
{
    cases({
        {"return tp.BrightnessFilter:create(0.2)", "<tp.BrightnessFilter>"},
        {"return tp.Filter:new(), tp.Filter:new():getProgram(), tp.Filter:new():getGLProgramState()",
         "<tp.Filter>, nil, nil"},
        // No form fits: no values, no error, no filter.
        {"return select('#', tp.BrightnessFilter:create(1, 2))", "0"},
        {"return select('#', tp.BrightnessFilter:create('x'))", "0"},
        {"return select('#', tp.GrayFilter:create(0.3, 0.6))", "0"},
        {"return tp.GrayFilter:create(0.3, 0.6, 0.1), tp.GrayFilter:create({r = 1, g = 0, b = 0, a = 0})",
         "<tp.GrayFilter>, <tp.GrayFilter>"},
        // Setters give nothing back, not self.
        {"return select('#', tp.BrightnessFilter:create():setParameter(0.5))", "0"},
        {"return select('#', tp.HazeFilter:create():setParameter(1))", "0"},
        // A wrong or missing self does nothing.
        {"return select('#', tp.BrightnessFilter.setParameter(tp.Node:create(), 1))", "0"},
        {"return select('#', tp.BrightnessFilter.setParameter())", "0"},
        {"return tp.SharpenFilter:create(1.5, 2), tp.SharpenFilter:create(1.5, 2.7), tp.SharpenFilter:create(1, 2, 3)",
         "<tp.SharpenFilter>, <tp.SharpenFilter>, <tp.SharpenFilter>"},
        {"return tp.ZoomBlurFilter:create(1, 0.5, 0.5), tp.MotionBlurFilter:create(1, 45), tp.HBlurFilter:create(0.1),"
         " tp.GaussianVBlurFilter:create()",
         "<tp.ZoomBlurFilter>, <tp.MotionBlurFilter>, <tp.HBlurFilter>, <tp.GaussianVBlurFilter>"},
        // Mask names are not taken from scripts.
        {"return select('#', tp.MaskFilter:create():setParameter('mask.png')), select('#', tp.MaskFilter:create('m')),"
         " select('#', tp.MaskFilter:createWithSpriteFrameName('m')), tp.MaskFilter:create()",
         "0, 0, 0, <tp.MaskFilter>"},
        // The number given to sepia's create builds its program; none does not.
        {"return tp.SepiaFilter:create():getProgram() == nil, tp.SepiaFilter:create(1):getProgram()",
         "true, <tp.GLProgram>"},
        {"return tp.SingleFloatParamFilter:new(), tp.BlurBaseFilter:new(), tp.DropShadowFilter:create(3)",
         "<tp.SingleFloatParamFilter>, <tp.BlurBaseFilter>, <tp.DropShadowFilter>"},
    });
}

TEST_F(FilterServiceTest, FilteredSpritesFromScripts)
{
    // Nil and a count of 0 are different outcomes here. An unknown frame name is still a string,
    // so the call fits a form and that form answers nil; the number 5 is no texture, fits no form
    // and gives no value. In the mixed list given to the multi sprite, the 5 is left out and the
    // two filters keep their order.
    cases({
        {"return tp.FilteredSpriteWithOne:create(), tp.FilteredSpriteWithOne:createWithTexture(texture(1, 2, 3))",
         "<tp.FilteredSpriteWithOne>, <tp.FilteredSpriteWithOne>"},
        // A missing image: no sprite of one filter; a multi sprite without a source.
        {"return tp.FilteredSpriteWithOne:create('no-such.png'), tp.FilteredSpriteWithMulti:create('no-such.png'),"
         " tp.FilteredSpriteWithMulti:create('no-such.png'):getTSTexture()",
         "nil, <tp.FilteredSpriteWithMulti>, nil"},
        {"return tp.FilteredSpriteWithOne:createWithSpriteFrameName('no-such'), "
         "select('#', tp.FilteredSpriteWithOne:createWithTexture(5))",
         "nil, 0"},
        {"local s = tp.FilteredSpriteWithOne:createWithTexture(texture(1, 2, 3)) local f = tp.HueFilter:create(1)"
         " s:setFilter(f) return s:getFilter() == f, s:getFilter(0) == f, s:getFilter(3) == f, select('#', "
         "s:getFilter('x'))",
         "true, true, true, 0"},
        // One filter only: a list does nothing there; on the multi sprite it is the chain.
        {"local s = tp.FilteredSpriteWithOne:create() s:setFilters({tp.GrayFilter:create()}) return #s:getFilters()",
         "0"},
        {"local s = tp.FilteredSpriteWithMulti:create() s:setFilters({tp.GrayFilter:create(), 5, "
         "tp.HueFilter:create()})"
         " return s:getFilters()",
         "{<tp.GrayFilter>, <tp.HueFilter>}"},
        {"local s = tp.FilteredSpriteWithMulti:new() s:setTSRect({x = 1, y = 2, width = 3, height = 4})"
         " return s, s:getTSRect(), s:getTSTexture(), s:getTSFrame()",
         "<tp.FilteredSpriteWithMulti>, {height=4, width=3, x=1, y=2}, nil, nil"},
        {"local s = tp.FilteredSpriteWithMulti:new() local t = texture(1, 1, 1) s:setTSTexture(t)"
         " return s:getTSTexture() == t, select('#', s:clearFilter())",
         "true, 0"},
    });
}

TEST_F(FilterServiceTest, FiltersSetFromLuaDrawTheirPixels)
{
    // A chunk and the colour its sprite must show at the centre. The first row has no filter and
    // proves the plain texture colour, on which the others build.
    struct Case
    {
        const char* code; // makes the sprite s
        // Grey is the weighted sum of the channels: weights 0, 1, 0 on (200, 100, 50) give 100
        // everywhere, and weight 1 on blue alone gives 50. Brightness is added to each channel:
        // 0.2 of 255 is 51, so (100, 150, 200) becomes (151, 201, 251), and -0.2 makes it (49, 99,
        // 149).
        int r, g, b;
    } cases[] = {
        {"s = tp.FilteredSpriteWithOne:createWithTexture(texture(200, 100, 50))", 200, 100, 50},
        {"s = tp.FilteredSpriteWithOne:createWithTexture(texture(200, 100, 50)) s:setFilter(tp.GrayFilter:create(0, 1, "
         "0))",
         100, 100, 100},
        {"s = tp.FilteredSpriteWithOne:createWithTexture(texture(200, 100, 50)) local f = tp.GrayFilter:create()"
         " f:setParameter({r = 0, g = 0, b = 1, a = 0}) s:setFilter(f)",
         50, 50, 50},
        {"s = tp.FilteredSpriteWithOne:createWithTexture(texture(100, 150, 200))"
         " s:setFilter(tp.BrightnessFilter:create(0.2))",
         151, 201, 251},
        // Two filters of one kind keep their own values.
        {"local a = tp.FilteredSpriteWithOne:createWithTexture(texture(100, 150, 200)) a:setFilter("
         "tp.BrightnessFilter:create(-0.5)) s = tp.FilteredSpriteWithOne:createWithTexture(texture(100, 150, 200))"
         " local f = tp.BrightnessFilter:new() s:setFilter(tp.BrightnessFilter:create(0.2))",
         151, 201, 251},
        // A new value from Lua shows once the filter is set again.
        {"s = tp.FilteredSpriteWithOne:createWithTexture(texture(100, 150, 200)) local f = tp.BrightnessFilter:create()"
         " s:setFilter(f) f:setParameter(-0.2) s:setFilter(f)",
         49, 99, 149},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        // A fatal check, because s may still name the sprite of the row before, and drawn() would
        // then judge the wrong one.
        ASSERT_EQ(run(c.code), "");
        const test::Pixel p = drawn();
        // The tolerance of 2 takes up the rounding between shader arithmetic and eight-bit
        // channels. Alpha is compared exactly, since the texture is opaque and the filters must
        // leave it so.
        EXPECT_NEAR(p.r, c.r, 2);
        EXPECT_NEAR(p.g, c.g, 2);
        EXPECT_NEAR(p.b, c.b, 2);
        EXPECT_EQ(p.a, 255);
    }
}

TEST_F(FilterServiceTest, CryptoRoundTripsAndKnownVectors)
{
    // Two rows below read this file, one for its digest and one for its content.
    const std::string body = file("md5.txt", "file body");
    // Padding explains the lengths: 5 bytes of text fill one block of 16, shown as 32 hex digits,
    // while 16 bytes already fill a block and take a whole second one, hence 32. The 11 bytes of
    // 'not a block' are no multiple of 16 and give nil. encodeBase64('hi', 1) takes only the h.
    // 'a\0b' is three bytes, which a reader stopping at the zero would cut to one.
    cases({
        {"return tp.Crypto:getAES256KeyLength()", "32"},
        // AES-256, ECB, PKCS#7, the key zero-padded to 32 bytes.
        {"local e = tp.Crypto:encryptAES256('hello', 5, 'key', 3) return hex(e), tp.Crypto:decryptAES256(e, #e, 'key', "
         "3)",
         "\"57fae50f41e936e8286f7e6dcc79f10b\", \"hello\""},
        {"return #tp.Crypto:encryptAES256('0123456789abcdef', 16, 'k', 1)", "32"},
        {"return tp.Crypto:decryptAES256('not a block', 11, 'key', 3)", "nil"},
        // A length beyond the text is held to the text.
        {"return tp.Crypto:encryptAES256('hello', 500, 'key', 300) == tp.Crypto:encryptAES256('hello', 5, 'key', 3)",
         "true"},
        {"local e = tp.Crypto:encryptXXTEA('some text', 9, 'secret', 6) return e ~= 'some text', "
         "tp.Crypto:decryptXXTEA(e, #e, 'secret', 6)",
         "true, \"some text\""},
        {"return tp.Crypto:encodeBase64('foobar', 6), tp.Crypto:encodeBase64('hi', 2), tp.Crypto:encodeBase64('hi', 1)",
         "\"Zm9vYmFy\", \"aGk=\", \"aA==\""},
        {"return tp.Crypto:decodeBase64('aGk='), tp.Crypto:decodeBase64('Zm9vYmFy'), tp.Crypto:decodeBase64('!x'), "
         "tp.Crypto:encodeBase64('', 0)",
         "\"hi\", \"foobar\", nil, nil"},
        {"return tp.Crypto:MD5('', false), tp.Crypto:MD5('abc', false), hex(tp.Crypto:MD5('abc', true))",
         "\"d41d8cd98f00b204e9800998ecf8427e\", \"900150983cd24fb0d6963f7d28e17f72\", "
         "\"900150983cd24fb0d6963f7d28e17f72\""},
        // The whole string counts, zero bytes too.
        {"return tp.Crypto:MD5('a\\0b', false)", "\"70350f6027bce3713f6b76473084309b\""},
        {"return tp.Crypto:MD5File('" + body + "'), tp.Crypto:MD5File('/no/such/file')",
         "\"c63eceea886927f78a294d09eadfd64c\", nil"},
        {"return tp.HelperFunc:getFileData('" + body + "'), tp.HelperFunc:getFileData('/no/such/file')",
         "\"file body\", nil"},
    });
}

TEST_F(FilterServiceTest, NetworkStatusAndNativeDialogs)
{
    int state = 0;
    // The source reads the local by reference, so assigning state changes the next answer without
    // setting the source again. The local ends with the case, so the source must not be asked
    // after that; TearDown sets another.
    extra::Network::setPathStateSource([&] { return state; });
    // The three states reach the script unchanged, and they are the values of the three status
    // constants checked in the first row below.
    for (int s : {0, 1, 2}) {
        state = s;
        EXPECT_EQ(eval("tp.Network:getInternetConnectionStatus()"), std::to_string(s));
    }
    // Where the answer depends on the machine only its type is checked. The input box yields an
    // empty text here, not the default it was given. In the last row the four counts are added up;
    // as no count is negative, a sum of 0 means that each is 0.
    cases({
        {"return tp.kTPNetworkStatusNotReachable, tp.kTPNetworkStatusReachableViaWiFi, "
         "tp.kTPNetworkStatusReachableViaWWAN, tp.kTPHTTPRequestMethodDELETE, tp.kTPHTTPRequestStateFailed, "
         "tp.kTPHTTPRequestAcceptEncodingDeflate",
         "0, 1, 2, 3, 5, 2"},
        {"return type(tp.Network:isLocalWiFiAvailable()), type(tp.Network:isInternetConnectionAvailable()), "
         "type(tp.Network:isHostNameReachable('localhost')), type(tp.Network:isHostNameReachable())",
         "\"boolean\", \"boolean\", \"boolean\", \"boolean\""},
        {"return tp.Native:getInputText('t', 'm', 'default'), tp.Native:getInputText()", "\"\", \"\""},
        {"return #tp.Native:getOpenUDID(), tp.Native:getOpenUDID() == tp.Native:getOpenUDID(), "
         "type(tp.Native:getDeviceName())",
         "40, true, \"string\""},
        {"return select('#', tp.Native:openURL()) + select('#', tp.Native:vibrate()) + "
         "select('#', tp.Native:showActivityIndicator()) + select('#', tp.Native:hideActivityIndicator())",
         "0"},
    });
    ASSERT_EQ(run("tp.Native:createAlert('Title', 'Message', 'Cancel')"
                  " ok = tp.Native:addAlertButton('OK') tp.Native:showAlert(recorder())"),
              "");
    // Buttons count from 0 on this side: Cancel, given to createAlert, is button 0, and the added
    // OK is button 1.
    EXPECT_EQ(eval("ok"), "1");
    extra::NativePlatform* alert = extra::NativePlatform::sharedInstance();
    EXPECT_TRUE(alert->isAlertShown());
    EXPECT_EQ(alert->getAlertTitle(), "Title");
    // Plays the user's tap on OK. The listener has run by the time the call returns, so its record
    // is read next without any frames between.
    EXPECT_TRUE(alert->alertViewClickedButtonAtIndex(1));
    // The script is told button 2 for native index 1, as Lua counts from 1. The recorder stored a
    // description, which is a string, and eval describes that string once more, hence the quotes
    // inside quotes.
    EXPECT_EQ(eval("calls[1]"), "\"{action=\\\"clicked\\\", buttonIndex=2}\"");
}

TEST_F(FilterServiceTest, HttpRequestsFromScripts)
{
    // The peer is a separate process and its first output line is the port it listens on.
    PythonPeer peer(std::string(TALP_SOURCE_DIR) + "/tests/netbind/peer.py", {});
    // atoi gives 0 for text without a number, so a peer that did not come up is caught by the
    // check below.
    const int port = std::atoi(peer.firstLine.c_str());
    ASSERT_GT(port, 0) << "no loopback peer";
    const std::string base = "http://127.0.0.1:" + std::to_string(port);
    // The listener notes every event name but sets last only for events other than progress.
    // Waiting for last therefore waits past the progress reports, and the request kept in it shows
    // which transfer the event was for.
    ASSERT_EQ(run("events = {} function listen(e) events[#events + 1] = e.name"
                  " if e.name ~= 'progress' then last = e.request end end"),
              "");
    // Made, not started. The URL text is only the one set after creation; cookies are those
    // the transfer gathers.
    cases({
        {"local r = tp.HTTPRequest:createWithUrl(listen, '" + base +
             "/echo', tp.kTPHTTPRequestMethodPOST)"
             " return r, r:getState(), r:getRequestUrl()",
         "<tp.HTTPRequest>, 0, \"\""},
        {"local r = tp.HTTPRequest:createWithUrl(listen, 'x') r:setCookieString('a=1') r:setRequestUrl('y')"
         " return r:getCookieString(), r:getRequestUrl()",
         "\"\", \"y\""},
        {"tp.HTTPRequest:createWithUrl(listen, 'x'):addRequestHeader()",
         "error: error in function 'addRequestHeader'. Invalid number of arguments."},
        {"tp.HTTPRequest:createWithUrl(listen, 'x'):addRequestHeader('a', 'b', 'c')",
         "error: error in function 'addRequestHeader'. Invalid number of arguments."},
    });
    // A request that was never started nor retained is gone after the frame.
    ASSERT_EQ(run("gone = tp.HTTPRequest:createWithUrl(listen, 'x')"), "");
    // Stands for the end of a frame: draining the pool drops the only reference to the request,
    // while the Lua value in gone stays behind.
    drainPool();
    // The leftover Lua value must raise an error that names the method, and must not reach the
    // destroyed object.
    EXPECT_EQ(run("gone:getState()"),
              "tp.HTTPRequest:getState: the object was destroyed (released and collected) — at gone:getState():1");
    // Headers as name and value (a number turned into text), a binary body kept whole.
    ASSERT_EQ(run("r = tp.HTTPRequest:createWithUrl(listen, '" + base +
                  "/echo', tp.kTPHTTPRequestMethodPOST) r:retain()"
                  " r:addRequestHeader('Accept', 1) r:addRequestHeader('X-Line: whole') r:setPOSTData('a\\0b')"
                  " started = r:start()"),
              "");
    EXPECT_EQ(eval("started"), "true");
    // Compares the request given in the event with r, so the listener has to receive the very
    // object the script made.
    ASSERT_TRUE(settle("last == r"));
    EXPECT_EQ(all("return events[#events], r:getState()"), "\"completed\", 3");
    EXPECT_EQ(eval("r:getResponseStatusCode()"), "200");
    // The peer answers with what it received, so the checks below look at the request as it went
    // over the wire. The length of 3 shows that the body 'a\0b' was not cut at its zero byte.
    const std::string echo = eval("r:getResponseString()");
    EXPECT_NE(echo.find("header:accept=1"), std::string::npos) << echo;
    EXPECT_NE(echo.find("header:x-line=whole"), std::string::npos) << echo;
    EXPECT_NE(echo.find("length=3"), std::string::npos) << echo;
    // The final true makes find treat the text literally; otherwise the hyphen would be read as a
    // pattern character. A request that has completed cannot be started again, so the second start
    // gives false.
    EXPECT_EQ(all("return r:getResponseHeadersString():find('X-Peer: echo', 1, true) ~= nil, r:start()"),
              "true, false");
    // Balances the retain made when the request was created; without it the native object would
    // outlive the case.
    ASSERT_EQ(run("r:release() r = nil"), "");
    // createHTTPRequest starts at once; binary data comes back whole and saves to a file.
    const std::string saved = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-bytes.bin";
    // Both globals are emptied first. A value of last left from the transfer before would end the
    // next wait at once.
    ASSERT_EQ(run("events = {} last = nil q = tp.Network:createHTTPRequest(listen, '" + base + "/bytes') q:retain()"),
              "");
    // Either state is right, as a quick answer from the loopback peer may already be complete when
    // the script asks.
    EXPECT_EQ(eval("q:getState() == tp.kTPHTTPRequestStateInProgress or q:getState() == "
                   "tp.kTPHTTPRequestStateCompleted"),
              "true");
    ASSERT_TRUE(settle("last ~= nil"));
    // The 256 bytes begin with 0 and end with 255. A reader that took the data as a C string would
    // stop at the very first byte.
    EXPECT_EQ(all("return events[#events], last == q, #q:getResponseData(), q:getResponseDataLength(), "
                  "q:getResponseData():byte(1), q:getResponseData():byte(256)"),
              "\"completed\", true, 256, 256, 0, 255");
    // The saved count and equal digests of file and memory show that nothing was cut or translated
    // on the way to disk.
    EXPECT_EQ(all("return q:saveResponseData('" + saved + "'), tp.Crypto:MD5File('" + saved +
                  "') == tp.Crypto:MD5(q:getResponseData(), false)"),
              "256, true");
    // The transfer lets go of the request on the frame after it ended.
    ASSERT_TRUE(settle("q:getReferenceCount() == 1"));
    ASSERT_EQ(run("q:release() q = nil"), "");
    // A failed transfer reaches the listener and the error getters.
    ASSERT_EQ(run("events = {} last = nil f = tp.Network:createHTTPRequest(listen, 'http://127.0.0.1:1/', 0)"
                  " f:retain()"),
              "");
    // The address is port 1 on the loopback, where no server is expected, so the connection fails
    // without leaving the machine.
    ASSERT_TRUE(settle("last ~= nil"));
    EXPECT_EQ(all("return events[#events], f:getState(), f:getErrorCode() ~= 0, #f:getErrorMessage() > 0"),
              "\"failed\", 5, true, true");
    // The count of 1 is the script's own retain. Once the transfer has let go, the release below
    // is the one that frees the request.
    ASSERT_TRUE(settle("f:getReferenceCount() == 1"));
    ASSERT_EQ(run("f:release() f = nil"), "");
    // Only the saved download is removed here.
    std::remove(saved.c_str());
}

TEST_F(FilterServiceTest, StoreFromScriptsOverTheLocalStoreLayer)
{
    // Both objects are dropped before the settings file is named, so the case starts with no
    // product loaded and no transaction open.
    extra::Store::purgeSharedStore();
    extra::StoreLocalQueue::destroyInstance();
    // The local store layer takes its products from this file. It knows gems.small and nothing
    // else, which makes 'nope' an invalid product below.
    extra::StoreLocalQueue::setSettingsFile(
        file("store.json", R"({"products": [{"productIdentifier": "gems.small", "localizedTitle": "Small gems",
                               "localizedDescription": "10 gems", "price": 0.5, "priceLocale": "en_US"}]})"));
    // The shared store lives on from row to row. That is why the third row sets the verify mode
    // back to 0 and clears the server address by calling its setter without an argument, after
    // which the getter gives nil again.
    cases({
        {"return tp.TPStoreReceiptVerifyModeServer, tp.TPStoreReceiptVerifyStatusUnknownError, "
         "tp.TPStoreReceiptVerifyStatusNone, tp.TPStoreReceiptVerifyStatusOK",
         "2, -5, -1, 0"},
        {"local s = tp.Store:sharedStore() return s, s:canMakePurchases(), s:getReceiptVerifyMode(),"
         " s:getReceiptVerifyServerUrl(), s:isProductLoaded('gems.small')",
         "<tp.Store>, true, 0, nil, false"},
        {"local s = tp.Store:sharedStore() s:setReceiptVerifyMode(2) s:setReceiptVerifyServerUrl('https://v.test/')"
         " local r = {s:getReceiptVerifyMode(), s:getReceiptVerifyServerUrl()} s:setReceiptVerifyMode(0)"
         " s:setReceiptVerifyServerUrl() return r, s:getReceiptVerifyServerUrl()",
         "{2, \"https://v.test/\"}, nil"},
        // Not a table below a function: nothing happens.
        {"local s = tp.Store:sharedStore() s:loadProducts('gems.small', print) s:loadProducts({'gems.small'})"
         " return s:isProductLoaded('gems.small')",
         "false"},
    });
    // Three kinds of entry in one list: a known product, an unknown name and a number. The known
    // one comes back under products, 'nope' under invalidProductsId, and the 5 appears in neither.
    ASSERT_EQ(run("store = tp.Store:sharedStore() store:loadProducts({'gems.small', 'nope', 5}, function(e)"
                  " products = e end)"),
              "");
    ASSERT_TRUE(settle("products ~= nil"));
    // The description lists table keys in alphabetical order, so the expected text does not depend
    // on the order Lua walks a table in.
    EXPECT_EQ(all("return products, store:isProductLoaded('gems.small')"),
              "{invalidProductsId={\"nope\"}, products={{localizedDescription=\"10 gems\", localizedTitle=\"Small "
              "gems\", price=0.5, priceLocale=\"en_US\", productIdentifier=\"gems.small\"}}}, true");
    // The listener is set before the purchase, so it is in place whenever the transaction arrives.
    // 'player-1' travels along and must come back as userInfo.
    ASSERT_EQ(run("store:postInitWithTransactionListener(function(e) got = e.transaction end)"
                  " ok = store:purchase('gems.small', 'player-1')"),
              "");
    ASSERT_TRUE(settle("got ~= nil"));
    // No quantity was passed to purchase, and the transaction reports 1.
    EXPECT_EQ(all("return ok, got.state, got.productIdentifier, got.userInfo, got.quantity"),
              "true, \"purchased\", \"gems.small\", \"player-1\", 1");
    // Hearing of a transaction does not close it. It stays counted after the listener has run,
    // until finishTransaction names its identifier, and then the count falls from 1 to 0.
    EXPECT_EQ(extra::Store::sharedStore()->getTransactionCount(), 1u);
    ASSERT_EQ(run("store:finishTransaction(got.transactionIdentifier)"), "");
    EXPECT_EQ(extra::Store::sharedStore()->getTransactionCount(), 0u);
    // An object kept across a purge reaches the new store, never the old one.
    EXPECT_EQ(all("tp.Store:purgeSharedStore() return store:isProductLoaded('gems.small'), store:canMakePurchases()"),
              "false, true");
}
