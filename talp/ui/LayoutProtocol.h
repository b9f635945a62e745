// What a layout manager sees of a layout: its size and its children.
#pragma once

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Vector.h"

namespace talp {

class Node;

namespace ui {

class LayoutManager;

class LayoutProtocol
{
public:
    virtual ~LayoutProtocol() = default;
    virtual LayoutManager* createLayoutManager() = 0;
    virtual Size getLayoutContentSize() const = 0;
    virtual const Vector<Node*>& getLayoutElements() const = 0;
    virtual void doLayout() = 0;
};

} // namespace ui
} // namespace talp
