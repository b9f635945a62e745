/*
 * Keeps two process-wide tables, one from node class names to component readers and one from
 * component type names to JSON component makers. Installing a usable entry adds or replaces it and
 * an incomplete one removes it, so a successful lookup yields something that can be called.
 */
#include "talp/editor/readers/ComponentNodeReaders.h"

#include <map>

namespace studio {

namespace {
std::map<std::string, ComponentNodeReader>& componentNodeReaders()
{
    static std::map<std::string, ComponentNodeReader> readers;
    return readers;
}
std::map<std::string, JsonComponentCreator>& jsonComponentCreators()
{
    static std::map<std::string, JsonComponentCreator> creators;
    return creators;
}
} // namespace

void setComponentNodeReader(const std::string& classname, const ComponentNodeReader& reader)
{
    // Both halves are required: a reader without a createComponent function counts as a removal
    // too.
    if (reader.reader && reader.createComponent)
        componentNodeReaders()[classname] = reader;
    else
        componentNodeReaders().erase(classname);
}

const ComponentNodeReader* componentNodeReader(const std::string& classname)
{
    auto it = componentNodeReaders().find(classname);
    // The pointer leads into the map itself, so it dangles once that class is removed.
    return it == componentNodeReaders().end() ? nullptr : &it->second;
}

void setJsonComponentCreator(const std::string& componentType, const JsonComponentCreator& creator)
{
    if (creator)
        jsonComponentCreators()[componentType] = creator;
    else
        jsonComponentCreators().erase(componentType);
}

const JsonComponentCreator* jsonComponentCreator(const std::string& componentType)
{
    auto it = jsonComponentCreators().find(componentType);
    return it == jsonComponentCreators().end() ? nullptr : &it->second;
}

} // namespace studio
