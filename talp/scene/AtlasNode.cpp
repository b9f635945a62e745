/*
 * Draws a run of quads from one texture atlas with a single command. Initialisation allocates the
 * atlas, derives the blend mode from the texture's alpha format and counts how many cells fit.
 * Colour and opacity are linked: with premultiplied alpha the colour given to Node is scaled by
 * opacity, while the colour the caller asked for is kept in _colorUnmodified. Drawing and texture
 * changes need the atlas, so initWithTexture or setTextureAtlas has to come first.
 */
#include "talp/scene/AtlasNode.h"

#include "talp/foundation/Log.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Renderer.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

AtlasNode* AtlasNode::create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender)
{
    auto* node = new AtlasNode();
    Texture2D* texture = spriteTextureCache()->addImage(tile);
    if (texture && node->initWithTexture(texture, tileWidth, tileHeight, itemsToRender)) {
        node->autorelease();
        return node;
    }
    if (!texture) logError("AtlasNode: couldn't load image '%s'", tile.c_str());
    // Not autoreleased on this path, so the reference from new is dropped here.
    node->release();
    return nullptr;
}

AtlasNode::~AtlasNode()
{
    TP_SAFE_RELEASE(_textureAtlas);
}

bool AtlasNode::initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender)
{
    _itemWidth = tileWidth;
    _itemHeight = tileHeight;
    _colorUnmodified = Color3B::WHITE;
    _isOpacityModifyRGB = true;
    _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    // A second initialisation drops the previous atlas instead of leaking it.
    TP_SAFE_RELEASE_NULL(_textureAtlas);
    _textureAtlas = new TextureAtlas();
    if (!_textureAtlas->initWithTexture(texture, itemsToRender)) {
        logError("AtlasNode: couldn't allocate an atlas of %d quads", itemsToRender);
        TP_SAFE_RELEASE_NULL(_textureAtlas);
        return false;
    }
    updateBlendFunc();
    updateOpacityModifyRGB();
    calculateMaxItems();
    _quadsToDraw = itemsToRender;
    setGLProgramState(
        GLProgramState::getOrCreateWithGLProgramName(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
    return true;
}

void AtlasNode::calculateMaxItems()
{
    Texture2D* texture = _textureAtlas->getTexture();
    Size s = texture->getContentSize();
    if (_ignoreContentScaleFactor) s = texture->getContentSizeInPixels();
    // Only whole cells count: a height of 100 with 32-unit cells gives 3. A cell size of 0 or less
    // gives 0 and avoids dividing by zero.
    _itemsPerColumn = _itemHeight > 0 ? static_cast<int>(s.height / _itemHeight) : 0;
    _itemsPerRow = _itemWidth > 0 ? static_cast<int>(s.width / _itemWidth) : 0;
}

void AtlasNode::updateBlendFunc()
{
    Texture2D* texture = _textureAtlas->getTexture();
    if (texture && texture->hasPremultipliedAlpha()) {
        _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
        setOpacityModifyRGB(true);
    } else {
        _blendFunc = BlendFunc::ALPHA_NON_PREMULTIPLIED;
        setOpacityModifyRGB(false);
    }
}

void AtlasNode::updateOpacityModifyRGB()
{
    Texture2D* texture = _textureAtlas->getTexture();
    _isOpacityModifyRGB = texture && texture->hasPremultipliedAlpha();
}

Texture2D* AtlasNode::getTexture() const
{
    return _textureAtlas ? _textureAtlas->getTexture() : nullptr;
}

void AtlasNode::setTexture(Texture2D* texture)
{
    _textureAtlas->setTexture(texture);
    updateBlendFunc();
    updateOpacityModifyRGB();
}

void AtlasNode::setTextureAtlas(TextureAtlas* textureAtlas)
{
    // Only the atlas is replaced; the blend function, cell counts and _quadsToDraw stay as they
    // were.
    TP_SAFE_RETAIN(textureAtlas);
    TP_SAFE_RELEASE(_textureAtlas);
    _textureAtlas = textureAtlas;
}

void AtlasNode::setColor(const Color3B& color)
{
    Color3B tmp = color;
    _colorUnmodified = color;
    if (_isOpacityModifyRGB) {
        // Premultiplied colour: a channel of 200 at opacity 128 becomes 200 * 128 / 255 = 100,
        // rounded down.
        tmp.r = static_cast<uint8_t>(tmp.r * _displayedOpacity / 255);
        tmp.g = static_cast<uint8_t>(tmp.g * _displayedOpacity / 255);
        tmp.b = static_cast<uint8_t>(tmp.b * _displayedOpacity / 255);
    }
    Node::setColor(tmp);
}

const Color3B& AtlasNode::getColor() const
{
    return _isOpacityModifyRGB ? _colorUnmodified : Node::getColor();
}

void AtlasNode::setOpacity(uint8_t opacity)
{
    Node::setOpacity(opacity);
    // Scaling starts from the unmodified colour, so repeated fades do not darken it step by step.
    if (_isOpacityModifyRGB) setColor(_colorUnmodified);
}

void AtlasNode::setOpacityModifyRGB(bool value)
{
    // Copied before the flag flips, because getColor() picks its source by that flag and setColor
    // overwrites _colorUnmodified.
    const Color3B oldColor = getColor();
    _isOpacityModifyRGB = value;
    setColor(oldColor);
}

void AtlasNode::draw(Renderer* renderer, const Mat4& transform, uint32_t /*flags*/)
{
    Texture2D* texture = _textureAtlas->getTexture();
    _quadCommand.init(_globalZOrder, texture ? texture->getName() : 0, getGLProgramState(), _blendFunc,
                      _textureAtlas->getQuads(), _quadsToDraw, transform);
    // The renderer gets the address of a member, so this node has to outlive the drawing of the
    // command.
    renderer->addCommand(&_quadCommand);
}

} // namespace talp
