// Typed reads out of RapidJSON values, each with a default for a missing or
// null member. Stateless; the instance is never destroyed, so the armature
// loader thread may use it at any time.
#pragma once

#include "rapidjson/document.h"

namespace talp {
namespace studio {

class JsonDictHelper
{
public:
    static JsonDictHelper* getInstance();

    int getIntValue(const rapidjson::Value& root, const char* key, int def = 0) const;
    float getFloatValue(const rapidjson::Value& root, const char* key, float def = 0.0f) const;
    bool getBooleanValue(const rapidjson::Value& root, const char* key, bool def = false) const;
    const char* getStringValue(const rapidjson::Value& root, const char* key, const char* def = nullptr) const;
    int getArrayCount(const rapidjson::Value& root, const char* key, int def = 0) const;
    const rapidjson::Value& getSubDictionary(const rapidjson::Value& root, const char* key) const;
    // Null value when the element is not there.
    const rapidjson::Value& getSubDictionaryAt(const rapidjson::Value& root, const char* key, int idx) const;
    const rapidjson::Value& getElementAt(const rapidjson::Value& array, int idx) const;
    float getFloatValueFromArray(const rapidjson::Value& root, const char* key, int idx, float def = 0.0f) const;
    const char* getStringValueFromArray(const rapidjson::Value& root, const char* key, int idx,
                                        const char* def = nullptr) const;
    bool checkValueExists(const rapidjson::Value& value) const { return !value.IsNull(); }
    bool checkMemberExists(const rapidjson::Value& root, const char* key) const
    {
        return root.IsObject() && root.HasMember(key);
    }
    bool checkArrayIndexExists(const rapidjson::Value& value, int idx) const
    {
        return value.IsArray() && idx >= 0 && rapidjson::SizeType(idx) < value.Size();
    }

private:
    const rapidjson::Value* member(const rapidjson::Value& root, const char* key) const;
};

} // namespace studio
} // namespace talp
