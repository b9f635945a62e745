/*
 * Stores the tag, colour and opacity that the element kinds share; it cannot fail.
 */
#include "talp/ui/RichElement.h"

namespace talp {
namespace ui {

bool RichElement::init(int tag, const Color3B& color, uint8_t opacity)
{
    _tag = tag;
    _color = color;
    _opacity = opacity;
    return true;
}

} // namespace ui
} // namespace talp
