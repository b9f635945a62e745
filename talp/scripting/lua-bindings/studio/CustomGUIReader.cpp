/*
 * Joins script functions to the reader of UI files. create stores two functions as integer ids,
 * and init registers a creator and a settings callback under the class name. The creator runs the
 * first function and takes the object it returns as the widget; the callback passes that widget's
 * settings to the second. A shared slot connects the registered creator to the reader, and the
 * destructor empties it before it gives the two ids back.
 */
#include "talp/scripting/lua-bindings/studio/CustomGUIReader.h"

#include "talp/editor/readers/widgets/GUIReader.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/ScriptEngineManager.h"
#include "talp/scripting/lua-bindings/manual/LuaEngine.h"
#include "talp/scripting/lua-bindings/manual/LuaGeneratedSupport.h"
#include "talp/scripting/lua-bindings/studio/LuaStudioBindings.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <new>
#include <typeinfo>

namespace studio {

CustomGUIReader* CustomGUIReader::create(const std::string& className, int createHandler, int propertiesHandler)
{
    auto* reader = new (std::nothrow) CustomGUIReader();
    // A failed allocation skips init and leaves through the last line as null.
    if (reader && !reader->init(className, createHandler, propertiesHandler)) {
        delete reader;
        return nullptr;
    }
    return reader;
}

bool CustomGUIReader::init(const std::string& className, int createHandler, int propertiesHandler)
{
    _widgetClassName = className;
    _createHandler = createHandler;
    _propertiesHandler = propertiesHandler;
    _factorySlot = std::make_shared<CustomGUIReader*>(this);
    // The creator captures a copy of the slot and not this, because the factory may call it after
    // the reader is gone. The slot itself then still exists and holds null, so the creator answers
    // null.
    std::shared_ptr<CustomGUIReader*> slot = _factorySlot;
    GUIReader::getInstance()->registerCustomWidget(
        className, [slot]() -> talp::Ref* { return *slot ? (*slot)->createInstance() : nullptr; }, this,
        static_cast<SEL_ParseEvent>(&CustomGUIReader::applyCustomProperties));
    return true;
}

talp::Ref* CustomGUIReader::createInstance()
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    // Id 0 stands for no function, here and in the other methods.
    if (!_createHandler || !engine) return nullptr;
    talp::Ref* result = nullptr;
    engine->getLuaStack()->executeFunctionWithResultCallback(_createHandler, 0, 1, [&result](lua_State* L, int) {
        // Only a live engine object can stand in for a widget; anything else (a table, a
        // plain engine value, a released object) gives no widget.
        if (lua_type(L, -1) == LUA_TUSERDATA && !sbind_is_destroyed(L, -1) && sbind_is_kind_of(L, -1, "tp.Ref"))
            result = static_cast<talp::Ref*>(sbind_to_object(L, -1, nullptr));
        // Takes the one requested result off the stack again. No reference is added for the
        // caller.
        lua_pop(L, 1);
    });
    return result;
}

void CustomGUIReader::applyCustomProperties(const std::string& className, talp::Ref* widget,
                                            const rapidjson::Value& customProperty)
{
    talp::LuaEngine* engine = talp::LuaEngine::getInstance();
    if (!_propertiesHandler || !engine) return;
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    customProperty.Accept(writer);
    talp::LuaStack* stack = engine->getLuaStack();
    lua_State* L = stack->getLuaState();
    // The pushes are the script function's parameters in order, and their number must match the 3
    // given below. Lua copies the bytes by length, so the local buffer may go when the method
    // returns.
    lua_pushlstring(L, className.data(), className.size());
    pushRefObject(L, "tp.Ref", widget);
    lua_pushlstring(L, buffer.GetString(), buffer.GetSize());
    stack->executeFunctionByHandler(_propertiesHandler, 3, this);
}

CustomGUIReader::~CustomGUIReader()
{
    // The slot is still null if init never ran.
    if (_factorySlot) *_factorySlot = nullptr;
    GUIReader::forgetCustomObject(this);
    talp::ScriptEngineProtocol* engine = talp::ScriptEngineManager::peekScriptEngine();
    // An id can be given back only while an engine exists; without one it is just cleared.
    if (_createHandler && engine) engine->removeScriptHandler(_createHandler);
    _createHandler = 0;
    if (_propertiesHandler && engine) engine->removeScriptHandler(_propertiesHandler);
    _propertiesHandler = 0;
}

} // namespace studio

namespace {

const char* kReaderType = "tps.CustomGUIReader";

int lua_talp_studio_CustomGUIReader_create(lua_State* L)
{
    // The class table sits at index 1, so create(name, f, g) has a top of 4, an argc of 3 and its
    // functions at indexes 3 and 4.
    const int argc = lua_gettop(L) - 1;
    std::string className;
    // A name that does not convert to text also takes the error path, before any function is
    // stored.
    if (argc == 3 && lua_to_std_string(L, 2, &className)) {
        const int createHandler = sbindfix_store_function(L, 3);
        const int propertiesHandler = sbindfix_store_function(L, 4);
        pushRefObject(L, kReaderType, studio::CustomGUIReader::create(className, createHandler, propertiesHandler));
        return 1;
    }
    return luaWrongArgCountError(L, LuaArgCountStyle::StaticOverload, kReaderType, "create", argc, 3);
}

} // namespace

int lua_register_talp_studio_CustomGUIReader(lua_State* L)
{
    static const LuaClassMethod methods[] = {{"create", lua_talp_studio_CustomGUIReader_create}};
    sbind_module(L, "tps", 0);
    sbind_beginmodule(L, "tps");
    luaRegisterClass(L, "CustomGUIReader", kReaderType, "tp.Ref", typeid(studio::CustomGUIReader).name(), methods, 1);
    sbind_endmodule(L);
    return 1;
}
