#include "talp/editor/readers/JsonDictHelper.h"

namespace talp {
namespace studio {

namespace {
const rapidjson::Value& nullValue()
{
    static const rapidjson::Value value;
    return value;
}
} // namespace

JsonDictHelper* JsonDictHelper::getInstance()
{
    static JsonDictHelper instance;
    return &instance;
}

const rapidjson::Value* JsonDictHelper::member(const rapidjson::Value& root, const char* key) const
{
    if (!root.IsObject()) return nullptr;
    auto it = root.FindMember(key);
    if (it == root.MemberEnd() || it->value.IsNull()) return nullptr;
    return &it->value;
}

int JsonDictHelper::getIntValue(const rapidjson::Value& root, const char* key, int def) const
{
    const auto* v = member(root, key);
    if (!v) return def;
    if (v->IsInt()) return v->GetInt();
    if (v->IsNumber()) return static_cast<int>(v->GetDouble());
    return def;
}

float JsonDictHelper::getFloatValue(const rapidjson::Value& root, const char* key, float def) const
{
    const auto* v = member(root, key);
    return v && v->IsNumber() ? static_cast<float>(v->GetDouble()) : def;
}

bool JsonDictHelper::getBooleanValue(const rapidjson::Value& root, const char* key, bool def) const
{
    const auto* v = member(root, key);
    if (!v) return def;
    return v->IsTrue();
}

const char* JsonDictHelper::getStringValue(const rapidjson::Value& root, const char* key, const char* def) const
{
    const auto* v = member(root, key);
    return v && v->IsString() ? v->GetString() : def;
}

int JsonDictHelper::getArrayCount(const rapidjson::Value& root, const char* key, int def) const
{
    const auto* v = member(root, key);
    return v && v->IsArray() ? static_cast<int>(v->Size()) : def;
}

const rapidjson::Value& JsonDictHelper::getSubDictionary(const rapidjson::Value& root, const char* key) const
{
    const auto* v = member(root, key);
    return v ? *v : nullValue();
}

const rapidjson::Value& JsonDictHelper::getSubDictionaryAt(const rapidjson::Value& root, const char* key,
                                                           int idx) const
{
    const auto* v = member(root, key);
    if (!v || !checkArrayIndexExists(*v, idx)) return nullValue();
    return (*v)[rapidjson::SizeType(idx)];
}

const rapidjson::Value& JsonDictHelper::getElementAt(const rapidjson::Value& array, int idx) const
{
    return checkArrayIndexExists(array, idx) ? array[rapidjson::SizeType(idx)] : nullValue();
}

float JsonDictHelper::getFloatValueFromArray(const rapidjson::Value& root, const char* key, int idx,
                                             float def) const
{
    const auto& e = getSubDictionaryAt(root, key, idx);
    return e.IsNumber() ? static_cast<float>(e.GetDouble()) : def;
}

const char* JsonDictHelper::getStringValueFromArray(const rapidjson::Value& root, const char* key, int idx,
                                                    const char* def) const
{
    const auto& e = getSubDictionaryAt(root, key, idx);
    return e.IsString() ? e.GetString() : def;
}

} // namespace studio
} // namespace talp
