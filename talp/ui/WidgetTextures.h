// Loads a widget's image by its texture kind: a file of its own or a frame of a
// loaded sprite sheet. Internal to the widgets.
#pragma once

#include <string>

#include "talp/scene/Sprite.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace ui {

inline void loadWidgetTexture(Scale9Sprite* renderer, const std::string& name, int texType)
{
    if (texType == Widget::LOCAL)
        renderer->initWithFile(name);
    else if (texType == Widget::PLIST)
        renderer->initWithSpriteFrameName(name);
}

inline void loadWidgetTexture(Sprite* renderer, const std::string& name, int texType)
{
    if (texType == Widget::LOCAL)
        renderer->setTexture(name);
    else if (texType == Widget::PLIST)
        renderer->setSpriteFrame(name);
}

} // namespace ui
} // namespace talp
