// The hand-written part of the extension bindings: control-event handlers, the Lua
// delegates and data source of scroll and table views, the assets managers' script
// callbacks, and the extension module entry.
#include "talp/scripting/lua-bindings/ext3d/LuaExt3DModules.h"

#include "talp/extensions/AssetsManager.h"
#include "talp/extensions/AssetsManagerEx.h"
#include "talp/extensions/Control.h"
#include "talp/extensions/EventAssetsManagerEx.h"
#include "talp/extensions/EventListenerAssetsManagerEx.h"
#include "talp/extensions/Manifest.h"
#include "talp/extensions/ScrollView.h"
#include "talp/extensions/TableView.h"
#include "talp/extensions/TableViewCell.h"
#include "talp/foundation/__Dictionary.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/manual/ScriptHandlerMgr.h"

#include <climits>
#include <cstring>
#include <memory>
#include <new>
#include <string>

using namespace talp;
using namespace talp::extension;

namespace {

using HT = ScriptHandlerMgr::HandlerType;

// Script functions are found by object address plus kind. An answer of 0 means no function is
// registered, and the callers here take it as a reason to do nothing.
int handlerOf(const void* object, int kind)
{
    return ScriptHandlerMgr::getInstance()->findObjectHandler(const_cast<void*>(object), HT(kind));
}

// Takes the address of the Ref part. A Control or table view pointer converts to Ref* first, so
// registration and lookup agree on one address even where a base sits at an offset. The
// dispatchers rely on the same rule when they cast a void* back to Ref*.
void* keyOf(Ref* object)
{
    return object;
}

// The script engine's own stack: callbacks may arrive while a coroutine runs.
LuaStack* mainStack()
{
    LuaEngine* engine = LuaEngine::getInstance();
    // Null without an engine; the callbacks that call this test for it and drop the event.
    return engine ? engine->getLuaStack() : nullptr;
}

// A handler id held by native callbacks; released with the last of them.
struct HeldHandler
{
    explicit HeldHandler(int handlerId) : id(handlerId) {}
    ~HeldHandler()
    {
        // An id of 0 stands for no stored function, so there is nothing to hand back. When no
        // script engine is left at this point, the id is simply dropped.
        if (id)
            if (ScriptEngineProtocol* engine = ScriptEngineManager::peekScriptEngine()) engine->removeScriptHandler(id);
    }
    // Two copies would each remove the same id when they die. Callbacks therefore share one
    // HeldHandler through a shared_ptr.
    HeldHandler(const HeldHandler&) = delete;
    HeldHandler& operator=(const HeldHandler&) = delete;
    int id;
};

// ---- the view and updater kinds' dispatchers, registered with the engine

int dispatchTableViewEvent(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    // The record is the ObjectScriptPayload built by forwardView or forwardCell of
    // LUA_TableViewDelegate: nativeObject is the view and value is null or a
    // LuaTableViewEventData. Without a record, a view or a registered function the answer is 0 and
    // nothing is pushed.
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    // A cast from void* adjusts nothing, so this holds only because the payload carries the Ref
    // address of the view.
    Ref* view = static_cast<Ref*>(args->nativeObject);
    // Scroll and zoom arrive with a null value. They have to be handled before the test of the
    // value below, which would drop them.
    if (handlerType == int(HT::SCROLLVIEW_SCROLL) || handlerType == int(HT::SCROLLVIEW_ZOOM)) {
        stack->pushObject(view, "tp.TableView");
        // The engine's door that dispatched the record holds the view over this call.
        int ret = stack->executeFunctionByHandler(handler, 1, nullptr);
        stack->clean();
        return ret;
    }
    // The remaining kinds carry a cell: the payload's value leads to the event data, and the event
    // data's value is the cell's Ref address made by keyOf. An event without a cell is dropped
    // before anything is pushed.
    auto* eventData = static_cast<LuaTableViewEventData*>(args->value);
    if (!eventData || !eventData->value) return 0;
    stack->pushObject(view, "tp.TableView");
    // Pushing order is argument order, so the script function receives the view first and the cell
    // second. The count of 2 in the call below must match the two pushes.
    stack->pushObject(static_cast<Ref*>(eventData->value), "tp.TableViewCell");
    // The engine's door that dispatched the record holds the view over this call.
    int ret = stack->executeFunctionByHandler(handler, 2, nullptr);
    stack->clean();
    return ret;
}

int dispatchAssetsManagerEvent(LuaStack* stack, int handlerType, ScriptCallRecord* data)
{
    // Here nativeObject is the forwarding delegate, not the assets manager, because the functions
    // are registered under the delegate's address. The delegate itself is not passed to the
    // script.
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    int numArgs = 0;
    // Success has no number, so its function runs without arguments. Progress and error point to
    // an int in the frame of the forwarder's onProgress or onError; it is copied onto the Lua
    // stack here, while that frame still exists.
    if (handlerType != int(HT::ASSETSMANAGER_SUCCESS)) {
        if (!args->value) return 0;
        stack->pushInt(*static_cast<int*>(args->value));
        numArgs = 1;
    }
    // The engine's door that dispatched the record holds the delegate over this call.
    int ret = stack->executeFunctionByHandler(handler, numArgs, nullptr);
    stack->clean();
    return ret;
}

int dispatchTableViewQuery(LuaStack* stack, int handlerType, ScriptCallRecord* data, int numResults,
                           const ScriptResultCallback& callback)
{
    // Answers the three questions of LUA_TableViewDataSource. On each early return the callback is
    // not run, so the asking method keeps the default it set beforehand: a zero size, no cell or a
    // count of 0.
    auto* args = static_cast<ObjectScriptPayload*>(data);
    if (!args || !args->nativeObject || numResults < 1) return 0;
    int handler = handlerOf(args->nativeObject, handlerType);
    if (!handler) return 0;
    Ref* view = static_cast<Ref*>(args->nativeObject);
    int ret = 0;
    if (handlerType == int(HT::TABLEVIEW_NUMS_OF_CELLS)) {
        stack->pushObject(view, "tp.TableView");
        // The callback reads the results from the Lua stack during this call, which is why the
        // stack is cleaned only afterwards.
        ret = stack->executeFunctionWithResultCallback(handler, 1, 1, callback);
    } else {
        auto* eventData = static_cast<LuaTableViewEventData*>(args->value);
        if (!eventData || !eventData->value) return 0;
        stack->pushObject(view, "tp.TableView");
        // The index is passed on as it came, without a shift to Lua's counting from 1: the view's
        // index 0 reaches the script as 0. The pointer must lead to an ssize_t, the type the data
        // source stores.
        lua_pushnumber(stack->getLuaState(), double(*static_cast<ssize_t*>(eventData->value)));
        // The number of results follows from the kind, and numResults is only tested for being at
        // least 1. Asking the size for index 4 calls the function with the view and 4 and requests
        // two values; asking for the cell requests one.
        int requested = handlerType == int(HT::TABLECELL_SIZE_FOR_INDEX) ? 2 : 1;
        ret = stack->executeFunctionWithResultCallback(handler, 2, requested, callback);
    }
    stack->clean();
    return ret;
}

// ---- forwarding objects

// The view's delegate pointer does not own the forwarder; when the forwarder goes while
// its view lives on (the user object was replaced), the view must stop calling it. The
// forwarder is held by the view's user object, which can outlive the view in a release
// pool, so it reaches the view only while the view's lifetime has not expired.
class LuaScrollViewDelegate : public Ref, public ScrollViewDelegate
{
public:
    explicit LuaScrollViewDelegate(ScrollView* view) : _view(view), _alive(view->lifetime()) {}
    ~LuaScrollViewDelegate() override
    {
        // The order of the tests matters: the view pointer may be followed only once the lifetime
        // is known not to have expired. The comparison with this spares a delegate that has been
        // set in the meantime.
        if (!_alive.expired() && _view->getDelegate() == this) _view->setDelegate(nullptr);
    }

    void scrollViewDidScroll(ScrollView* view) override { forward(view, int(HT::SCROLLVIEW_SCROLL)); }
    void scrollViewDidZoom(ScrollView* view) override { forward(view, int(HT::SCROLLVIEW_ZOOM)); }

private:
    // Puts the id it found into the record itself and sends a common event with the view as
    // sender. The table view forwarders work differently: they send only the kind, and
    // dispatchTableViewEvent looks up the function again.
    static void forward(ScrollView* view, int kind)
    {
        if (!view) return;
        int handler = handlerOf(keyOf(view), kind);
        if (!handler) return;
        CommonScriptPayload data(view, handler, "");
        ScriptEventRecord record(kCommonEvent, &data);
        if (LuaEngine* engine = LuaEngine::getInstance()) engine->sendEvent(&record);
    }

    // Not retained. The view holds this object as its user object, so a reference in the other
    // direction would form a cycle that keeps both alive.
    ScrollView* _view;
    std::weak_ptr<const void> _alive;
};

// Turns the native callbacks of a table view into script events of two shapes, view alone or view
// with cell. The dictionary in the view's user object owns it under the key "TableViewDelegate";
// the view's own delegate pointer does not, so the destructor has to clear that pointer while the
// view lives.
class LUA_TableViewDelegate : public Ref, public TableViewDelegate
{
public:
    explicit LUA_TableViewDelegate(TableView* table) : _table(table), _alive(table->lifetime()) {}
    ~LUA_TableViewDelegate() override
    {
        if (!_alive.expired() && _table->getDelegate() == this) _table->setDelegate(nullptr);
    }

    void scrollViewDidScroll(ScrollView* view) override { forwardView(view, int(HT::SCROLLVIEW_SCROLL)); }
    void scrollViewDidZoom(ScrollView* view) override { forwardView(view, int(HT::SCROLLVIEW_ZOOM)); }
    void tableCellWasTouched(TableView* table, TableViewCell* cell) override
    {
        forwardCell(table, cell, int(HT::TABLECELL_TOUCHED));
    }
    void tableCellDidHighlight(TableView* table, TableViewCell* cell) override
    {
        forwardCell(table, cell, int(HT::TABLECELL_HIGHLIGHT));
    }
    void tableCellDidUnhighlight(TableView* table, TableViewCell* cell) override
    {
        forwardCell(table, cell, int(HT::TABLECELL_UNHIGHLIGHT));
    }
    void tableCellWillBeRecycled(TableView* table, TableViewCell* cell) override
    {
        forwardCell(table, cell, int(HT::TABLECELL_WILL_RECYCLE));
    }

private:
    // The lookup comes first, so a view without a function for this kind costs no trip through the
    // engine. The null value is what dispatchTableViewEvent expects for scroll and zoom.
    static void forwardView(ScrollView* view, int kind)
    {
        if (!view || !handlerOf(keyOf(view), kind)) return;
        ObjectScriptPayload data(view, nullptr);
        if (LuaEngine* engine = LuaEngine::getInstance()) engine->handleEvent(kind, &data);
    }
    static void forwardCell(TableView* table, TableViewCell* cell, int kind)
    {
        if (!table || !cell || !handlerOf(keyOf(table), kind)) return;
        // The event and the payload live in this frame, so the pointers in them hold only until
        // handleEvent returns. Nothing may keep them for later.
        LuaTableViewEventData event(keyOf(cell));
        ObjectScriptPayload data(table, &event);
        if (LuaEngine* engine = LuaEngine::getInstance()) engine->handleEvent(kind, &data);
    }

    TableView* _table;
    std::weak_ptr<const void> _alive;
};

// Answers the table view's questions by asking script functions registered for that view. The
// methods use the table passed to them and not _table, so they also work while TableView::create
// runs, before attach. _table and _alive serve the destructor alone.
class LUA_TableViewDataSource : public Ref, public TableViewDataSource
{
public:
    // Separate from construction because TableView::create wants a source before there is a view.
    // Until this runs, _alive is an empty weak pointer, which counts as expired, so the destructor
    // of a source that was never attached does not touch the null _table.
    void attach(TableView* table)
    {
        _table = table;
        _alive = table->lifetime();
    }
    ~LUA_TableViewDataSource() override
    {
        if (!_alive.expired() && _table->getDataSource() == this) _table->setDataSource(nullptr);
    }

    Size tableCellSizeForIndex(TableView* table, ssize_t idx) override
    {
        const int kind = int(HT::TABLECELL_SIZE_FOR_INDEX);
        LuaEngine* engine = LuaEngine::getInstance();
        // A zero size is the answer without a function, and also when the callback below does not
        // run, since width and height start at 0.
        if (!table || !engine || !handlerOf(keyOf(table), kind)) return Size::ZERO;
        float width = 0;
        float height = 0;
        ssize_t index = idx;
        // Carries the address of the local index, which dispatchTableViewQuery reads back as an
        // ssize_t. A change of type must be made in both places.
        LuaTableViewEventData event(&index);
        ObjectScriptPayload data(table, &event);
        // The function answers the height first, then the width.
        engine->handleEventWithResult(kind, &data, 2, [&](lua_State* L, int) {
            // The last value returned lies on top of the stack. For a script that ends with
            // "return 40, 200" the first read takes 200 as the width and, after the pop, the
            // second takes 40 as the height, giving Size(200, 40). Both values are popped, so the
            // callback leaves no result behind.
            width = float(sbind_tonumber(L, -1, 0));
            lua_pop(L, 1);
            height = float(sbind_tonumber(L, -1, 0));
            lua_pop(L, 1);
        });
        return Size(width, height);
    }

    TableViewCell* tableCellAtIndex(TableView* table, ssize_t idx) override
    {
        const int kind = int(HT::TABLECELL_AT_INDEX);
        LuaEngine* engine = LuaEngine::getInstance();
        if (!table || !engine || !handlerOf(keyOf(table), kind)) return nullptr;
        TableViewCell* cell = nullptr;
        ssize_t index = idx;
        LuaTableViewEventData event(&index);
        ObjectScriptPayload data(table, &event);
        // Runs outside the protected call: anything but a live cell is no cell, without raising.
        engine->handleEventWithResult(kind, &data, 1, [&](lua_State* L, int) {
            // The tests run from the general to the special: a userdata, not destroyed, of the
            // cell class. Only then is the pointer converted, first to Ref and from there to the
            // cell, because a direct cast from void* would skip the adjustment between the two
            // types.
            if (lua_isuserdata(L, -1) && !sbind_is_destroyed(L, -1) && sbind_is_kind_of(L, -1, "tp.TableViewCell"))
                if (void* p = sbind_to_object(L, -1, nullptr)) cell = static_cast<TableViewCell*>(static_cast<Ref*>(p));
            lua_pop(L, 1);
        });
        return cell;
    }

    ssize_t numberOfCellsInTableView(TableView* table) override
    {
        const int kind = int(HT::TABLEVIEW_NUMS_OF_CELLS);
        LuaEngine* engine = LuaEngine::getInstance();
        if (!table || !engine || !handlerOf(keyOf(table), kind)) return 0;
        ssize_t count = 0;
        ObjectScriptPayload data(table, nullptr);
        engine->handleEventWithResult(kind, &data, 1, [&](lua_State* L, int) {
            // Accepts what lua_isnumber accepts, which includes numeric strings. A fraction is cut
            // off, so 7.9 gives 7 cells; a negative number, a NaN or a value of another type gives
            // 0, because the comparison with 0 fails.
            double n = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0;
            count = n > 0 ? ssize_t(n) : 0;
            lua_pop(L, 1);
        });
        return count;
    }

private:
    TableView* _table = nullptr;
    std::weak_ptr<const void> _alive;
};

// The handlers are recorded on this object, which scripts never see, so it removes
// them itself: a later delegate at the same address must not inherit them.
class LuaAssetsManagerDelegateProtocol : public Ref, public AssetsManagerDelegateProtocol
{
public:
    explicit LuaAssetsManagerDelegateProtocol(AssetsManager* manager) : _manager(manager) {}
    ~LuaAssetsManagerDelegateProtocol() override
    {
        ScriptHandlerMgr::getInstance()->removeObjectAllHandlers(this);
        if (_manager && _manager->getReferenceCount() > 0 && _manager->getDelegate() == this)
            _manager->setDelegate(nullptr);
    }

    // The address of the parameter is enough: dispatchAssetsManagerEvent copies the int before
    // forward returns.
    void onError(int errorCode) override { forward(int(HT::ASSETSMANAGER_ERROR), &errorCode); }
    void onProgress(int percent) override { forward(int(HT::ASSETSMANAGER_PROGRESS), &percent); }
    void onSuccess() override { forward(int(HT::ASSETSMANAGER_SUCCESS), nullptr); }

private:
    void forward(int kind, int* value)
    {
        // Looks up under its own address, the key that
        // lua_talp_assetsmanager_AssetsManager_setDelegate registers with. Kinds for which the
        // script gave no function end here.
        if (!handlerOf(this, kind)) return;
        ObjectScriptPayload data(this, value);
        if (LuaEngine* engine = LuaEngine::getInstance()) engine->handleEvent(kind, &data);
    }

    AssetsManager* _manager;
};

// ---- tp.Control

int lua_talp_extension_Control_registerControlEventHandler(lua_State* L)
{
    if (!L) return 0;
    // The object itself sits at stack index 1 and is not counted. The function is at index 2 and
    // the mask of control events at index 3.
    int argc = lua_gettop(L) - 1;
    if (argc != 2)
        return luaL_error(L, "%s function of Control has wrong number of arguments: %d, was expecting %d",
                          "tp.Control:registerControlEventHandler", argc, 2);
    auto* control = luaSelf<Control>(L, "tp.Control");
    if (!control) return luaInvalidSelfError(L, "lua_talp_extension_Control_registerControlEventHandler");
    int mask = 0;
    luaIntegerArgument(L, 3, 2, "tp.Control:registerControlEventHandler", &mask);
    // One id per kind: replacing or removing one kind must not silence the others.
    for (int bit = 0; bit <= 8; ++bit) {
        // Bit n stands for the kind CONTROL_TOUCH_DOWN + n. A mask of 5 has bits 0 and 2 set, so
        // the function is stored twice, once for CONTROL_TOUCH_DOWN and once for the kind two
        // above it. Bits above 8 are ignored, and a mask of 0 registers nothing.
        if (!(mask & (1 << bit))) continue;
        int handler = sbindfix_store_function(L, 2);
        ScriptHandlerMgr::getInstance()->registerScriptHandler(keyOf(control), handler,
                                                               HT(int(HT::CONTROL_TOUCH_DOWN) + bit));
    }
    return 0;
}

int lua_talp_extension_Control_unregisterControlEventHandler(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 1)
        return luaL_error(L, "%s function of Control  has wrong number of arguments: %d, was expecting %d",
                          "tp.Control:unregisterControlEventHandler", argc, 1);
    auto* control = luaSelf<Control>(L, "tp.Control");
    if (!control) return luaInvalidSelfError(L, "lua_talp_extension_Control_unregisterControlEventHandler");
    int mask = 0;
    luaIntegerArgument(L, 2, 1, "tp.Control:unregisterControlEventHandler", &mask);
    for (int bit = 0; bit <= 8; ++bit) {
        if (!(mask & (1 << bit))) continue;
        ScriptHandlerMgr::getInstance()->unregisterScriptHandler(keyOf(control), HT(int(HT::CONTROL_TOUCH_DOWN) + bit));
        break;
    }
    return 0;
}

// ---- tp.ScrollView

int lua_talp_extension_ScrollView_setDelegate(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "'setDelegate' function of ScrollView wrong number of arguments: %d, was expecting %d",
                          argc, 0);
    auto* view = luaSelf<ScrollView>(L, "tp.ScrollView");
    if (!view) return luaInvalidSelfError(L, "lua_talp_extension_ScrollView_setDelegate");
    auto* delegate = new (std::nothrow) LuaScrollViewDelegate(view);
    if (!delegate) return 0;
    // Replacing the user object can release an earlier forwarder, whose destructor then clears the
    // view's delegate pointer. The new delegate is set after that, so the view ends up pointing to
    // a living object.
    view->setUserObject(delegate);
    view->setDelegate(delegate);
    // Gives up the reference from new, leaving the user object as the owner. Releasing before
    // setUserObject would destroy the delegate while it is still needed.
    delegate->release();
    return 0;
}

// Shared by scroll and table views. The type name decides both which class the object must have
// and which kinds are allowed; format and label only shape the messages.
int registerViewHandler(lua_State* L, const char* type, const char* binding, const char* format, const char* label)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, format, label, argc, 2);
    auto* view = luaSelf<ScrollView>(L, type);
    if (!view) return luaInvalidSelfError(L, binding);
    // A nil function is logged and changes nothing: a function registered earlier for the kind
    // stays in place. Removal goes through unregisterViewHandler.
    if (lua_isnil(L, 2)) {
        luaLogWrongArgument(L, label, 1, 2, "function");
        return 0;
    }
    double number = 0;
    // The upper limit leaves room for the addition below: SCROLLVIEW_SCROLL is 21, and INT_MAX -
    // 21 + 21 still fits an int.
    luaIntegerArgumentIn(L, 3, 2, label, INT_MIN, INT_MAX - int(HT::SCROLLVIEW_SCROLL), &number);
    // The kinds page lists the manager's kinds (21 to 29); a script counts from 0.
    const bool table = std::strcmp(type, "tp.TableView") == 0;
    if (!luaHandlerKindIn(label, number, 0, table ? 8 : 1,
                          table ? "0 scroll, 1 zoom, 2 cell touched, 3 highlight, 4 unhighlight, 5 will recycle, "
                                  "6 cell size, 7 cell at index, 8 number of cells"
                                : "0 scroll, 1 zoom"))
        return 0;
    // Stored only once the kind has been accepted. A refused call thus leaves no stored function
    // behind that no object refers to.
    int handler = sbindfix_store_function(L, 2);
    // Shifts the script's number to the manager's kind. For a table view 7 becomes 28, the kind
    // tableCellAtIndex asks for; 0 becomes 21, the scroll event.
    int kind = int(number) + int(HT::SCROLLVIEW_SCROLL);
    ScriptHandlerMgr::getInstance()->registerScriptHandler(keyOf(view), handler, HT(kind));
    return 0;
}

int unregisterViewHandler(lua_State* L, const char* type, const char* binding, const char* format, const char* label)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 1) return luaL_error(L, format, label, argc, 1);
    auto* view = luaSelf<ScrollView>(L, type);
    if (!view) return luaInvalidSelfError(L, binding);
    double number = 0;
    // No list of kinds is consulted here, so the limits alone keep the sum below within an int.
    // The number is the same one the script used to register, counted from 0.
    luaIntegerArgumentIn(L, 2, 1, label, INT_MIN, INT_MAX - int(HT::SCROLLVIEW_SCROLL), &number);
    int kind = int(number) + int(HT::SCROLLVIEW_SCROLL);
    ScriptHandlerMgr::getInstance()->unregisterScriptHandler(keyOf(view), HT(kind));
    return 0;
}

int lua_talp_extension_ScrollView_registerScriptHandler(lua_State* L)
{
    // The type name limits the kinds to 0 and 1. The table view's version passes its own name and
    // gets 0 to 8.
    return registerViewHandler(L, "tp.ScrollView", "lua_talp_extension_ScrollView_registerScriptHandler",
                               "%s function of ScrollView has wrong number of arguments: %d, was expecting %d",
                               "tp.ScrollView:registerScriptHandler");
}

int lua_talp_extension_ScrollView_unregisterScriptHandler(lua_State* L)
{
    return unregisterViewHandler(L, "tp.ScrollView", "lua_talp_extension_ScrollView_unregisterScriptHandler",
                                 "%s function of ScrollView  has wrong number of arguments: %d, was expecting %d",
                                 "tp.ScrollView:unregisterScriptHandler");
}

// ---- tp.TableView

// The table view's user object: the dictionary that holds its Lua delegate and data
// source. Made when the view has no user object; null when it holds something else.
__Dictionary* forwarders(TableView* table)
{
    Ref* user = table->getUserObject();
    if (!user) {
        __Dictionary* dict = __Dictionary::create();
        // Attached before it is returned, so the view already owns the dictionary when the caller
        // adds a forwarder to it.
        table->setUserObject(dict);
        return dict;
    }
    return dynamic_cast<__Dictionary*>(user);
}

int lua_talp_extension_TableView_create(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 1 && argc != 2)
        return luaL_error(L, "'create' function of TableView wrong number of arguments: %d, was expecting %d", argc, 1);
    Node* container = nullptr;
    // Runs before the data source is allocated, so the error exit has nothing to release. A nil
    // container is allowed and stays null, though the call still goes to the create overload with
    // three parameters.
    if (argc == 2 && !lua_isnil(L, 3) && !readRefObject(L, 3, "tp.Node", &container))
        return luaInvalidArgumentsError(L, "lua_talp_extension_TableView_create");
    auto* source = new (std::nothrow) LUA_TableViewDataSource();
    if (!source) return 0;
    Size size = Size::ZERO;
    Size read;
    // A size that cannot be read leaves the zero size in place instead of raising an error.
    if (lua_to_size(L, 2, &read)) size = read;
    TableView* table = argc == 1 ? TableView::create(source, size) : TableView::create(source, size, container);
    if (!table) {
        // The source was not attached, so its destructor leaves the view pointer alone, and this
        // release drops the only reference held here.
        source->release();
        return 0;
    }
    source->attach(table);
    // The script does not have the view yet and so has registered no function for it;
    // numberOfCellsInTableView answers 0 during this reload.
    table->reloadData();
    __Dictionary* dict = __Dictionary::create();
    // The view's data source pointer does not own the source, so this entry has to keep it alive
    // for as long as the user object lasts. The key is the one setDataSource uses, which lets a
    // later source replace this one. Only after that may the reference from new be released.
    dict->setObject(source, "TableViewDataSource");
    table->setUserObject(dict);
    source->release();
    pushRefObject(L, "tp.TableView", table);
    return 1;
}

int lua_talp_extension_TableView_setDelegate(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "'setDelegate' function of TableView wrong number of arguments: %d, was expecting %d",
                          argc, 0);
    auto* table = luaSelf<TableView>(L, "tp.TableView");
    if (!table) return luaInvalidSelfError(L, "lua_talp_extension_TableView_setDelegate");
    // Null means that the user object is something other than a dictionary. It is reported and not
    // replaced, since replacing it would drop an object that belongs to someone else.
    __Dictionary* dict = forwarders(table);
    if (!dict) return luaL_error(L, "tp.TableView:setDelegate: the view's user object is not its delegate table");
    auto* delegate = new (std::nothrow) LUA_TableViewDelegate(table);
    if (!delegate) return 0;
    // An earlier delegate under this key is released here, and its destructor clears the view's
    // pointer if it still points to it. The next line then sets the new one. With a different key
    // the old delegate would stay in the dictionary, held but no longer called.
    dict->setObject(delegate, "TableViewDelegate");
    table->setDelegate(delegate);
    delegate->release();
    return 0;
}

int lua_talp_extension_TableView_setDataSource(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(L, "'setDataSource' function of TableView wrong number of arguments: %d, was expecting %d",
                          argc, 0);
    auto* table = luaSelf<TableView>(L, "tp.TableView");
    if (!table) return luaInvalidSelfError(L, "lua_talp_extension_TableView_setDataSource");
    __Dictionary* dict = forwarders(table);
    if (!dict) return luaL_error(L, "tp.TableView:setDataSource: the view's user object is not its delegate table");
    auto* source = new (std::nothrow) LUA_TableViewDataSource();
    if (!source) return 0;
    // Attached before the view learns of it, so the destructor can clear the view's pointer
    // whenever the source goes first. The entry set next replaces the source made by create or by
    // an earlier call.
    source->attach(table);
    dict->setObject(source, "TableViewDataSource");
    table->setDataSource(source);
    source->release();
    return 0;
}

int lua_talp_extension_TableView_registerScriptHandler(lua_State* L)
{
    return registerViewHandler(L, "tp.TableView", "lua_talp_extension_TableView_registerScriptHandler",
                               "%s has wrong number of arguments: %d, was expecting %d",
                               "tp.TableView:registerScriptHandler");
}

int lua_talp_extension_TableView_unregisterScriptHandler(lua_State* L)
{
    return unregisterViewHandler(L, "tp.TableView", "lua_talp_extension_TableView_unregisterScriptHandler",
                                 "%s has wrong number of arguments: %d, was expecting %d",
                                 "tp.TableView:unregisterScriptHandler");
}

// ---- tp.AssetsManager and tp.EventListenerAssetsManagerEx

int lua_talp_assetsmanager_AssetsManager_setDelegate(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaManualCountError(L, "tp.AssetsManager", "setDelegate", argc, 2);
    auto* manager = luaSelf<AssetsManager>(L, "tp.AssetsManager");
    if (!manager) return luaInvalidSelfError(L, "lua_talp_assetsmanager_AssetsManager_setDelegate");
    // One forwarder serves a manager for all its kinds, so a second call with another kind finds
    // it here and only adds a function. The cast gives null for no delegate and for one of another
    // class; in both cases a new forwarder is set.
    auto* delegate = dynamic_cast<LuaAssetsManagerDelegateProtocol*>(manager->getDelegate());
    if (!delegate) {
        delegate = new (std::nothrow) LuaAssetsManagerDelegateProtocol(manager);
        if (!delegate) return 0;
        manager->setUserObject(delegate);
        manager->setDelegate(delegate);
        delegate->release();
    }
    int handler = sbindfix_store_function(L, 2);
    double number = 0;
    luaIntegerArgumentIn(L, 3, 2, "tp.AssetsManager:setDelegate", INT_MIN, INT_MAX - int(HT::ASSETSMANAGER_PROGRESS),
                         &number);
    // The script's number counts from ASSETSMANAGER_PROGRESS, so 0 means progress. The limit
    // passed above keeps this sum within an int.
    int kind = int(number) + int(HT::ASSETSMANAGER_PROGRESS);
    // Registered under the delegate and not the manager, because forward looks up with the
    // delegate's own address.
    ScriptHandlerMgr::getInstance()->registerScriptHandler(delegate, handler, HT(kind));
    return 0;
}

int lua_talp_Extension_EventListenerAssetsManagerEx_create(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 2) return luaL_error(L, "%s has wrong number of arguments: %d, was expecting %d", "create", argc, 2);
    AssetsManagerEx* manager = nullptr;
    if (!readRefObject(L, 2, "tp.AssetsManagerEx", &manager))
        return luaInvalidArgumentsError(L, "lua_talp_Extension_EventListenerAssetsManagerEx_create");
    // The callback may be copied, and each copy shares this one holder. The script function is
    // released when the last copy goes, so the listener needs no cleanup of its own.
    auto held = std::make_shared<HeldHandler>(sbindfix_store_function(L, 3));
    auto* listener = EventListenerAssetsManagerEx::create(manager, [held](EventAssetsManagerEx* event) {
        LuaStack* stack = mainStack();
        if (!stack || !held->id) return;
        if (event)
            stack->pushObject(event, "tp.EventAssetsManagerEx");
        else
            lua_pushnil(stack->getLuaState());
        // This callback does not come through the engine's event dispatch, which holds the object
        // for the dispatchers above and lets them pass null. The manager is therefore handed in
        // here; for a null event the script gets nil and no object is passed.
        stack->executeFunctionByHandler(held->id, 1, event ? event->getAssetsManagerEx() : nullptr);
        stack->clean();
    });
    pushRefObject(L, "tp.EventListenerAssetsManagerEx", listener);
    return 1;
}

// ---- the class tables

void addFunctions(lua_State* L, const char* type, const LuaClassMethod* methods, size_t count)
{
    // The class table is looked up in the registry under its type name, so the class must have
    // been registered before. If there is none, nothing is added. Either way the looked-up value
    // is popped, and the stack is left as it was.
    lua_pushstring(L, type);
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (lua_istable(L, -1))
        for (size_t i = 0; i < count; ++i)
            sbind_function(L, methods[i].name, methods[i].function);
    lua_pop(L, 1);
}

} // namespace

// ---- bodies named in the generated tables

int lua_talp_assetsmanager_Manifest_getAssetSize(lua_State* L)
{
    if (!L) return 0;
    // Counts the object too, so 2 means the object and one asset name. Other bindings here
    // subtract the object first; the expected number has to follow the way of counting.
    int top = lua_gettop(L);
    if (top != 2)
        return luaL_error(L, "tp.Manifest:getAssetSize has wrong number of arguments: %d, was expecting %d", top, 2);
    auto* manifest = luaSelf<Manifest>(L, "tp.Manifest");
    if (!manifest) return luaL_error(L, "Invalid 'tp.Manifest' instance");
    std::string name;
    if (!lua_to_std_string(L, 2, &name))
        return luaL_error(L, "Invalid argument type for 'assetName', expected a string");
    lua_pushinteger(L, lua_Integer(manifest->getAssetSize(name)));
    return 1;
}

int lua_talp_assetsmanager_AssetsManagerEx_getDownloadingFilenames(lua_State* L)
{
    if (!L) return 0;
    int top = lua_gettop(L);
    if (top != 1)
        return luaL_error(
            L, "tp.AssetsManagerEx:getDownloadingFilenames has wrong number of arguments: %d, was expecting %d", top,
            1);
    auto* manager = luaSelf<AssetsManagerEx>(L, "tp.AssetsManagerEx");
    if (!manager) return luaL_error(L, "Invalid AssetsManagerEx instance");
    std::vector<std::string> names = manager->getDownloadingFilenames();
    // The table is made even when there are no names, so a script can always take its length
    // instead of testing for nil.
    lua_newtable(L);
    for (size_t i = 0; i < names.size(); ++i) {
        // Lua arrays start at 1, so names[0] goes to index 1. The name is pushed with its length
        // and is not cut at a zero byte.
        lua_pushinteger(L, lua_Integer(i + 1));
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_settable(L, -3);
    }
    return 1;
}

int lua_talp_assetsmanager_AssetsManagerEx_getDownloadSize(lua_State* L)
{
    if (!L) return 0;
    // The object is subtracted here, so a correct call counts 0 arguments.
    int argc = lua_gettop(L) - 1;
    if (argc != 0)
        return luaL_error(
            L, "tp.AssetsManagerEx:getDownloadingSize has wrong number of arguments: %d, was expecting %d", argc, 0);
    auto* manager = luaSelf<AssetsManagerEx>(L, "tp.AssetsManagerEx");
    if (!manager) return luaL_error(L, "Invalid AssetsManagerEx instance");
    lua_pushnumber(L, manager->getDownloadingSize());
    return 1;
}

// The three callbacks run the script functions given (each may be something else, and
// then does nothing); the manager never holds an empty callback.
int lua_talp_assetsmanager_AssetsManager_create(lua_State* L)
{
    if (!L) return 0;
    int argc = lua_gettop(L) - 1;
    if (argc != 6)
        return luaWrongArgCountError(L, LuaArgCountStyle::StaticSingle, "tp.AssetsManager", "create", argc, 6);
    std::string package, version, storage;
    bool ok = lua_to_std_string(L, 2, &package);
    // The conversion stands left of "&& ok", so each argument is read even after an earlier one
    // has failed.
    ok = lua_to_std_string(L, 3, &version) && ok;
    ok = lua_to_std_string(L, 4, &storage) && ok;
    if (!ok) return luaInvalidArgumentsError(L, "lua_talp_assetsmanager_AssetsManager_create");
    auto onError = std::make_shared<HeldHandler>(sbindfix_store_function(L, 5));
    auto onProgress = std::make_shared<HeldHandler>(sbindfix_store_function(L, 6));
    auto onSuccess = std::make_shared<HeldHandler>(sbindfix_store_function(L, 7));
    // The callbacks live in the manager, made after them: each finds it in this slot.
    auto self = std::make_shared<AssetsManager*>(nullptr);
    // Builds the error and progress callbacks, which differ only in the function they hold. Each
    // captures its own holder and the common slot, so the single assignment after create reaches
    // all of them. The slot stores a plain pointer, so the callbacks do not keep their manager
    // alive.
    auto withNumber = [self](const std::shared_ptr<HeldHandler>& held) {
        return [held, self](int value) {
            LuaStack* stack = mainStack();
            if (!stack || !held->id) return;
            stack->pushInt(value);
            // The slot is read at call time. A callback that ran while create was still working
            // would find null there.
            stack->executeFunctionByHandler(held->id, 1, *self);
            stack->clean();
        };
    };
    AssetsManager* manager = AssetsManager::create(package.c_str(), version.c_str(), storage.c_str(),
                                                   withNumber(onError), withNumber(onProgress), [onSuccess, self] {
                                                       // Success brings no number, so nothing is pushed and
                                                       // the argument count is 0.
                                                       LuaStack* stack = mainStack();
                                                       if (!stack || !onSuccess->id) return;
                                                       stack->executeFunctionByHandler(onSuccess->id, 0, *self);
                                                       stack->clean();
                                                   });
    *self = manager;
    pushRefObject(L, "tp.AssetsManager", manager);
    return 1;
}

int register_all_talp_extension_manual(lua_State* L)
{
    static const LuaClassMethod control[] = {
        {"registerControlEventHandler", lua_talp_extension_Control_registerControlEventHandler},
        {"unregisterControlEventHandler", lua_talp_extension_Control_unregisterControlEventHandler},
    };
    static const LuaClassMethod scrollView[] = {
        {"setDelegate", lua_talp_extension_ScrollView_setDelegate},
        {"registerScriptHandler", lua_talp_extension_ScrollView_registerScriptHandler},
        {"unregisterScriptHandler", lua_talp_extension_ScrollView_unregisterScriptHandler},
    };
    static const LuaClassMethod tableView[] = {
        {"setDelegate", lua_talp_extension_TableView_setDelegate},
        {"setDataSource", lua_talp_extension_TableView_setDataSource},
        {"create", lua_talp_extension_TableView_create},
        {"registerScriptHandler", lua_talp_extension_TableView_registerScriptHandler},
        {"unregisterScriptHandler", lua_talp_extension_TableView_unregisterScriptHandler},
    };
    static const LuaClassMethod assetsManager[] = {
        {"setDelegate", lua_talp_assetsmanager_AssetsManager_setDelegate},
    };
    static const LuaClassMethod listener[] = {
        {"create", lua_talp_Extension_EventListenerAssetsManagerEx_create},
    };
    // The counts are written by hand and must match the arrays above: one too low leaves out the
    // last function, one too high reads past the end of the array.
    addFunctions(L, "tp.Control", control, 2);
    addFunctions(L, "tp.ScrollView", scrollView, 3);
    addFunctions(L, "tp.TableView", tableView, 5);
    // With a count of 0 the loop does not run, so this entry adds nothing to the class.
    addFunctions(L, "tp.Manifest", nullptr, 0);
    addFunctions(L, "tp.AssetsManager", assetsManager, 1);
    addFunctions(L, "tp.EventListenerAssetsManagerEx", listener, 1);
    return 0;
}

// Sorts the kinds by how they are sent. Kinds sent with handleEvent get a plain dispatcher, while
// the three questions of the data source go through handleEventWithResult and need one that takes
// a result callback. A new kind must be listed on the side its forwarder uses.
void registerExtensionEventHandlers()
{
    for (HT type : {HT::SCROLLVIEW_SCROLL, HT::SCROLLVIEW_ZOOM, HT::TABLECELL_TOUCHED, HT::TABLECELL_HIGHLIGHT,
                    HT::TABLECELL_UNHIGHLIGHT, HT::TABLECELL_WILL_RECYCLE})
        LuaEngine::registerEventHandler(int(type), dispatchTableViewEvent);
    for (HT type : {HT::TABLECELL_SIZE_FOR_INDEX, HT::TABLECELL_AT_INDEX, HT::TABLEVIEW_NUMS_OF_CELLS})
        LuaEngine::registerEventResultHandler(int(type), dispatchTableViewQuery);
    for (HT type : {HT::ASSETSMANAGER_PROGRESS, HT::ASSETSMANAGER_SUCCESS, HT::ASSETSMANAGER_ERROR})
        LuaEngine::registerEventHandler(int(type), dispatchAssetsManagerEvent);
}

int register_extension_module(lua_State* L)
{
    // Goes to the engine and not into the Lua state, so it happens whether or not the global table
    // is usable.
    registerExtensionEventHandlers();
    lua_getfield(L, LUA_GLOBALSINDEX, "_G");
    if (lua_type(L, -1) == LUA_TTABLE) {
        // The generated registrations come first because addFunctions finds the class tables in
        // the registry and skips a class that is not there yet. Run earlier, the hand-written
        // functions would be left out without an error.
        register_all_talp_extension(L);
        register_all_talp_assetsmanager(L);
        register_all_talp_extension_manual(L);
    }
    lua_pop(L, 1);
    return 1;
}
