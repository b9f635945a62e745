// Loads a widget's image by its texture kind: a file of its own or a frame of a
// loaded sprite sheet. Internal to the widgets.
#pragma once

#include <string>

#include "talp/render/TextureCache.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"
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

// The size loadWidgetTexture would give a nine-slice renderer, without making one (the texture
// is loaded into the cache as the renderer would load it); false where it would leave the
// renderer as it was: no such file, frame or kind.
inline bool widgetTextureSize(const std::string& name, int texType, Size& size)
{
    if (texType == Widget::LOCAL) {
        Texture2D* texture = spriteTextureCache()->addImage(name);
        if (!texture) return false;
        size = texture->getContentSize();
        return true;
    }
    if (texType != Widget::PLIST) return false;
    SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(name);
    if (!frame) return false;
    Size rect = frame->getRect().size;
    if (frame->getRect().equals(Rect::ZERO)) {
        // The whole texture, or the white one a sprite of a frame without a texture draws.
        Texture2D* texture = frame->getTexture();
        Sprite* sprite = texture ? nullptr : Sprite::createWithSpriteFrame(frame);
        if (sprite) texture = sprite->getTexture();
        if (!texture) return false;
        rect = texture->getContentSize();
    }
    size = frame->getOriginalSize().equals(Size::ZERO) ? rect : frame->getOriginalSize();
    return true;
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
