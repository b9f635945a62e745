/*
 * Connects widget, video player and focus events to script functions, and exchanges layout margins
 * as tables. A listener binding checks receiver and argument count, stores the function at stack
 * index 2 as an integer id, gives the object a lambda carrying that id, and records the id with
 * ScriptHandlerMgr under the object and a handler type; the edit box takes its id directly. When
 * an event fires, the lambda pushes the arguments on the engine's stack and calls the function by
 * id. Step tables pair the functions with script classes, and openUiBindings installs them after
 * the generated widget classes.
 */
#include "talp/scripting/lua-bindings/ui/LuaUiBindings.h"
#include "talp/scripting/lua-bindings/ui/LuaWebViewBindings.h"

#include "talp/scene/EventListenerFocus.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/LuaStack.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"
#include "talp/ui/CheckBox.h"
#include "talp/ui/EditBox.h"
#include "talp/ui/LayoutParameter.h"
#include "talp/ui/ListView.h"
#include "talp/ui/PageView.h"
#include "talp/ui/ScrollView.h"
#include "talp/ui/Slider.h"
#include "talp/ui/TextField.h"
#include "talp/ui/VideoPlayer.h"
#include "talp/ui/Widget.h"

using talp::ScriptHandlerMgr;
using namespace talp::ui;

namespace {

// Each callback a widget holds has a handler record of its own, so setting a
// callback again releases the function it replaces instead of keeping it until
// the widget goes away.
enum class Slot : int
{
    Touch = 0,
    Click = 1,
    Widget = 2,
    Event = 3,
    // Shared by ScrollView's addEventListener and ListView's addScrollViewEventListener, because
    // both set the same base-class callback.
    Scroll = 4,
    Video = 5,
};

// The slot is an offset from EVENT_CUSTOM_BEGAN: Touch gives that type itself and Scroll the type
// four past it. Slot values must stay distinct, or two different callbacks of one widget would
// share a handler record.
ScriptHandlerMgr::HandlerType handlerTypeOf(Slot slot)
{
    return ScriptHandlerMgr::HandlerType(int(ScriptHandlerMgr::HandlerType::EVENT_CUSTOM_BEGAN) + int(slot));
}

// Gives null when the engine, its stack or the Lua state is absent, so an event callback needs
// just one check before it touches the stack.
talp::LuaStack* engineStack()
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    talp::LuaStack* stack = engine ? engine->getLuaStack() : nullptr;
    return stack && stack->getLuaState() ? stack : nullptr;
}

// Calls handler(sender, code) with the sender under its own script type; the call runs on the
// sender, which the stack holds over it (to the frame's end when the handler dropped it).
void dispatchWidgetEvent(int handler, talp::Ref* sender, int code)
{
    if (handler == 0) return;
    talp::LuaStack* stack = engineStack();
    if (!stack) return;
    // The push order is the script function's parameter order, and the 2 passed to
    // executeFunctionByHandler must match the number of pushes.
    stack->pushObject(sender, "tp.Ref");
    stack->pushInt(code);
    stack->executeFunctionByHandler(handler, 2, sender);
    stack->clean();
}

// argc excludes the receiver. luaL_error does not return; the int result only lets a binding end
// with a return statement.
int countError(lua_State* L, const char* method, const char* cls, int argc, int expected)
{
    return luaL_error(L, "'%s' function of %s has wrong number of arguments: %d, was expecting %d", method, cls, argc,
                      expected);
}

// The receiver of a listener call, of the script type or one derived from it; a call
// made with a dot, or on an object of another class, is refused before the widget.
template <class T> T* listenerSelf(lua_State* L, const char* type, const char* binding)
{
    auto* self = luaSelf<T>(L, type);
    // Callers dereference the result without a check, so luaInvalidSelfError has to raise here.
    if (!self) luaInvalidSelfError(L, binding);
    return self;
}

// The common shape of the widget listener functions: self, exactly one argument,
// the script function kept as a handler id for the widget's callback of that slot.
template <class T, class CountError, class Install>
int installListenerWith(lua_State* L, const char* type, const char* binding, Slot slot, CountError countErr,
                        Install install)
{
    int argc = lua_gettop(L) - 1;
    // The receiver is checked before the count, so a dot call gets the more useful message.
    // Widget.addTouchEventListener(f) puts f at index 1 and makes argc 0, and is reported as an
    // invalid receiver, not as a missing argument.
    T* self = listenerSelf<T>(L, type, binding);
    if (argc != 1) return countErr(argc);
    // Stored only after both checks have passed, since an error raised later would leave the id
    // without an owner to release it.
    int handler = sbindfix_store_function(L, 2);
    install(self, handler);
    // Recording comes after the install, so the widget already calls the new id when the record of
    // the earlier function in this slot is replaced.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, handlerTypeOf(slot));
    return 0;
}

template <class T, class Install>
int installListener(lua_State* L, const char* type, const char* binding, const char* method, const char* cls, Slot slot,
                    Install install)
{
    // Adds the quoted method and class wording of countError. The video player calls
    // installListenerWith itself because its message has a different form.
    return installListenerWith<T>(
        L, type, binding, slot, [=](int argc) { return countError(L, method, cls, argc, 1); }, install);
}

// The class's own event callback, whose codes are the widget's event type.
template <class T> int installEventListener(lua_State* L, const char* type, const char* binding, const char* cls)
{
    // T must have a nested EventType and an addEventListener that accepts a callback taking the
    // sender and that type. The script sees the enumerator as its integer value.
    return installListener<T>(L, type, binding, "addEventListener", cls, Slot::Event, [](T* w, int handler) {
        w->addEventListener(
            [handler](talp::Ref* sender, typename T::EventType t) { dispatchWidgetEvent(handler, sender, int(t)); });
    });
}

// Separate from countError because the name passed in already carries the class prefix and is
// printed without quotes.
int editBoxCountError(lua_State* L, const char* name, int argc, int expected)
{
    return luaL_error(L, "%s function of EditBox  has wrong number of arguments: %d, was expecting %d", name, argc,
                      expected);
}

// Reads the four sides from the table at index 2. A missing side counts as 0, so {left = 5, bottom
// = 2} becomes Margin(5, 0, 0, 2); the call sets all four sides and does not merge with the margin
// already there.
int setMargin(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* self = listenerSelf<LayoutParameter>(L, "tpui.LayoutParameter", "lua_talp_ui_LayoutParameter_setMargin");
    if (argc != 1) return countError(L, "setMargin", "LayoutParameter", argc, 1);
    // This order is also the argument order of the Margin constructor call below, so the two must
    // change together.
    static const char* const keys[] = {"left", "top", "right", "bottom"};
    float v[4] = {};
    for (int i = 0; i < 4; ++i) {
        lua_pushstring(L, keys[i]);
        // lua_gettable honours an __index metamethod, so defaults inherited through a metatable
        // are found too.
        lua_gettable(L, 2);
        v[i] = lua_isnil(L, -1) ? 0.0f : float(lua_tonumber(L, -1));
        // Each value is popped before the next key is pushed, so the stack does not grow over the
        // loop.
        lua_pop(L, 1);
    }
    self->setMargin(Margin(v[0], v[1], v[2], v[3]));
    return 0;
}

// Returns a new table with the key names setMargin reads, so a script can change one side and pass
// the table back. Changing the table alone leaves the layout parameter as it was.
int getMargin(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* self = listenerSelf<LayoutParameter>(L, "tpui.LayoutParameter", "lua_talp_ui_LayoutParameter_getMargin");
    if (argc != 0) return countError(L, "getMargin", "LayoutParameter", argc, 0);
    Margin m = self->getMargin();
    lua_newtable(L);
    const std::pair<const char*, float> fields[] = {
        {"left", m.left}, {"top", m.top}, {"right", m.right}, {"bottom", m.bottom}};
    for (const auto& f : fields) {
        lua_pushstring(L, f.first);
        lua_pushnumber(L, f.second);
        // With key and value pushed, the result table sits at -3; lua_rawset pops both and leaves
        // the table on top for the next side and for the return.
        lua_rawset(L, -3);
    }
    return 1;
}

constexpr ScriptHandlerMgr::HandlerType kFocusType = ScriptHandlerMgr::HandlerType::EVENT_FOCUS;

// A focus change may lack a widget on either side. Pushing nil keeps the argument positions fixed,
// so the gaining widget is still the second argument when no widget loses focus.
void pushWidgetOrNil(lua_State* L, Widget* w)
{
    if (!w) {
        lua_pushnil(L);
        return;
    }
    sbindfix_push_ref_object(L, int(w->id), &w->scriptId, w, "tpui.Widget");
}

// Only sets the callback. The caller must also record the id with ScriptHandlerMgr, because the
// lambda holds a bare number that does not own the function.
void setFocusCallback(talp::EventListenerFocus* listener, int handler)
{
    // The callback lives in the listener, which it captures unretained.
    listener->onFocusChanged = [handler, listener](Widget* losing, Widget* gaining) {
        talp::LuaStack* stack = engineStack();
        if (!stack || handler == 0) return;
        lua_State* L = stack->getLuaState();
        pushWidgetOrNil(L, losing);
        pushWidgetOrNil(L, gaining);
        stack->executeFunctionByHandler(handler, 2, listener);
    };
}

int focusCreate(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "tp.EventListenerFocus:create",
                          argc, 0);
    talp::EventListenerFocus* listener = talp::EventListenerFocus::create();
    // Returning no results makes the call read as nil in an assignment.
    if (!listener) return 0;
    sbindfix_push_ref_object(L, int(listener->id), &listener->scriptId, listener, "tp.EventListenerFocus");
    return 1;
}

int sbind_talp_EventListenerFocus_registerScriptHandler(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* self = listenerSelf<talp::EventListenerFocus>(L, "tp.EventListenerFocus",
                                                        "sbind_talp_EventListenerFocus_registerScriptHandler");
    if (argc != 1)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d",
                          "tp.EventListenerFocus:registerScriptHandler", argc, 1);
    int handler = sbindfix_store_function(L, 2);
    // A second registration replaces both this record and, in the next step, the callback, so the
    // listener holds one script function at a time.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(self, handler, kFocusType);
    setFocusCallback(self, handler);
    return 0;
}

int cloneFocusHandler(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    // Unlike the other bindings, a receiver that does not match raises no error here; the script
    // then gets a new listener without a callback.
    auto* self = luaSelf<talp::EventListenerFocus>(L, "tp.EventListenerFocus");
    if (argc != 0)
        return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "tp.EventListenerFocus:clone",
                          argc, 0);
    talp::EventListenerFocus* copy = talp::EventListenerFocus::create();
    if (!copy) return 0;
    if (self) {
        // The id cannot be read back out of the callback's lambda, so the handler record is where
        // the clone finds it.
        int handler = ScriptHandlerMgr::getInstance()->findObjectHandler(self, kFocusType);
        talp::LuaEngine* engine = talp::LuaEngine::getInstance();
        if (handler != 0 && engine) {
            // The copy is given an id of its own, so that its record and the original's do not
            // both own the same one. Releasing one listener's handler then leaves the other's id
            // in place.
            int fresh = engine->reallocateScriptHandler(handler);
            ScriptHandlerMgr::getInstance()->registerScriptHandler(copy, fresh, kFocusType);
            setFocusCallback(copy, fresh);
        }
    }
    sbindfix_push_ref_object(L, int(copy->id), &copy->scriptId, copy, "tp.EventListenerFocus");
    return 1;
}
} // namespace

// The edit box keeps the id itself and releases it on replacement and destruction.
int lua_talp_ui_EditBox_registerScriptEditBoxHandler(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* self = listenerSelf<EditBox>(L, "tpui.EditBox", "lua_talp_ui_EditBox_registerScriptEditBoxHandler");
    if (argc != 1) return editBoxCountError(L, "tpui.EditBox:registerScriptEditBoxHandler", argc, 1);
    // No ScriptHandlerMgr record is made for this id; one would give it a second owner beside the
    // edit box.
    self->registerScriptEditBoxHandler(sbindfix_store_function(L, 2));
    return 0;
}

int lua_talp_ui_EditBox_unregisterScriptEditBoxHandler(lua_State* L)
{
    int argc = lua_gettop(L) - 1;
    auto* self = listenerSelf<EditBox>(L, "tpui.EditBox", "lua_talp_ui_EditBox_unregisterScriptEditBoxHandler");
    if (argc != 0) return editBoxCountError(L, "tpui.EditBox:unregisterScriptEditBoxHandler", argc, 0);
    self->unregisterScriptEditBoxHandler();
    return 0;
}

int lua_talp_Widget_addTouchEventListener(lua_State* L)
{
    return installListener<Widget>(L, "tpui.Widget", "lua_talp_Widget_addTouchEventListener", "addTouchEventListener",
                                   "Widget", Slot::Touch, [](Widget* w, int handler) {
                                       // The lambda captures just the id and takes the sender from
                                       // the event, so the widget's callback holds no reference to
                                       // the widget.
                                       w->addTouchEventListener([handler](talp::Ref* sender, Widget::TouchEventType t) {
                                           dispatchWidgetEvent(handler, sender, int(t));
                                       });
                                   });
}

// A click reports no event code; the handler receives the sender alone.
int lua_talp_ui_Widget_addClickEventListener(lua_State* L)
{
    return installListener<Widget>(L, "tpui.Widget", "lua_talp_ui_Widget_addClickEventListener",
                                   "addClickEventListener", "Widget", Slot::Click, [](Widget* w, int handler) {
                                       w->addClickEventListener([handler](talp::Ref* sender) {
                                           // dispatchWidgetEvent pushes a code as well, so the
                                           // same steps are written out here with an argument
                                           // count of 1.
                                           talp::LuaStack* stack = engineStack();
                                           if (!stack || handler == 0) return;
                                           stack->pushObject(sender, "tp.Ref");
                                           stack->executeFunctionByHandler(handler, 1, sender);
                                           stack->clean();
                                       });
                                   });
}

int lua_talp_ui_Widget_addTPSEventListener(lua_State* L)
{
    return installListener<Widget>(L, "tpui.Widget", "lua_talp_ui_Widget_addTPSEventListener", "addTPSEventListener",
                                   "Widget", Slot::Widget, [](Widget* w, int handler) {
                                       // The code arrives as a plain int and is passed on
                                       // unchanged.
                                       w->addTPSEventListener([handler](talp::Ref* sender, int code) {
                                           dispatchWidgetEvent(handler, sender, code);
                                       });
                                   });
}

int lua_talp_CheckBox_addEventListener(lua_State* L)
{
    return installEventListener<CheckBox>(L, "tpui.CheckBox", "lua_talp_CheckBox_addEventListener", "CheckBox");
}

int lua_talp_Slider_addEventListener(lua_State* L)
{
    return installEventListener<Slider>(L, "tpui.Slider", "lua_talp_Slider_addEventListener", "Slider");
}

int lua_talp_TextField_addEventListener(lua_State* L)
{
    return installEventListener<TextField>(L, "tpui.TextField", "lua_talp_TextField_addEventListener", "TextField");
}

int lua_talp_PageView_addEventListener(lua_State* L)
{
    return installEventListener<PageView>(L, "tpui.PageView", "lua_talp_PageView_addEventListener", "PageView");
}

// The item callback; the scroll callback has a slot of its own, so both stay set.
int lua_talp_ListView_addEventListener(lua_State* L)
{
    return installEventListener<ListView>(L, "tpui.ListView", "lua_talp_ListView_addEventListener", "ListView");
}

int lua_talp_ScrollView_addEventListener(lua_State* L)
{
    // Uses the Scroll slot and not Event, so that a function set here and one set through
    // addScrollViewEventListener on the same list view replace each other, as their callbacks do.
    return installListener<ScrollView>(L, "tpui.ScrollView", "lua_talp_ScrollView_addEventListener", "addEventListener",
                                       "ScrollView", Slot::Scroll, [](ScrollView* w, int handler) {
                                           w->addEventListener([handler](talp::Ref* sender, ScrollView::EventType t) {
                                               dispatchWidgetEvent(handler, sender, int(t));
                                           });
                                       });
}

int lua_talp_ListView_addScrollViewEventListener(lua_State* L)
{
    return installListener<ListView>(
        L, "tpui.ListView", "lua_talp_ListView_addScrollViewEventListener", "addScrollViewEventListener", "ListView",
        Slot::Scroll, [](ListView* w, int handler) {
            // The base class is named because ListView has an addEventListener of its own for item
            // events, which an unqualified call would look up first.
            w->ScrollView::addEventListener([handler](talp::Ref* sender, ScrollView::EventType t) {
                dispatchWidgetEvent(handler, sender, int(t));
            });
        });
}

// The player's listener is recorded like the widgets' own, so a replaced function
// and the last one are released instead of staying in the registry for good.
int lua_talp_experimental_video_VideoPlayer_addEventListener(lua_State* L)
{
    using talp::experimental::ui::VideoPlayer;
    // Goes through the same checks, storing and recording as the widgets, with its own error text
    // and the Video slot.
    return installListenerWith<VideoPlayer>(
        L, "tpexp.VideoPlayer", "lua_talp_experimental_video_VideoPlayer_addEventListener", Slot::Video,
        [L](int argc) {
            return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d",
                              "tpexp.VideoPlayer:addEventListener", argc, 1);
        },
        [](VideoPlayer* w, int handler) {
            w->addEventListener([handler](talp::Ref* sender, VideoPlayer::EventType t) {
                dispatchWidgetEvent(handler, sender, int(t));
            });
        });
}

namespace {

// Each row gives the script class, the method name and the function. luaUiInstallSteps returns the
// same rows, so a row added here is both installed and listed.
const LuaUiInstallStep kHandlerSteps[] = {
    {"tpui.Widget", "addTouchEventListener", lua_talp_Widget_addTouchEventListener},
    {"tpui.CheckBox", "addEventListener", lua_talp_CheckBox_addEventListener},
    {"tpui.Slider", "addEventListener", lua_talp_Slider_addEventListener},
    {"tpui.TextField", "addEventListener", lua_talp_TextField_addEventListener},
    {"tpui.PageView", "addEventListener", lua_talp_PageView_addEventListener},
    {"tpui.ScrollView", "addEventListener", lua_talp_ScrollView_addEventListener},
    {"tpui.ListView", "addEventListener", lua_talp_ListView_addEventListener},
    {"tpui.ListView", "addScrollViewEventListener", lua_talp_ListView_addScrollViewEventListener},
    {"tpui.LayoutParameter", "setMargin", setMargin},
    {"tpui.LayoutParameter", "getMargin", getMargin},
    {"tpui.EditBox", "registerScriptEditBoxHandler", lua_talp_ui_EditBox_registerScriptEditBoxHandler},
    {"tpui.EditBox", "unregisterScriptEditBoxHandler", lua_talp_ui_EditBox_unregisterScriptEditBoxHandler},
    // Generated, these two would drop the callback; they keep the script function instead.
    {"tpui.Widget", "addClickEventListener", lua_talp_ui_Widget_addClickEventListener},
    {"tpui.Widget", "addTPSEventListener", lua_talp_ui_Widget_addTPSEventListener},
};

// Kept apart from kHandlerSteps because openVideoPlayerBindings, which must come first, runs after
// those steps.
const LuaUiInstallStep kVideoSteps[] = {
    {"tpexp.VideoPlayer", "addEventListener", lua_talp_experimental_video_VideoPlayer_addEventListener},
};

const LuaUiInstallStep kFocusSteps[] = {
    {"tp.EventListenerFocus", "create", focusCreate},
    {"tp.EventListenerFocus", "registerScriptHandler", sbind_talp_EventListenerFocus_registerScriptHandler},
    {"tp.EventListenerFocus", "clone", cloneFocusHandler},
};

} // namespace

int openVideoPlayerManualBindings(lua_State* L)
{
    if (!L) return 0;
    installClassFunctions(L, kVideoSteps);
    return 0;
}

int openUiHandlerBindings(lua_State* L)
{
    installClassFunctions(L, kHandlerSteps);
    return 0;
}

int openFocusListenerBindings(lua_State* L)
{
    installClassFunctions(L, kFocusSteps);
    return 0;
}

// Concatenates the tables in the order openUiBindings installs them: 14 handler rows, 1 video row
// and 3 focus rows make 18. The web view functions are not included.
std::vector<LuaUiInstallStep> luaUiInstallSteps()
{
    std::vector<LuaUiInstallStep> out(std::begin(kHandlerSteps), std::end(kHandlerSteps));
    out.insert(out.end(), std::begin(kVideoSteps), std::end(kVideoSteps));
    out.insert(out.end(), std::begin(kFocusSteps), std::end(kFocusSteps));
    return out;
}

int openUiBindings(lua_State* L)
{
    // Leaves the global table on top of the stack, where the generated registration expects it.
    lua_getglobal(L, "_G");
    if (lua_istable(L, -1)) {
        openUiGeneratedBindings(L);
        // Hand-written functions go in after the generated ones, so that for a name present in
        // both the hand-written one stays. The video player pair below follows the same order.
        openUiHandlerBindings(L);
        openVideoPlayerBindings(L);
        openVideoPlayerManualBindings(L);
        openFocusListenerBindings(L);
        openWebViewBindings(L);
        openWebViewManualBindings(L);
    }
    // Removes the value lua_getglobal pushed, whether or not it was a table.
    lua_pop(L, 1);
    return 1;
}
