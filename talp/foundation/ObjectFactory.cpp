/*
 * Maps class-name text to a creator and calls it on demand. Constructing a TypeInfo with a name
 * and a creator copies that entry into the one shared factory, which the first call of getInstance
 * allocates, so registration works during static initialisation. createObject later finds the
 * entry by name and hands on whatever its creator returns.
 */
#include "talp/foundation/ObjectFactory.h"

#include <new>

namespace talp {

namespace {
// Constant-initialised, so it is already null when another file's static initialiser calls
// getInstance.
ObjectFactory* s_sharedFactory = nullptr;
}

ObjectFactory::TypeInfo::TypeInfo() : _fun(nullptr) {}

ObjectFactory::TypeInfo::TypeInfo(const std::string& type, Instance ins) : _class(type), _fun(ins)
{
    // Runs after the members are set, so the stored copy is complete; if the factory could not be
    // allocated, the type stays unregistered.
    if (ObjectFactory* factory = ObjectFactory::getInstance()) factory->registerType(*this);
}

ObjectFactory::TypeInfo::TypeInfo(const std::string& type, InstanceFunc ins)
    : _class(type), _fun(nullptr), _func(std::move(ins))
{
    if (ObjectFactory* factory = ObjectFactory::getInstance()) factory->registerType(*this);
}

ObjectFactory::TypeInfo::TypeInfo(const TypeInfo& other) : _class(other._class), _fun(other._fun), _func(other._func) {}

ObjectFactory::TypeInfo& ObjectFactory::TypeInfo::operator=(const TypeInfo& other)
{
    _class = other._class;
    _fun = other._fun;
    _func = other._func;
    return *this;
}

ObjectFactory::TypeInfo::~TypeInfo()
{
    _class.clear();
    _fun = nullptr;
    _func = nullptr;
}

ObjectFactory::ObjectFactory() {}

ObjectFactory::~ObjectFactory()
{
    _typeMap.clear();
}

ObjectFactory* ObjectFactory::getInstance()
{
    // Static initialisers of other files may register before anything else runs.
    if (!s_sharedFactory) s_sharedFactory = new (std::nothrow) ObjectFactory();
    return s_sharedFactory;
}

void ObjectFactory::registerType(const TypeInfo& t)
{
    _typeMap.emplace(t._class, t);
}

Ref* ObjectFactory::createObject(const std::string& name)
{
    auto it = _typeMap.find(name);
    if (it == _typeMap.end()) return nullptr;
    // Only the creator is copied: a creator that registers or drops types cannot pull it
    // from under its own call.
    if (Instance fun = it->second._fun) return fun();
    if (it->second._func) {
        const InstanceFunc func = it->second._func;
        return func();
    }
    return nullptr;
}

} // namespace talp
