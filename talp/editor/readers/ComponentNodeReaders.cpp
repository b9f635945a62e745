#include "talp/editor/readers/ComponentNodeReaders.h"

#include <map>

namespace studio {

namespace {
std::map<std::string, ComponentNodeReader>& componentNodeReaders()
{
    static std::map<std::string, ComponentNodeReader> readers;
    return readers;
}
} // namespace

void setComponentNodeReader(const std::string& classname, const ComponentNodeReader& reader)
{
    if (reader.reader && reader.createComponent)
        componentNodeReaders()[classname] = reader;
    else
        componentNodeReaders().erase(classname);
}

const ComponentNodeReader* componentNodeReader(const std::string& classname)
{
    auto it = componentNodeReaders().find(classname);
    return it == componentNodeReaders().end() ? nullptr : &it->second;
}

} // namespace studio
