/*
 * Builds, copies and frees the variant's contents. The type tag says which union member is live
 * and what has to be freed, so it is set after the data is in place and put back to Integer once
 * nothing is owned. Factories, copy constructor and assignment rely on copy and release for this.
 * Strings and containers are duplicated in depth, while an object is shared by reference count.
 */
#include "talp/scripting/lua-bindings/manual/LuaValue.h"

#include "talp/foundation/Ref.h"

#include <new>

namespace talp {

namespace {
// Getters return references, so the fallback text has to outlive the call.
const std::string kEmpty;
}

const LuaValue LuaValue::intValue(int value)
{
    LuaValue v;
    v._type = LuaValueType::Integer;
    v._field.intValue = value;
    return v;
}

const LuaValue LuaValue::floatValue(float value)
{
    LuaValue v;
    v._type = LuaValueType::Float;
    v._field.floatValue = value;
    return v;
}

const LuaValue LuaValue::booleanValue(bool value)
{
    LuaValue v;
    v._type = LuaValueType::Boolean;
    v._field.booleanValue = value;
    return v;
}

const LuaValue LuaValue::stringValue(const char* value)
{
    return stringValue(std::string(value ? value : ""));
}

const LuaValue LuaValue::stringValue(const std::string& value)
{
    LuaValue v;
    // Allocated before the tag changes: if new throws, v is still an Integer and its destructor
    // frees nothing.
    v._field.stringValue = new std::string(value);
    v._type = LuaValueType::String;
    return v;
}

const LuaValue LuaValue::dictValue(const LuaValueDict& dict)
{
    LuaValue src;
    src._type = LuaValueType::Dict;
    // src points at the caller's dictionary just long enough for the assignment to make a deep
    // copy, without a second copying routine. Its tag has to be reset on both ways out, or its
    // destructor would delete a dictionary it does not own.
    src._field.dictValue = const_cast<LuaValueDict*>(&dict);
    LuaValue v;
    try {
        v = src;
    } catch (...) {
        src._type = LuaValueType::Integer;
        throw;
    }
    // src only borrowed the caller's dictionary.
    src._type = LuaValueType::Integer;
    return v;
}

const LuaValue LuaValue::arrayValue(const LuaValueArray& array)
{
    LuaValue src;
    src._type = LuaValueType::Array;
    src._field.arrayValue = const_cast<LuaValueArray*>(&array);
    LuaValue v;
    try {
        v = src;
    } catch (...) {
        src._type = LuaValueType::Integer;
        throw;
    }
    // As in dictValue, src must forget the borrowed array before it is destroyed.
    src._type = LuaValueType::Integer;
    return v;
}

const LuaValue LuaValue::objectValue(Ref* object, const char* objectTypename)
{
    return objectValue(object, std::string(objectTypename ? objectTypename : ""));
}

const LuaValue LuaValue::objectValue(Ref* object, const std::string& objectTypename)
{
    LuaValue v;
    v._ccobjectType = new std::string(objectTypename);
    v._field.ccobjectValue = object;
    v._type = LuaValueType::Object;
    if (object) object->retain();
    return v;
}

LuaValue::LuaValue(const LuaValue& rhs) : _type(LuaValueType::Integer), _ccobjectType(nullptr)
{
    _field.intValue = 0;
    copy(rhs);
}

LuaValue& LuaValue::operator=(const LuaValue& rhs)
{
    // Without this test a self-assignment would free the data it is about to copy. If copy throws,
    // the old contents are already gone and the value stays an empty Integer.
    if (this != &rhs) {
        release();
        copy(rhs);
    }
    return *this;
}

LuaValue::~LuaValue()
{
    release();
}

const std::string& LuaValue::getObjectTypename() const
{
    return _ccobjectType ? *_ccobjectType : kEmpty;
}

const std::string& LuaValue::stringValue() const
{
    return _type == LuaValueType::String && _field.stringValue ? *_field.stringValue : kEmpty;
}

// Into a value that holds nothing; on a throw this value is left holding nothing.
void LuaValue::copy(const LuaValue& rhs)
{
    switch (rhs._type) {
    case LuaValueType::String:
        _field.stringValue = new std::string(*rhs._field.stringValue);
        break;
    case LuaValueType::Dict: {
        LuaValueDict* dict = nullptr;
        if (rhs._field.dictValue) {
            // When this allocation yields null, the value still becomes a Dict, with a null
            // pointer and no entries.
            dict = new (std::nothrow) LuaValueDict();
            if (dict) {
                try {
                    for (const auto& kv : *rhs._field.dictValue)
                        dict->emplace(kv.first, kv.second);
                } catch (...) {
                    delete dict;
                    throw;
                }
            }
        }
        _field.dictValue = dict;
        break;
    }
    case LuaValueType::Array: {
        LuaValueArray* array = nullptr;
        if (rhs._field.arrayValue) {
            array = new (std::nothrow) LuaValueArray();
            if (array) {
                try {
                    for (const auto& e : *rhs._field.arrayValue)
                        array->push_back(e);
                } catch (...) {
                    delete array;
                    throw;
                }
            }
        }
        _field.arrayValue = array;
        break;
    }
    case LuaValueType::Object:
        // The name is allocated before the object is retained, so a throw here leaves the
        // reference count unchanged.
        _ccobjectType = new std::string(rhs._ccobjectType ? *rhs._ccobjectType : std::string());
        _field.ccobjectValue = rhs._field.ccobjectValue;
        if (_field.ccobjectValue) _field.ccobjectValue->retain();
        break;
    default:
        _field = rhs._field;
        break;
    }
    // Set last, so that a throw above leaves the tag at Integer and the destructor has nothing to
    // free.
    _type = rhs._type;
}

// Deleting a container destroys its elements, which release their own contents in turn. The reset
// at the end makes a second call harmless, as when the destructor follows an assignment that
// failed.
void LuaValue::release()
{
    switch (_type) {
    case LuaValueType::String:
        delete _field.stringValue;
        break;
    case LuaValueType::Dict:
        delete _field.dictValue;
        break;
    case LuaValueType::Array:
        delete _field.arrayValue;
        break;
    case LuaValueType::Object:
        if (_field.ccobjectValue) _field.ccobjectValue->release();
        delete _ccobjectType;
        break;
    default:
        break;
    }
    _type = LuaValueType::Integer;
    _field.intValue = 0;
    _ccobjectType = nullptr;
}

} // namespace talp
