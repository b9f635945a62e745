// The two process-wide maps from native classes to script type names: by the
// run-time type name (typeid(...).name()) and by the class's own short name.
// Class registrations fill both; the Lua stack empties the first at start-up.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>

// A map that counts its changes, so lookups on the object-push path can be cached and
// dropped when a registration changes the map. Any mutable access counts as a change.
class ScriptTypeMap : public std::unordered_map<std::string, std::string>
{
    using Base = std::unordered_map<std::string, std::string>;

public:
    std::string& operator[](const std::string& key)
    {
        ++_version;
        return Base::operator[](key);
    }
    std::string& operator[](std::string&& key)
    {
        ++_version;
        return Base::operator[](std::move(key));
    }
    template <class... Args> std::pair<iterator, bool> emplace(Args&&... args)
    {
        ++_version;
        return Base::emplace(std::forward<Args>(args)...);
    }
    template <class Key> size_type erase(const Key& key)
    {
        ++_version;
        return Base::erase(key);
    }
    void clear()
    {
        ++_version;
        Base::clear();
    }
    uint64_t version() const { return _version; }

private:
    uint64_t _version = 0;
};

extern ScriptTypeMap g_scriptTypeByNativeType;
extern ScriptTypeMap g_scriptTypeByClassName;
