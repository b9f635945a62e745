// Hash map from keys to Ref pointers that holds one reference per stored value.
#pragma once

#include <cstdlib>
#include <iterator>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <sys/types.h>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"

namespace talp {

// Stored pointers are never null and each entry owns one reference: copying and inserting retain,
// erasing and clearing release, and moving hands the references over. Iterators expose the stored
// pointer itself, so assigning through one would bypass the counts; use insert to replace a value.
// Iteration order is unspecified.
template <class K, class V> class Map
{
public:
    using RefMap = std::unordered_map<K, V>;
    using iterator = typename RefMap::iterator;
    using const_iterator = typename RefMap::const_iterator;

    iterator begin() { return _data.begin(); }
    const_iterator begin() const { return _data.begin(); }
    iterator end() { return _data.end(); }
    const_iterator end() const { return _data.end(); }
    const_iterator cbegin() const { return _data.cbegin(); }
    const_iterator cend() const { return _data.cend(); }

    // The check compiles only where this constructor is used, and V's class must be fully defined
    // there, or the conversion to Ref* isn't known.
    Map() : _data() { static_assert(std::is_convertible<V, Ref*>::value, "Map holds pointers to Ref-derived objects"); }

    explicit Map(ssize_t capacity) : _data() { _data.reserve(capacity); }

    // Shares the objects rather than cloning them. The extra retain per entry lets both maps
    // release independently.
    Map(const Map<K, V>& other)
    {
        _data = other._data;
        addRefForAllObjects();
    }

    // The references travel with the pointers, so no count changes.
    Map(Map<K, V>&& other) noexcept { _data = std::move(other._data); }

    ~Map() { clear(); }

    Map<K, V>& operator=(const Map<K, V>& other)
    {
        // Without this test, self-assignment would release and drop the entries before copying
        // them.
        if (this != &other) {
            clear();
            _data = other._data;
            addRefForAllObjects();
        }
        return *this;
    }

    Map<K, V>& operator=(Map<K, V>&& other) noexcept
    {
        if (this != &other) {
            clear();
            _data = std::move(other._data);
        }
        return *this;
    }

    void reserve(ssize_t capacity) { _data.reserve(capacity); }
    ssize_t bucketCount() const { return _data.bucket_count(); }
    ssize_t bucketSize(ssize_t n) const { return _data.bucket_size(n); }
    ssize_t bucket(const K& k) const { return _data.bucket(k); }
    ssize_t size() const { return _data.size(); }
    bool empty() const { return _data.empty(); }

    std::vector<K> keys() const
    {
        std::vector<K> keys;
        keys.reserve(_data.size());
        for (const auto& element : _data)
            keys.push_back(element.first);
        return keys;
    }

    // Compares pointers, not contents, in a scan of the whole map. One object may sit under
    // several keys; the result is empty when it is under none.
    std::vector<K> keys(V object) const
    {
        std::vector<K> keys;
        for (const auto& element : _data) {
            if (element.second == object) keys.push_back(element.first);
        }
        return keys;
    }

    // Null when the key is absent.
    const V at(const K& key) const
    {
        auto iter = _data.find(key);
        return iter != _data.end() ? iter->second : nullptr;
    }

    // The pointer is borrowed: retain it to keep it beyond the entry's removal.
    V at(const K& key)
    {
        auto iter = _data.find(key);
        return iter != _data.end() ? iter->second : nullptr;
    }

    const_iterator find(const K& key) const { return _data.find(key); }
    iterator find(const K& key) { return _data.find(key); }

    // Replaces what the key held. The erase leaves the key free, so emplace always adds the entry
    // and the reference taken here always has an owner.
    void insert(const K& key, V object)
    {
        TP_ASSERT(object != nullptr, "Map cannot hold null");
        // Retain before dropping the old entry: re-inserting the same object must not free it.
        object->retain();
        erase(key);
        _data.emplace(key, object);
    }

    // Returns the iterator after the removed entry; continue a loop from that, since position is
    // no longer valid.
    iterator erase(const_iterator position)
    {
        TP_ASSERT(position != _data.cend(), "invalid iterator in Map::erase");
        position->second->release();
        return _data.erase(position);
    }

    // 1 when the key was present.
    size_t erase(const K& k)
    {
        auto iter = _data.find(k);
        if (iter != _data.end()) {
            // The entry goes first and the release last, so a destructor that looks the key up
            // again finds it gone.
            V value = iter->second;
            _data.erase(iter);
            value->release();
            return 1;
        }
        return 0;
    }

    void erase(const std::vector<K>& keys)
    {
        for (const auto& key : keys)
            erase(key);
    }

    // Releases once per entry, so an object stored under two keys loses two references.
    void clear()
    {
        for (auto iter = _data.cbegin(); iter != _data.cend(); ++iter)
            iter->second->release();
        _data.clear();
    }

    V getRandomObject() const
    {
        if (!_data.empty()) {
            // The remainder keeps the index within 0 to size - 1: with 3 entries, a rand() of 7
            // picks index 1. Reaching it walks the map step by step.
            ssize_t randIdx = std::rand() % _data.size();
            const_iterator randIter = _data.begin();
            std::advance(randIter, randIdx);
            return randIter->second;
        }
        return nullptr;
    }

protected:
    // Only for pointers just copied in from another map; calling it on entries already counted
    // would leave references nobody releases.
    void addRefForAllObjects()
    {
        for (auto iter = _data.begin(); iter != _data.end(); ++iter)
            iter->second->retain();
    }

    RefMap _data;
};

} // namespace talp
