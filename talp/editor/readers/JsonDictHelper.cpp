/*
 * Finds values in parsed JSON by key or index and converts them, falling back to a default or to
 * one shared null value. Keyed reads go through member, which asks findMember for the position;
 * findMember tries the live MemberIndex objects of the calling thread before it walks the object.
 * Those indexes form a stack linked through _outer, so they must be destroyed in the reverse order
 * of their construction and on the thread that made them. Nothing is copied out: returned
 * references and strings point into the JSON document and last only as long as it does.
 */
#include "talp/editor/readers/JsonDictHelper.h"

#include <cstdint>
#include <cstring>

#include "talp/foundation/NumberCast.h"

namespace studio {

JsonDictHelper* JsonDictHelper::getInstance()
{
    static JsonDictHelper instance;
    return &instance;
}

void JsonDictHelper::destroyInstance() {}

const rapidjson::Value& JsonDictHelper::nullValue()
{
    // Not an object or an array, so it can be passed back in as a root: further lookups in it find
    // nothing and give their defaults.
    static const rapidjson::Value value;
    return value;
}

namespace {

// The innermost live index of this thread. As no other thread can reach it, find may update _next
// without a lock.
thread_local const JsonDictHelper::MemberIndex* t_index = nullptr;

} // namespace

// The editor's keys tell apart by their length and their first, middle and last two
// characters ("colorR", "bgColorR", "capInsetsX"); the rest only costs time, and a clash
// only means one more probe.
inline unsigned JsonDictHelper::MemberIndex::hash(const char* key, size_t length)
{
    uint32_t h = static_cast<uint32_t>(length) * 0x9E3779B1u;
    // An empty key has no characters to sample. For "colorR", length 6, the sampled positions are
    // 0, 3, 5 and 4; a one-character key uses position 0 for all four.
    if (length) {
        const auto c = [key](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(key[i])); };
        h ^= (c(0) | c(length / 2) << 8 | c(length - 1) << 16 | c(length > 1 ? length - 2 : 0) << 24) * 0x85EBCA77u;
    }
    // Callers keep just the low 8 bits, and the low bits of a product depend only on the low bits
    // of its factors. Without this fold the middle and last characters would not affect the slot.
    return h ^ (h >> 16);
}

JsonDictHelper::MemberIndex::MemberIndex(const rapidjson::Value& object) : _outer(t_index)
{
    // Left unlinked, with _object null, for a value outside 4 to 128 members, whose reads then
    // walk as usual. The upper limit keeps at least half of the 256 slots empty, so every probe
    // loop ends, and lets position + 1 fit in a byte.
    if (!object.IsObject() || object.MemberCount() < kMinMembers || object.MemberCount() > kMaxMembers) return;
    std::memset(_slots, 0, sizeof _slots);
    std::memset(_first, 0, sizeof _first);
    unsigned position = 0;
    for (auto it = object.MemberBegin(); it != object.MemberEnd(); ++it, ++position) {
        if (!it->name.IsString()) continue;
        const char* name = it->name.GetString();
        const rapidjson::SizeType length = it->name.GetStringLength();
        unsigned slot = hash(name, length) & (kSlots - 1);
        // Probes onward, wrapping from slot 255 to 0, until it meets an empty slot or an earlier
        // member of the same name.
        for (; _slots[slot]; slot = (slot + 1) & (kSlots - 1)) {
            const rapidjson::Value& other = object.MemberBegin()[_slots[slot] - 1].name;
            if (other.GetStringLength() == length && std::memcmp(other.GetString(), name, length) == 0) break;
        }
        // For keys "a", "b", "a" the third stops at the slot holding 1, so _first[2] is false and
        // the slot still leads to position 0.
        _first[position] = !_slots[slot];
        if (!_slots[slot]) _slots[slot] = static_cast<uint8_t>(position + 1);
    }
    _object = &object;
    t_index = this;
}

JsonDictHelper::MemberIndex::~MemberIndex()
{
    if (_object) t_index = _outer;
}

rapidjson::Value::ConstMemberIterator JsonDictHelper::MemberIndex::find(const char* key) const
{
    const size_t length = std::strlen(key);
    const auto begin = _object->MemberBegin();
    // The _first test keeps this shortcut from returning a repeat. With "a", "b", "a", finding "b"
    // leaves _next at 2, yet a request for "a" must give position 0, so it goes to the hash.
    if (_next < _object->MemberCount() && _first[_next]) {
        auto it = begin + _next;
        if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), key, length) == 0) {
            ++_next;
            return it;
        }
    }
    for (unsigned slot = hash(key, length) & (kSlots - 1); _slots[slot]; slot = (slot + 1) & (kSlots - 1)) {
        auto it = begin + (_slots[slot] - 1);
        if (it->name.GetStringLength() == length && std::memcmp(it->name.GetString(), key, length) == 0) {
            // The slot value is position + 1, already the position after this member. A key that
            // is not found leaves _next alone, so asking for an absent option does not lose the
            // place.
            _next = _slots[slot];
            return it;
        }
    }
    return _object->MemberEnd();
}

rapidjson::Value::ConstMemberIterator JsonDictHelper::findMember(const rapidjson::Value& root, const char* key)
{
    // Outer indexes are searched too, since a reader may return to the enclosing object while a
    // nested one is indexed. The match is by address, so a copy of an indexed object is walked.
    for (const MemberIndex* index = t_index; index; index = index->_outer)
        if (index->_object == &root) return index->find(key);
    return root.FindMember(key);
}

const rapidjson::Value* JsonDictHelper::member(const rapidjson::Value& root, const char* key)
{
    if (!key || !root.IsObject()) return nullptr;
    auto it = findMember(root, key);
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
    // An integer beyond int's range would wrap to another value (a huge frame index turning
    // negative): it reads as missing, like a real beyond the range.
    if (v.IsInt()) {
        *out = v.GetInt();
        return true;
    }
    // Still an integer, but too large for int: 3000000000 is refused here, before the branch for
    // reals.
    if (v.IsNumber() && !v.IsDouble()) return false;
    if (v.IsDouble()) return talp::toIntegerChecked(v.GetDouble(), *out);
    return false;
}

} // namespace

int JsonDictHelper::getIntValue(const rapidjson::Value& root, const char* key, int def)
{
    const rapidjson::Value* value = member(root, key);
    int result = def;
    if (value && readInt(*value, &result)) return result;
    // Returns def rather than result, so it does not matter what a failed conversion left there.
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
    // Unlike member, this counts a key whose value is null as present: for {"x": null} it is true,
    // while getIntValue of "x" gives the default.
    return key && root.IsObject() && findMember(root, key) != root.MemberEnd();
}

bool JsonDictHelper::checkIndexExists(const rapidjson::Value& array, int index)
{
    // Guards the array accesses in elementOf and getElementAt, as RapidJSON's operator[] checks
    // its range only by assertion.
    return array.IsArray() && index >= 0 && static_cast<rapidjson::SizeType>(index) < array.Size();
}

} // namespace studio
