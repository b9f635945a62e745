// The native classes that scripts may call through LuaObjcBridge.callStaticMethod.
// Only classes and class methods entered here can be reached: a script cannot name
// arbitrary code.
#pragma once

#include <functional>
#include <lua.hpp>
#include <map>
#include <memory>
#include <string>

namespace talp {

// A platform value: what a class method receives in its argument dictionary and answers.
struct PlatformValue
{
    enum class Kind
    {
        NIL,
        BOOL,
        INT,
        FLOAT,
        STRING,
        DICT,
        OTHER // any other object: scripts receive its description text
    };
    Kind kind = Kind::NIL;
    bool b = false;
    int i = 0;
    float f = 0.f;
    std::string s; // STRING text, or OTHER description
    std::map<std::string, PlatformValue> dict;

    static PlatformValue boolean(bool v);
    static PlatformValue integer(int v);
    static PlatformValue number(float v);
    static PlatformValue string(const std::string& v);
    static PlatformValue other(const std::string& description);
};

using PlatformDict = std::map<std::string, PlatformValue>;

// How a method returns: nothing, an object ("@"), a signed char ("c"), an int ("i"),
// a float ("f") or another encoding that scripts cannot receive.
struct PlatformMethod
{
    std::string returnType; // "" for no return value
    // Throwing a std::exception stands for a platform exception.
    std::function<PlatformValue(const PlatformDict* args)> call;
};

class PlatformClassRegistry
{
public:
    static PlatformClassRegistry* getInstance();

    // selector is the method name, followed by ":" when it takes the argument dictionary.
    void addClassMethod(const std::string& className, const std::string& selector, PlatformMethod method);
    void removeClass(const std::string& className);
    bool hasClass(const std::string& className) const;
    const PlatformMethod* findClassMethod(const std::string& className, const std::string& selector) const;

private:
    std::map<std::string, std::map<std::string, PlatformMethod>> _classes;
};

} // namespace talp

// Sets the function-id bridge's state and publishes the global "LuaObjcBridge".
int registerPlatformClassBridge(lua_State* L);
