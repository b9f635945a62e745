/*
 * Lets scripts receive a web view's callbacks in Lua functions. A setter checks its object and
 * argument count, stores the script function as an integer handler, installs a C++ closure holding
 * that number on the view, and records the handler under a type of its own kind. When the view
 * fires, the closure passes the number, the view and the url to callHandler, which runs the
 * function on the engine's state. Only the should-start callback hands the function's result back
 * to the view.
 */
#include "talp/scripting/lua-bindings/ui/LuaWebViewBindings.h"

#include <string>

#include "talp/scripting/lua-bindings/manual/LuaBindingSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/ui/WebView.h"

using talp::ScriptHandlerMgr;
using talp::experimental::ui::WebView;

namespace {

constexpr const char* kType = "tpexp.WebView";

// One handler record per kind of callback: setting one again releases the function
// it replaces, so a web view holds at most four.
enum class Kind : int
{
    ShouldStart = 20,
    JSCallback = 21,
    DidFinish = 22,
    DidFail = 23,
};

// Calls the handler with (web view, url) on the engine's main state, whatever state
// set it; answers the handler's result (0 for none, an error or no function).
int callHandler(int handler, WebView* view, const std::string& url)
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    lua_State* L = stack ? stack->getLuaState() : nullptr;
    // Without an engine, stack or state nothing is called and the answer is 0, which the
    // should-start closure turns into false.
    if (!L) return 0;
    // The push order is the script function's parameter order, and the 2 given to
    // executeFunctionByHandler must match the number of values pushed.
    sbindfix_push_ref_object(L, int(view->id), &view->scriptId, view, kType);
    // Passing the length keeps a url whole even if it holds a zero byte.
    lua_pushlstring(L, url.data(), url.size());
    int result = stack->executeFunctionByHandler(handler, 2, view);
    stack->clean();
    return result;
}

template <class Install>
int setCallback(lua_State* L, const char* name, const char* binding, Kind kind, Install install)
{
    int argc = lua_gettop(L) - 1;
    // A dot call or an object of another class never reaches the widget.
    auto* self = luaSelf<WebView>(L, kType);
    // The object is checked before the argument count, so a wrong self is the error reported when
    // both are wrong.
    if (!self) return luaInvalidSelfError(L, binding);
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d",
                          (std::string(kType) + ":" + name).c_str(), argc, 1);
    int handler = sbindfix_store_function(L, 2);
    // The kind is an offset from EVENT_CUSTOM_BEGAN, so DidFinish is recorded at that value plus
    // 22. The offsets must stay distinct, or setting one callback would replace the record of
    // another.
    const auto type = ScriptHandlerMgr::HandlerType(int(ScriptHandlerMgr::HandlerType::EVENT_CUSTOM_BEGAN) + int(kind));
    // The view gets its new closure before the old record is replaced or removed, so it is not
    // left holding the number of a function already released.
    install(self, handler);
    if (handler)
        ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, type);
    else
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(self, type);
    return 0;
}

// For callbacks that expect no answer: set is a pointer to the view's member setter, and the
// handler's result is dropped. The handler is captured by value because the closure outlives this
// call.
template <class Setter> int setNotification(lua_State* L, const char* name, const char* binding, Kind kind, Setter set)
{
    return setCallback(L, name, binding, kind, [set](WebView* view, int handler) {
        (view->*set)([handler](WebView* sender, const std::string& url) { callHandler(handler, sender, url); });
    });
}

} // namespace

int lua_talp_experimental_WebView_setOnShouldStartLoading(lua_State* L)
{
    return setCallback(L, "setOnShouldStartLoading", "lua_talp_experimental_WebView_setOnShouldStartLoading",
                       Kind::ShouldStart, [](WebView* view, int handler) {
                           // A handler result other than 0 becomes true and 0 becomes false.
                           view->setOnShouldStartLoading([handler](WebView* sender, const std::string& url) {
                               return callHandler(handler, sender, url) != 0;
                           });
                       });
}

int lua_talp_experimental_WebView_setOnJSCallback(lua_State* L)
{
    return setNotification(L, "setOnJSCallback", "lua_talp_experimental_WebView_setOnJSCallback", Kind::JSCallback,
                           &WebView::setOnJSCallback);
}

int lua_talp_experimental_WebView_setOnDidFinishLoading(lua_State* L)
{
    return setNotification(L, "setOnDidFinishLoading", "lua_talp_experimental_WebView_setOnDidFinishLoading",
                           Kind::DidFinish, &WebView::setOnDidFinishLoading);
}

int lua_talp_experimental_WebView_setOnDidFailLoading(lua_State* L)
{
    return setNotification(L, "setOnDidFailLoading", "lua_talp_experimental_WebView_setOnDidFailLoading", Kind::DidFail,
                           &WebView::setOnDidFailLoading);
}

int openWebViewManualBindings(lua_State* L)
{
    if (!L) return 0;
    // Every entry names the same class, and the list carries no closing null entry.
    static const LuaClassFunction setters[] = {
        {kType, "setOnShouldStartLoading", lua_talp_experimental_WebView_setOnShouldStartLoading},
        {kType, "setOnJSCallback", lua_talp_experimental_WebView_setOnJSCallback},
        {kType, "setOnDidFinishLoading", lua_talp_experimental_WebView_setOnDidFinishLoading},
        {kType, "setOnDidFailLoading", lua_talp_experimental_WebView_setOnDidFailLoading},
    };
    installClassFunctions(L, setters);
    return 0;
}
