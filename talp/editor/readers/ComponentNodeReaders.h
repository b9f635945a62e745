// Readers of the node classes that only carry a component ("SimpleAudio"). The components
// live in a library above the loaders, which installs their readers at start-up; a class
// without an installed reader is read like any class without a reader.
#pragma once

#include <functional>
#include <string>

#include <rapidjson/document.h>

namespace flatbuffers {
class Table;
}
namespace talp {
class Component;
}

namespace studio {

class NodeReaderProtocol;

struct ComponentNodeReader
{
    // Writes and verifies the options and sets the node's own properties.
    NodeReaderProtocol* reader = nullptr;
    // Makes the component from verified options; null when they describe none.
    std::function<talp::Component*(const flatbuffers::Table* options)> createComponent;
};

// Installs (or, with a null reader, removes) the reader of one node class.
void setComponentNodeReader(const std::string& classname, const ComponentNodeReader& reader);
// The installed reader of the class, or null.
const ComponentNodeReader* componentNodeReader(const std::string& classname);

// Makers of the components a JSON node file lists by "componentType", installed the same way.
using JsonComponentCreator = std::function<talp::Component*(const rapidjson::Value& json)>;
void setJsonComponentCreator(const std::string& componentType, const JsonComponentCreator& creator);
const JsonComponentCreator* jsonComponentCreator(const std::string& componentType);

} // namespace studio
