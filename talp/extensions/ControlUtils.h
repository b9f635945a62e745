// Helpers the controls share: a sprite from a frame name placed on a node, RGB and
// HSV conversions, the union of two rectangles, and retained fields.
#pragma once

#include "talp/foundation/Geometry.h"

#include <string>

namespace talp {

class Node;
class Sprite;

namespace extension {

struct RGBA
{
    double r = 0, g = 0, b = 0, a = 0;
};

struct HSV
{
    // Degrees; -1 for black, NaN for the undefined hue of a grey.
    double h = 0, s = 0, v = 0;
};

class ControlUtils
{
public:
    static Sprite* addSpriteToTargetWithPosAndAnchor(const std::string& spriteName, Node* target, const Vec2& pos,
                                                     const Vec2& anchor);
    static HSV HSVfromRGB(RGBA value);
    static RGBA RGBfromHSV(HSV value);
    static Rect RectUnion(const Rect& src1, const Rect& src2);
};

// Stores value in a retained field: retains it before releasing the old one, so
// assigning a field its own value keeps it alive.
template <class T> void assignRetained(T*& field, T* value)
{
    if (value) value->retain();
    if (field) field->release();
    field = value;
}

} // namespace extension
} // namespace talp
