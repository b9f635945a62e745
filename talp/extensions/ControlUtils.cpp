/*
 * Places sprites on nodes, converts colours between RGB and HSV, and joins rectangles. The
 * functions keep no state between calls. The two conversions belong together, because the special
 * hues that one gives for black and greys are what the other tests for.
 */
#include "talp/extensions/ControlUtils.h"

#include "talp/scene/Sprite.h"

#include <algorithm>
#include <cmath>

namespace talp {
namespace extension {

// Returns null, with target untouched, when no sprite can be made for the frame name. Otherwise
// target must be a valid node, as it is used unchecked.
Sprite* ControlUtils::addSpriteToTargetWithPosAndAnchor(const std::string& spriteName, Node* target, const Vec2& pos,
                                                        const Vec2& anchor)
{
    Sprite* sprite = Sprite::createWithSpriteFrameName(spriteName);
    if (!sprite) return nullptr;
    sprite->setPosition(pos);
    sprite->setAnchorPoint(anchor);
    target->addChild(sprite);
    return sprite;
}

HSV ControlUtils::HSVfromRGB(RGBA value)
{
    HSV out;
    const double min = std::min(value.r, std::min(value.g, value.b));
    const double max = std::max(value.r, std::max(value.g, value.b));
    const double delta = max - min;
    out.v = max;
    // Black leaves early, because the saturation below divides by max.
    if (max > 0.0) {
        out.s = delta / max;
    } else {
        out.s = 0.0;
        out.h = -1;
        return out;
    }
    // The largest channel picks a 120 degree sector and the other two give the offset within it.
    // For (1, 0, 0.5) red leads, so the hue is -0.5, then -30 degrees, then 330 after the wrap. A
    // grey has delta 0, so 0/0 yields NaN here.
    if (value.r >= max)
        out.h = (value.g - value.b) / delta;
    else if (value.g >= max)
        out.h = 2.0 + (value.b - value.r) / delta;
    else
        out.h = 4.0 + (value.r - value.g) / delta;
    out.h *= 60.0;
    if (out.h < 0.0) out.h += 360.0;
    return out;
}

RGBA ControlUtils::RGBfromHSV(HSV value)
{
    RGBA out;
    out.a = 1;
    // HSVfromRGB gives greys a NaN hue, so they get their value back in all three channels, while
    // black with its hue of -1 becomes zeros.
    if (value.s <= 0.0) {
        if (std::isnan(value.h)) {
            out.r = out.g = out.b = value.v;
        } else {
            out.r = out.g = out.b = 0.0;
        }
        return out;
    }
    double hh = value.h;
    hh = hh < 360.0 ? hh / 60.0 : 0.0;
    if (std::isnan(hh)) hh = 0.0;
    // i is the 60 degree sector and ff the position inside it. Hue 330 gives 5.5, so i is 5 and ff
    // 0.5; with s and v at 1, p is 0 and q 0.5, which the default case turns into (1, 0, 0.5).
    const long i = long(hh);
    const double ff = hh - double(i);
    const double p = value.v * (1.0 - value.s);
    const double q = value.v * (1.0 - value.s * ff);
    const double t = value.v * (1.0 - value.s * (1.0 - ff));
    switch (i) {
    case 0:
        out.r = value.v, out.g = t, out.b = p;
        break;
    case 1:
        out.r = q, out.g = value.v, out.b = p;
        break;
    case 2:
        out.r = p, out.g = value.v, out.b = t;
        break;
    case 3:
        out.r = p, out.g = q, out.b = value.v;
        break;
    case 4:
        out.r = t, out.g = p, out.b = value.v;
        break;
    default:
        out.r = value.v, out.g = p, out.b = q;
        break;
    }
    return out;
}

// The result also covers any gap: x spans 0 to 2 and 5 to 6 give x 0 and width 6.
Rect ControlUtils::RectUnion(const Rect& src1, const Rect& src2)
{
    const float x1 = std::min(src1.getMinX(), src2.getMinX());
    const float y1 = std::min(src1.getMinY(), src2.getMinY());
    const float x2 = std::max(src1.getMaxX(), src2.getMaxX());
    const float y2 = std::max(src1.getMaxY(), src2.getMaxY());
    return Rect(x1, y1, x2 - x1, y2 - y1);
}

} // namespace extension
} // namespace talp
