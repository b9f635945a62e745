// Typed reads with defaults over JSON values: a missing key, a null value or a value of
// another type gives the caller's default, so every reader's defaults rest on one set of rules.
#pragma once

#include <rapidjson/document.h>

namespace studio {

class JsonDictHelper
{
public:
    // One instance for the whole process, never freed: the armature loader thread reads
    // through it while the main thread may be purging.
    static JsonDictHelper* getInstance();
    // Kept for callers; the helper has no state, so there is nothing to free.
    static void destroyInstance();

    const rapidjson::Value& getSubDictionary(const rapidjson::Value& root, const char* key);
    const rapidjson::Value& getSubDictionaryAt(const rapidjson::Value& root, const char* key, int index);
    const rapidjson::Value& getElementAt(const rapidjson::Value& array, int index);

    int getIntValue(const rapidjson::Value& root, const char* key, int def = 0);
    float getFloatValue(const rapidjson::Value& root, const char* key, float def = 0.0f);
    bool getBooleanValue(const rapidjson::Value& root, const char* key, bool def = false);
    const char* getStringValue(const rapidjson::Value& root, const char* key, const char* def = nullptr);
    int getArrayCount(const rapidjson::Value& root, const char* key, int def = 0);

    float getFloatValueAt(const rapidjson::Value& root, const char* arrayKey, int index, float def = 0.0f);
    const char* getStringValueAt(const rapidjson::Value& root, const char* arrayKey, int index,
                                 const char* def = nullptr);

    bool checkValueExists(const rapidjson::Value& value);
    bool checkMemberExists(const rapidjson::Value& root, const char* key);
    bool checkIndexExists(const rapidjson::Value& array, int index);

    // The shared null value handed out for anything absent.
    static const rapidjson::Value& nullValue();

private:
    JsonDictHelper() = default;
    // The member's value when present and not null; null otherwise.
    const rapidjson::Value* member(const rapidjson::Value& root, const char* key);
    const rapidjson::Value* elementOf(const rapidjson::Value& root, const char* arrayKey, int index);
};

// The shared helper, for readers that call it throughout.
inline JsonDictHelper* jsonDict()
{
    return JsonDictHelper::getInstance();
}

} // namespace studio
