// Process-wide registry from class-name text to a creator, filled by static initialisers so
// that readers can build objects from names found in data files.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>

namespace talp {

class Ref;

class ObjectFactory
{
public:
    typedef Ref* (*Instance)();
    typedef std::function<Ref*()> InstanceFunc;

    struct TypeInfo
    {
        TypeInfo();
        // Registers a copy of itself with the factory: one static TypeInfo per class.
        TypeInfo(const std::string& type, Instance ins);
        TypeInfo(const std::string& type, InstanceFunc ins);
        TypeInfo(const TypeInfo& other);
        TypeInfo& operator=(const TypeInfo& other);
        ~TypeInfo();

        std::string _class;
        Instance _fun;
        InstanceFunc _func;
    };

    static ObjectFactory* getInstance();

    virtual ~ObjectFactory();

    // The first registration of a name stays; later ones are dropped.
    void registerType(const TypeInfo& t);
    // What the creator returns, unchanged; null for an unknown name or a type without creator.
    Ref* createObject(const std::string& name);

protected:
    ObjectFactory();

private:
    std::unordered_map<std::string, TypeInfo> _typeMap;
};

} // namespace talp
