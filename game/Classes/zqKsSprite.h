// The game's sprite: anchor and blend function fixed at creation, an integer
// centre offset that shifts it in the parent without moving its position, and
// texture switches that keep (or reset) the shown rectangle.
#pragma once

#include <cstdint>

#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/foundation/Types.h"

class zqKsSprite : public talp::extension::FilteredSpriteWithOne
{
public:
    static const talp::BlendFunc BLEND_NORMAL;
    static const talp::BlendFunc BLEND_ADDITIVE;

    // Anchor (0, 1) when topLeftAnchor, else (0.5, 0.5); the additive or the normal blend.
    static zqKsSprite* create(talp::Texture2D* texture, bool topLeftAnchor, bool additiveBlend);
    bool initWithOptions(talp::Texture2D* texture, bool topLeftAnchor, bool additiveBlend);

    // Swaps the texture and nothing else: rectangle, blend and program stay.
    void setTextureOnly(talp::Texture2D* texture);
    // Swaps the texture and shows all of it; false (empty rectangle) for a null texture.
    bool setTextureAutoSetRect(talp::Texture2D* texture);
    void setCenterOffset(int32_t x, int32_t y);
    int32_t getCenterOffsetX() const { return _centerOffsetX; }
    int32_t getCenterOffsetY() const { return _centerOffsetY; }
    bool getIsInsideBounds() const { return _insideBounds; }
    const talp::BlendFunc& getBlendChoice() const { return _blendChoice; }

    const talp::Mat4& getNodeToParentTransform() const override;
    void updateBlendFunc() override;

    zqKsSprite() = default;
    ~zqKsSprite() override = default;

private:
    talp::BlendFunc _blendChoice{0, 0};
    int32_t _centerOffsetX = 0;
    int32_t _centerOffsetY = 0;
};
