// A named group of free-form objects of a TMX map (spawn points, regions, paths);
// each object is a ValueMap of its attributes and properties.
#pragma once

#include <string>

#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vec2.h"

namespace talp {

class TMXObjectGroup : public Ref
{
public:
    TMXObjectGroup() = default;
    ~TMXObjectGroup() override = default;

    const std::string& getGroupName() const { return _groupName; }
    void setGroupName(const std::string& groupName) { _groupName = groupName; }
    const Vec2& getPositionOffset() const { return _positionOffset; }
    void setPositionOffset(const Vec2& offset) { _positionOffset = offset; }
    ValueMap& getProperties() { return _properties; }
    const ValueMap& getProperties() const { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueVector& getObjects() { return _objects; }
    const ValueVector& getObjects() const { return _objects; }
    void setObjects(const ValueVector& objects) { _objects = objects; }

    // A copy of the property, or an empty Value.
    Value getProperty(const std::string& propertyName) const;
    // A copy of the first object whose "name" is objectName; empty when none.
    ValueMap getObject(const std::string& objectName) const;

protected:
    std::string _groupName;
    Vec2 _positionOffset;
    ValueMap _properties;
    ValueVector _objects;
};

} // namespace talp
