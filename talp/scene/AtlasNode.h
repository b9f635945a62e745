// Base of nodes that draw many equal cells of one texture (character maps, tile
// maps): owns the atlas its subclass fills and draws its first N quads at once.
#pragma once

#include <string>

#include "talp/render/QuadCommand.h"
#include "talp/scene/Node.h"
#include "talp/scene/Sprite.h"

namespace talp {

class TextureAtlas;

class AtlasNode : public Node, public TextureProtocol
{
public:
    static AtlasNode* create(const std::string& tile, int tileWidth, int tileHeight, int itemsToRender);

    // Returns false, with no atlas left, when the atlas cannot be set up for itemsToRender quads.
    bool initWithTexture(Texture2D* texture, int tileWidth, int tileHeight, int itemsToRender);

    // Subclasses fill the quads here.
    virtual void updateAtlasValues() {}
    Texture2D* getTexture() const override;
    void setTexture(Texture2D* texture) override;
    // Holds until the next setTexture or initWithTexture, which choose the blend function again
    // from the texture.
    void setBlendFunc(const BlendFunc& blendFunc) override { _blendFunc = blendFunc; }
    const BlendFunc& getBlendFunc() const override { return _blendFunc; }

    TextureAtlas* getTextureAtlas() const { return _textureAtlas; }
    void setTextureAtlas(TextureAtlas* textureAtlas);
    ssize_t getQuadsToDraw() const { return _quadsToDraw; }
    void setQuadsToDraw(ssize_t quadsToDraw) { _quadsToDraw = quadsToDraw; }
    // Read only while cells are being counted, so set it before calculateMaxItems runs; changing
    // it later leaves the counts alone.
    void setIgnoreContentScaleFactor(bool ignore) { _ignoreContentScaleFactor = ignore; }
    int getItemsPerRow() const { return _itemsPerRow; }
    int getItemsPerColumn() const { return _itemsPerColumn; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void setOpacity(uint8_t opacity) override;
    const Color3B& getColor() const override;
    void setColor(const Color3B& color) override;
    void setOpacityModifyRGB(bool value) override;
    bool isOpacityModifyRGB() const override { return _isOpacityModifyRGB; }

protected:
    AtlasNode() = default;
    ~AtlasNode() override;

    void calculateMaxItems();
    void updateBlendFunc();
    void updateOpacityModifyRGB();

    // Cells across and down; both stay 0 until the texture has been measured.
    int _itemsPerRow = 0;
    int _itemsPerColumn = 0;
    int _itemWidth = 0;
    int _itemHeight = 0;
    // The colour as the caller set it, before opacity scaling; getColor() returns it while
    // _isOpacityModifyRGB is true.
    Color3B _colorUnmodified;
    // Owned reference, null until initWithTexture or setTextureAtlas supplies one; draw and
    // setTexture require it.
    TextureAtlas* _textureAtlas = nullptr;
    bool _isOpacityModifyRGB = false;
    BlendFunc _blendFunc = BlendFunc::ALPHA_PREMULTIPLIED;
    ssize_t _quadsToDraw = 0;
    bool _ignoreContentScaleFactor = false;
    // Kept as a member because draw passes its address to the renderer.
    QuadCommand _quadCommand;
};

} // namespace talp
