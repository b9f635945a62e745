/*
 * Looks up a group's properties by key, and its objects by scanning them in order for a name.
 */
#include "talp/effects/TMXObjectGroup.h"

namespace talp {

Value TMXObjectGroup::getProperty(const std::string& propertyName) const
{
    auto it = _properties.find(propertyName);
    return it != _properties.end() ? it->second : Value();
}

ValueMap TMXObjectGroup::getObject(const std::string& objectName) const
{
    for (const Value& object : _objects) {
        if (object.getType() != Value::Type::MAP) continue;
        const ValueMap& map = object.asValueMap();
        auto it = map.find("name");
        // An object with no "name" entry is passed over, even when objectName is empty.
        if (it != map.end() && it->second.asString() == objectName) return map;
    }
    return ValueMap();
}

} // namespace talp
