// Tagged variant for configuration and data-file content; owns and deep-copies its payload.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

// Declared ahead so that the container types below can be named before the class is complete; the
// class then refers to them through pointers and references.
class Value;

typedef std::vector<Value> ValueVector;
typedef std::unordered_map<std::string, Value> ValueMap;
typedef std::unordered_map<int, Value> ValueMapIntKey;

// Shared empty containers with static lifetime, so a const reference to one does not dangle when a
// function returns.
extern const ValueVector ValueVectorNull;
extern const ValueMap ValueMapNull;
extern const ValueMapIntKey ValueMapIntKeyNull;

class Value
{
public:
    static const Value Null;

    // Kinds from STRING on own heap memory, the earlier ones sit in the union. A new owning kind
    // needs its case in clear, reset, copy assignment, operator== and the dump.
    enum class Type
    {
        NONE = 0,
        BYTE,
        INTEGER,
        FLOAT,
        DOUBLE,
        BOOLEAN,
        STRING,
        VECTOR,
        MAP,
        INT_KEY_MAP
    };

    // The constructors from plain data are explicit, so an int does not silently turn into a Value
    // argument.
    Value();
    explicit Value(unsigned char v);
    explicit Value(int v);
    explicit Value(float v);
    explicit Value(double v);
    explicit Value(bool v);
    explicit Value(const char* v);
    explicit Value(const std::string& v);
    explicit Value(const ValueVector& v);
    explicit Value(ValueVector&& v);
    explicit Value(const ValueMap& v);
    explicit Value(ValueMap&& v);
    explicit Value(const ValueMapIntKey& v);
    explicit Value(ValueMapIntKey&& v);
    Value(const Value& other);
    Value(Value&& other) noexcept;
    ~Value();

    Value& operator=(const Value& other);
    Value& operator=(Value&& other) noexcept;
    Value& operator=(unsigned char v);
    Value& operator=(int v);
    Value& operator=(float v);
    Value& operator=(double v);
    Value& operator=(bool v);
    // Without this overload a string literal would convert to bool and be stored as BOOLEAN.
    Value& operator=(const char* v);
    Value& operator=(const std::string& v);
    Value& operator=(const ValueVector& v);
    Value& operator=(ValueVector&& v);
    Value& operator=(const ValueMap& v);
    Value& operator=(ValueMap&& v);
    Value& operator=(const ValueMapIntKey& v);
    Value& operator=(ValueMapIntKey&& v);

    bool operator==(const Value& other) const;
    bool operator!=(const Value& other) const { return !(*this == other); }

    unsigned char asByte() const;
    int asInt() const;
    float asFloat() const;
    double asDouble() const;
    bool asBool() const;
    std::string asString() const;

    // Defined only for a Value of that kind: test getType first.
    ValueVector& asValueVector();
    const ValueVector& asValueVector() const;
    ValueMap& asValueMap();
    const ValueMap& asValueMap() const;
    ValueMapIntKey& asIntKeyMap();
    const ValueMapIntKey& asIntKeyMap() const;

    // Tests the type, not the content: a stored 0 or false is not null.
    bool isNull() const { return _type == Type::NONE; }
    Type getType() const { return _type; }

    // Multi-line dump of the whole tree, one tab per nesting level.
    std::string getDescription() const;

    void clear();

private:
    // Leaves this value with the given type; the payload is new only if the type changed.
    void reset(Type type);

    // Containers and strings are held as raw pointers, which keeps the union trivially copyable;
    // move assignment relies on that.
    union {
        unsigned char byteVal;
        int intVal;
        float floatVal;
        double doubleVal;
        bool boolVal;
        std::string* strVal;
        ValueVector* vectorVal;
        ValueMap* mapVal;
        ValueMapIntKey* intKeyMapVal;
    } _field;
    Type _type;
};

} // namespace talp
