/*
 * Keeps retained objects in a uthash table, with one set of overloads for string keys and one for
 * integer keys. The first successful setObject fixes the key kind, and it stays fixed even after
 * every entry is removed; calls with the other kind find nothing, remove nothing or log an error.
 * Each entry owns its key and one reference to its object, taken in addElement and given back in
 * removeElement. The destructor empties the table through that same path.
 */
#include "talp/foundation/__Dictionary.h"

#include "talp/foundation/Log.h"

#include <new>
#include <uthash.h>

namespace talp {

// One entry of the table. The whole string key is kept, however long, so every key
// can be found again.
class DictElement
{
public:
    // The table points at these bytes instead of copying them, so the string must not change while
    // the element is linked in.
    std::string strKey;
    intptr_t intKey = 0;
    Ref* object = nullptr;
    UT_hash_handle hh;
};

__Dictionary::__Dictionary() : _elements(nullptr), _dictType(DictType::UNKNOWN) {}

__Dictionary::~__Dictionary()
{
    removeAllObjects();
}

__Dictionary* __Dictionary::create()
{
    __Dictionary* ret = new (std::nothrow) __Dictionary();
    if (ret) ret->autorelease();
    return ret;
}

DictElement* __Dictionary::findElement(const std::string& key) const
{
    DictElement* element = nullptr;
    // Matches on length and bytes, so keys with embedded zero bytes stay distinct. The macro sets
    // element to null when nothing matches.
    HASH_FIND(hh, _elements, key.data(), key.size(), element);
    return element;
}

DictElement* __Dictionary::findElement(intptr_t key) const
{
    DictElement* element = nullptr;
    HASH_FIND(hh, _elements, &key, sizeof(key), element);
    return element;
}

// Does not look for an existing entry. uthash needs unique keys, so callers run findElement first
// and remove any old element.
void __Dictionary::addElement(Ref* object, const std::string& key)
{
    object->retain();
    auto* element = new DictElement();
    element->strKey = key;
    element->object = object;
    HASH_ADD_KEYPTR(hh, _elements, element->strKey.data(), element->strKey.size(), element);
}

void __Dictionary::addElement(Ref* object, intptr_t key)
{
    object->retain();
    auto* element = new DictElement();
    element->intKey = key;
    element->object = object;
    // Hashes the intKey field in place, so it must be filled before this line, and its size must
    // equal the one findElement passes.
    HASH_ADD(hh, _elements, intKey, sizeof(element->intKey), element);
}

// Unlinks first, because the hash links live inside the element. The release comes last: it may
// destroy the object, and a destructor that reads this dictionary then meets a table without the
// entry. The element pointer is dead afterwards.
void __Dictionary::removeElement(DictElement* element)
{
    HASH_DEL(_elements, element);
    Ref* object = element->object;
    delete element;
    object->release();
}

Ref* __Dictionary::objectForKey(const std::string& key)
{
    if (_dictType != DictType::STR_KEY || _elements == nullptr) return nullptr;
    DictElement* element = findElement(key);
    // The caller gets a borrowed pointer with no added reference; it must retain the object to
    // keep it beyond the entry's life.
    return element ? element->object : nullptr;
}

Ref* __Dictionary::objectForKey(intptr_t key)
{
    if (_dictType != DictType::INT_KEY || _elements == nullptr) return nullptr;
    DictElement* element = findElement(key);
    return element ? element->object : nullptr;
}

void __Dictionary::setObject(Ref* object, const std::string& key)
{
    if (object == nullptr) {
        logError("__Dictionary::setObject: null object for key \"%s\"", key.c_str());
        return;
    }
    if (_dictType == DictType::UNKNOWN) _dictType = DictType::STR_KEY;
    if (_dictType != DictType::STR_KEY) {
        logError("__Dictionary::setObject: string key \"%s\" in a dictionary of integer keys", key.c_str());
        return;
    }
    DictElement* element = findElement(key);
    if (element == nullptr) {
        addElement(object, key);
    } else if (element->object != object) {
        // Keep the old object alive until the new element is in, in case it owns the key.
        Ref* old = element->object;
        old->retain();
        // Replacing is a removal and a fresh insertion, so the key moves to the end of the
        // iteration order: with a and b stored, replacing a leaves b, a.
        removeElement(element);
        addElement(object, key);
        old->release();
    }
}

void __Dictionary::setObject(Ref* object, intptr_t key)
{
    if (object == nullptr) {
        logError("__Dictionary::setObject: null object for key %ld", static_cast<long>(key));
        return;
    }
    if (_dictType == DictType::UNKNOWN) _dictType = DictType::INT_KEY;
    if (_dictType != DictType::INT_KEY) {
        logError("__Dictionary::setObject: integer key %ld in a dictionary of string keys", static_cast<long>(key));
        return;
    }
    DictElement* element = findElement(key);
    if (element == nullptr) {
        addElement(object, key);
    } else if (element->object != object) {
        Ref* old = element->object;
        // The key is a plain value here, so the extra reference only delays the old object's end
        // until the new entry is in place.
        old->retain();
        removeElement(element);
        addElement(object, key);
        old->release();
    }
}

void __Dictionary::removeObjectForKey(const std::string& key)
{
    if (_dictType != DictType::STR_KEY) return;
    if (DictElement* element = findElement(key)) removeElement(element);
}

void __Dictionary::removeObjectForKey(intptr_t key)
{
    if (_dictType != DictType::INT_KEY) return;
    if (DictElement* element = findElement(key)) removeElement(element);
}

void __Dictionary::removeAllObjects()
{
    DictElement* element = nullptr;
    DictElement* tmp = nullptr;
    // HASH_ITER fetches the next element into tmp beforehand, which is what lets the body delete
    // the current one.
    HASH_ITER(hh, _elements, element, tmp)
    {
        removeElement(element);
    }
}

unsigned int __Dictionary::count() const
{
    return HASH_COUNT(_elements);
}

// Copies objects through their own clone() and skips those that are not Clonable or give null. The
// key kind comes from the copy's first setObject, so a clone that receives no entries is still
// UNKNOWN and accepts either kind.
__Dictionary* __Dictionary::clone() const
{
    __Dictionary* ret = create();
    if (ret == nullptr) return nullptr;
    DictElement* element = nullptr;
    DictElement* tmp = nullptr;
    HASH_ITER(hh, _elements, element, tmp)
    {
        auto* clonable = dynamic_cast<Clonable*>(element->object);
        if (clonable == nullptr) continue;
        Ref* copy = dynamic_cast<Ref*>(clonable->clone());
        if (copy == nullptr) continue;
        if (_dictType == DictType::STR_KEY) {
            ret->setObject(copy, element->strKey);
        } else if (_dictType == DictType::INT_KEY) {
            ret->setObject(copy, element->intKey);
        }
    }
    return ret;
}

} // namespace talp
