// A sprite that applies a chain of filters one after the other, one pass per
// frame, through an off-screen render texture, and then shows the result as a
// plain texture.
#pragma once

#include "talp/extra/filters/FilteredSprite.h"

#include <string>

namespace talp {

class RenderTexture;
class SpriteFrame;
class Texture2D;

namespace extension {

class FilteredSpriteWithOne;

class FilteredSpriteWithMulti : public FilteredSprite
{
public:
    static FilteredSpriteWithMulti* create();
    static FilteredSpriteWithMulti* create(const std::string& filename);
    static FilteredSpriteWithMulti* create(const std::string& filename, const Rect& rect);
    static FilteredSpriteWithMulti* createWithTexture(Texture2D* texture);
    static FilteredSpriteWithMulti* createWithTexture(Texture2D* texture, const Rect& rect);
    static FilteredSpriteWithMulti* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static FilteredSpriteWithMulti* createWithSpriteFrameName(const std::string& spriteFrameName);

    // The chain is set through setFilters only.
    void setFilter(Filter* filter) override;
    void clearFilter() override;
    void drawFilter() override;
    // Starts the chain over with a fresh render texture; false without a source.
    bool updateFilters() override;
    // Runs one pass of a started chain.
    void update(float delta) override;

    Texture2D* getTSTexture() const { return _texture; }
    void setTSTexture(Texture2D* texture);
    SpriteFrame* getTSFrame() const { return _frame; }
    void setTSFrame(SpriteFrame* frame);
    const Rect& getTSRect() const { return _rect; }
    void setTSRect(const Rect& rect) { _rect = rect; }

    // Without create: scripts make bare sprites, which schedule no update of their own.
    FilteredSpriteWithMulti() = default;

protected:
    ~FilteredSpriteWithMulti() override;

    // Texture of the render texture's current pixels, upright; null when none.
    Texture2D* textureFromTarget();

    // Named so as not to hide the sprite's own texture and rectangle.
    Texture2D* _texture = nullptr;
    SpriteFrame* _frame = nullptr;
    Rect _rect;
    FilteredSpriteWithOne* _pass = nullptr;
    RenderTexture* _target = nullptr;
    int _passIndex = -1;
};

} // namespace extension
} // namespace talp
