// Typed reads with defaults over JSON values: a missing key, a null value or a value of
// another type gives the caller's default, so every reader's defaults rest on one set of rules.
#pragma once

#include <cstddef>
#include <cstdint>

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

    // While one lives, this thread's keyed reads of its object find their member through a
    // hash of the object's keys instead of a walk over every member: a widget's options carry
    // dozens of keys and its reader asks for nearly all of them, some twice. Readers mostly
    // ask in the order the editor writes, so the member after the last one found is tried
    // before the hash. A key named twice finds its first member, as the walk does. The object
    // must not change meanwhile.
    class MemberIndex
    {
    public:
        explicit MemberIndex(const rapidjson::Value& object);
        ~MemberIndex();
        MemberIndex(const MemberIndex&) = delete;
        MemberIndex& operator=(const MemberIndex&) = delete;

    private:
        friend class JsonDictHelper;
        static constexpr unsigned kSlots = 256;
        // Smaller objects are walked as fast; larger ones are not written by the editor.
        static constexpr unsigned kMinMembers = 4, kMaxMembers = kSlots / 2;
        static unsigned hash(const char* key, size_t length);
        // The first member named key; end when none.
        rapidjson::Value::ConstMemberIterator find(const char* key) const;

        const rapidjson::Value* _object = nullptr;
        const MemberIndex* _outer;
        // The position after the last member found.
        mutable unsigned _next = 0;
        // Member position + 1 per slot; 0 is empty.
        uint8_t _slots[kSlots];
        // Per position: whether it is the first member of its name, which alone a key finds.
        bool _first[kMaxMembers];
    };

private:
    JsonDictHelper() = default;
    // The member's value when present and not null; null otherwise.
    const rapidjson::Value* member(const rapidjson::Value& root, const char* key);
    const rapidjson::Value* elementOf(const rapidjson::Value& root, const char* arrayKey, int index);
    // The member named key as FindMember finds it, through this thread's index when it covers root.
    static rapidjson::Value::ConstMemberIterator findMember(const rapidjson::Value& root, const char* key);
};

// The shared helper, for readers that call it throughout.
inline JsonDictHelper* jsonDict()
{
    return JsonDictHelper::getInstance();
}

} // namespace studio
