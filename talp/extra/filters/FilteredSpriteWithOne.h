// A sprite drawn through one filter: the filter's program state becomes the
// sprite's own, so its quad goes through the ordinary quad command.
#pragma once

#include "talp/extra/filters/FilteredSprite.h"
#include "talp/foundation/Macros.h"

#include <string>

namespace talp {

class SpriteFrame;
class Texture2D;

namespace extension {

class FilteredSpriteWithOne : public FilteredSprite
{
public:
    TP_CREATE_FUNC(FilteredSpriteWithOne);
    static FilteredSpriteWithOne* create(const std::string& filename);
    static FilteredSpriteWithOne* create(const std::string& filename, const Rect& rect);
    static FilteredSpriteWithOne* createWithTexture(Texture2D* texture);
    static FilteredSpriteWithOne* createWithTexture(Texture2D* texture, const Rect& rect);
    static FilteredSpriteWithOne* createWithSpriteFrame(SpriteFrame* spriteFrame);
    static FilteredSpriteWithOne* createWithSpriteFrameName(const std::string& spriteFrameName);

    // Always the one filter, whatever the index.
    Filter* getFilter(unsigned int index = 0) override;
    void setFilter(Filter* filter) override;
    // The list is set through setFilter only.
    void setFilters(const Vector<Filter*>& filters) override;
    void clearFilter() override;
    void drawFilter() override;
    bool updateFilters() override;

protected:
    FilteredSpriteWithOne() = default;
};

} // namespace extension
} // namespace talp
