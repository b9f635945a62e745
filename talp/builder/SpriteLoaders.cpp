/*
 * Creates plain and nine-slice sprites and applies the properties peculiar to each. Recognised
 * names go to the sprite's setters; the others are passed to NodeLoader by a qualified call, which
 * bypasses the TintedLoader layer for that method. Some recognised names are deliberately consumed
 * without effect, which keeps the base loader from acting on them.
 */
#include "talp/builder/SpriteLoaders.h"

#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/ui/Scale9Sprite.h"

using namespace talp;

namespace builder {

Node* SpriteLoader::makeNode(Node*, TPBReader*)
{
    return Sprite::create();
}

void SpriteLoader::applySpriteFrameProperty(Node* node, Node* parent, const char* name, SpriteFrame* frame,
                                            TPBReader* reader)
{
    if (propertyIs(name, "displayFrame")) {
        // A null frame leaves the sprite as it is, yet the property still counts as handled and is
        // not forwarded.
        if (frame) static_cast<Sprite*>(node)->setSpriteFrame(frame);
    } else {
        NodeLoader::applySpriteFrameProperty(node, parent, name, frame, reader);
    }
}

void SpriteLoader::applyFlipProperty(Node* node, Node* parent, const char* name, const bool* flip, TPBReader* reader)
{
    if (propertyIs(name, "flip")) {
        // flip holds two flags, horizontal then vertical: true and false mirror the sprite along x
        // alone.
        static_cast<Sprite*>(node)->setFlippedX(flip[0]);
        static_cast<Sprite*>(node)->setFlippedY(flip[1]);
    } else {
        NodeLoader::applyFlipProperty(node, parent, name, flip, reader);
    }
}

// ---------------------------------------------------------------- nine-slice sprites

Node* Scale9SpriteLoader::makeNode(Node*, TPBReader*)
{
    ui::Scale9Sprite* sprite = ui::Scale9Sprite::create();
    // Set at creation, before properties are applied, so an anchor applied later can still replace
    // this lower-left default.
    if (sprite) sprite->setAnchorPoint(Vec2::ZERO);
    return sprite;
}

void Scale9SpriteLoader::applySpriteFrameProperty(Node* node, Node* parent, const char* name, SpriteFrame* frame,
                                                  TPBReader* reader)
{
    if (propertyIs(name, "spriteFrame")) {
        // As in SpriteLoader, a null frame is swallowed and the current one stays.
        if (frame) static_cast<ui::Scale9Sprite*>(node)->setSpriteFrame(frame, Rect::ZERO);
    } else {
        NodeLoader::applySpriteFrameProperty(node, parent, name, frame, reader);
    }
}

// Nine-slice sprites keep their own blending.
void Scale9SpriteLoader::applyBlendFunctionProperty(Node* node, Node* parent, const char* name, const BlendFunc& blend,
                                                    TPBReader* reader)
{
    if (!propertyIs(name, "blendFunc")) NodeLoader::applyBlendFunctionProperty(node, parent, name, blend, reader);
}

void Scale9SpriteLoader::applySizeProperty(Node* node, Node* parent, const char* name, const Size& size,
                                           TPBReader* reader)
{
    // The content size follows from the preferred size.
    if (propertyIs(name, "contentSize")) return;
    // The spelling is part of the lookup key and has to match the document's property name
    // exactly; correcting it here alone would send the size to the base loader.
    if (propertyIs(name, "preferedSize"))
        static_cast<ui::Scale9Sprite*>(node)->setPreferredSize(size);
    else
        NodeLoader::applySizeProperty(node, parent, name, size, reader);
}

void Scale9SpriteLoader::applyFloatProperty(Node* node, Node* parent, const char* name, float value, TPBReader* reader)
{
    // The four insets are set one at a time, each by its own property, so a document may give just
    // some of them.
    auto* sprite = static_cast<ui::Scale9Sprite*>(node);
    if (propertyIs(name, "insetLeft"))
        sprite->setInsetLeft(value);
    else if (propertyIs(name, "insetTop"))
        sprite->setInsetTop(value);
    else if (propertyIs(name, "insetRight"))
        sprite->setInsetRight(value);
    else if (propertyIs(name, "insetBottom"))
        sprite->setInsetBottom(value);
    else
        NodeLoader::applyFloatProperty(node, parent, name, value, reader);
}

} // namespace builder
