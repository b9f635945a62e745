// An owning native variant with which native code builds data for scripts
// (event tables and the like) without touching the Lua state; the Lua stack
// turns it into Lua values in one piece.
#pragma once

#include <list>
#include <map>
#include <string>

namespace talp {

class Ref;
class LuaValue;

typedef std::map<std::string, LuaValue> LuaValueDict;
typedef std::list<LuaValue> LuaValueArray;

enum class LuaValueType
{
    Integer = 0,
    Float = 1,
    Boolean = 2,
    String = 3,
    Dict = 4,
    Array = 5,
    Object = 6,
};

union LuaValueField {
    int intValue;
    float floatValue;
    bool booleanValue;
    std::string* stringValue;
    LuaValueDict* dictValue;
    LuaValueArray* arrayValue;
    Ref* ccobjectValue;
};

class LuaValue
{
public:
    static const LuaValue intValue(int value);
    static const LuaValue floatValue(float value);
    static const LuaValue booleanValue(bool value);
    // Null is taken as the empty text.
    static const LuaValue stringValue(const char* value);
    static const LuaValue stringValue(const std::string& value);
    static const LuaValue dictValue(const LuaValueDict& dict);
    static const LuaValue arrayValue(const LuaValueArray& array);
    // Retains the object while this value (or a copy) lives.
    static const LuaValue objectValue(Ref* object, const char* objectTypename);
    static const LuaValue objectValue(Ref* object, const std::string& objectTypename);

    LuaValue() : _type(LuaValueType::Integer), _ccobjectType(nullptr) { _field.intValue = 0; }
    LuaValue(const LuaValue& rhs);
    LuaValue& operator=(const LuaValue& rhs);
    ~LuaValue();

    LuaValueType getType() const { return _type; }
    // The script type name of an object value; empty for other values.
    const std::string& getObjectTypename() const;

    int intValue() const { return _field.intValue; }
    float floatValue() const { return _field.floatValue; }
    bool booleanValue() const { return _field.booleanValue; }
    const std::string& stringValue() const;
    // Null only when the container could not be allocated.
    const LuaValueDict* dictValue() const { return _field.dictValue; }
    const LuaValueArray* arrayValue() const { return _field.arrayValue; }
    Ref* ccobjectValue() const { return _field.ccobjectValue; }

private:
    void copy(const LuaValue& rhs);
    void release();

    LuaValueField _field;
    LuaValueType _type;
    std::string* _ccobjectType;
};

} // namespace talp
