#include "talp/editor/readers/JsonDictHelper.h"

#include <cstdint>

namespace studio {

JsonDictHelper* JsonDictHelper::getInstance()
{
    static JsonDictHelper instance;
    return &instance;
}

void JsonDictHelper::destroyInstance() {}

const rapidjson::Value& JsonDictHelper::nullValue()
{
    static const rapidjson::Value value;
    return value;
}

const rapidjson::Value* JsonDictHelper::member(const rapidjson::Value& root, const char* key)
{
    if (!key || !root.IsObject()) return nullptr;
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

const rapidjson::Value* JsonDictHelper::elementOf(const rapidjson::Value& root, const char* arrayKey, int index)
{
    const rapidjson::Value* array = member(root, arrayKey);
    if (!array || !checkIndexExists(*array, index)) return nullptr;
    const rapidjson::Value& element = (*array)[static_cast<rapidjson::SizeType>(index)];
    return element.IsNull() ? nullptr : &element;
}

const rapidjson::Value& JsonDictHelper::getSubDictionary(const rapidjson::Value& root, const char* key)
{
    const rapidjson::Value* value = member(root, key);
    return value && value->IsObject() ? *value : nullValue();
}

const rapidjson::Value& JsonDictHelper::getSubDictionaryAt(const rapidjson::Value& root, const char* key, int index)
{
    const rapidjson::Value* value = elementOf(root, key, index);
    return value ? *value : nullValue();
}

const rapidjson::Value& JsonDictHelper::getElementAt(const rapidjson::Value& array, int index)
{
    if (!checkIndexExists(array, index)) return nullValue();
    return array[static_cast<rapidjson::SizeType>(index)];
}

namespace {

bool readInt(const rapidjson::Value& v, int* out)
{
    if (v.IsInt()) {
        *out = v.GetInt();
    } else if (v.IsUint()) {
        *out = static_cast<int>(v.GetUint());
    } else if (v.IsInt64()) {
        *out = static_cast<int>(static_cast<uint32_t>(v.GetInt64()));
    } else if (v.IsUint64()) {
        *out = static_cast<int>(static_cast<uint32_t>(v.GetUint64()));
    } else if (v.IsDouble()) {
        double d = v.GetDouble();
        if (!(d > -2147483649.0 && d < 2147483648.0)) return false;
        *out = static_cast<int>(d);
    } else {
        return false;
    }
    return true;
}

} // namespace

int JsonDictHelper::getIntValue(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* value = member(root, key);
    int result = def;
    if (value && readInt(*value, &result)) return result;
    return def;
}

float JsonDictHelper::getFloatValue(const rapidjson::Value& root, const char* key, float def)
{
    const rapidjson::Value* value = member(root, key);
    if (value && value->IsNumber()) return static_cast<float>(value->GetDouble());
    return def;
}

bool JsonDictHelper::getBooleanValue(const rapidjson::Value& root, const char* key, bool def)
{
    const rapidjson::Value* value = member(root, key);
    if (!value) return def;
    return value->IsTrue();
}

const char* JsonDictHelper::getStringValue(const rapidjson::Value& root, const char* key, const char* def)
{
    const rapidjson::Value* value = member(root, key);
    if (value && value->IsString()) return value->GetString();
    return def;
}

int JsonDictHelper::getArrayCount(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* value = member(root, key);
    if (value && value->IsArray()) return static_cast<int>(value->Size());
    return def;
}

float JsonDictHelper::getFloatValueAt(const rapidjson::Value& root, const char* arrayKey, int index, float def)
{
    const rapidjson::Value* value = elementOf(root, arrayKey, index);
    if (value && value->IsNumber()) return static_cast<float>(value->GetDouble());
    return def;
}

const char* JsonDictHelper::getStringValueAt(const rapidjson::Value& root, const char* arrayKey, int index,
                                             const char* def)
{
    const rapidjson::Value* value = elementOf(root, arrayKey, index);
    if (value && value->IsString()) return value->GetString();
    return def;
}

bool JsonDictHelper::checkValueExists(const rapidjson::Value& value)
{
    return !value.IsNull();
}

bool JsonDictHelper::checkMemberExists(const rapidjson::Value& root, const char* key)
{
    return key && root.IsObject() && root.HasMember(key);
}

bool JsonDictHelper::checkIndexExists(const rapidjson::Value& array, int index)
{
    return array.IsArray() && index >= 0 && static_cast<rapidjson::SizeType>(index) < array.Size();
}

} // namespace studio
