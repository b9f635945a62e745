/*
 * Holds one reference to each object it is given and drops it on replacement or destruction.
 */
#include "talp/editor/armature/DecorativeDisplay.h"

namespace talp {
namespace studio {

namespace {
// A null value just clears the field. The new value is retained before the old one is released, in
// case the old one held its last reference.
template <class T> void assign(T*& field, T* value)
{
    if (field == value) return;
    if (value) value->retain();
    if (field) field->release();
    field = value;
}
} // namespace

DecorativeDisplay::~DecorativeDisplay()
{
    if (_display) _display->release();
    if (_displayData) _displayData->release();
    if (_colliderDetector) _colliderDetector->release();
}

void DecorativeDisplay::setDisplay(Node* display)
{
    assign(_display, display);
}
void DecorativeDisplay::setDisplayData(DisplayData* data)
{
    assign(_displayData, data);
}
void DecorativeDisplay::setColliderDetector(ColliderDetector* detector)
{
    assign(_colliderDetector, detector);
}

} // namespace studio
} // namespace talp
