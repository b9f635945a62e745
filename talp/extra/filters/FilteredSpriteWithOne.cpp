/*
 * Draws a sprite with at most one filter. setFilter replaces the list and calls updateFilters,
 * which lets the filter prepare itself for this sprite and then takes over its program state. The
 * factories pair a new sprite with one of the inherited init calls.
 */
#include "talp/extra/filters/FilteredSpriteWithOne.h"

#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramCache.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace extension {

namespace {

// Takes ownership of a newly made sprite: a failed init deletes it and gives null, a successful
// one hands it to the autorelease pool.
template <typename Init> FilteredSpriteWithOne* makeSprite(FilteredSpriteWithOne* sprite, Init init)
{
    if (!init(sprite)) {
        delete sprite;
        return nullptr;
    }
    sprite->autorelease();
    return sprite;
}

} // namespace

FilteredSpriteWithOne* FilteredSpriteWithOne::create(const std::string& filename)
{
    return makeSprite(new FilteredSpriteWithOne(), [&](FilteredSpriteWithOne* s) { return s->initWithFile(filename); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::create(const std::string& filename, const Rect& rect)
{
    return makeSprite(new FilteredSpriteWithOne(),
                      [&](FilteredSpriteWithOne* s) { return s->initWithFile(filename, rect); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithTexture(Texture2D* texture)
{
    return makeSprite(new FilteredSpriteWithOne(),
                      [&](FilteredSpriteWithOne* s) { return s->initWithTexture(texture); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithTexture(Texture2D* texture, const Rect& rect)
{
    return makeSprite(new FilteredSpriteWithOne(),
                      [&](FilteredSpriteWithOne* s) { return s->initWithTexture(texture, rect); });
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithSpriteFrame(SpriteFrame* spriteFrame)
{
    if (!spriteFrame) return nullptr;
    auto* sprite = new FilteredSpriteWithOne();
    sprite->initWithSpriteFrame(spriteFrame);
    sprite->autorelease();
    return sprite;
}

FilteredSpriteWithOne* FilteredSpriteWithOne::createWithSpriteFrameName(const std::string& spriteFrameName)
{
    return createWithSpriteFrame(SpriteFrameCache::getInstance()->getSpriteFrameByName(spriteFrameName));
}

Filter* FilteredSpriteWithOne::getFilter(unsigned int)
{
    return _filters.empty() ? nullptr : _filters.at(0);
}

// Null empties the list, and updateFilters then returns before touching the program, so the sprite
// keeps the state it had. Use clearFilter to return to plain drawing.
void FilteredSpriteWithOne::setFilter(Filter* filter)
{
    Vector<Filter*> one;
    if (filter) one.pushBack(filter);
    _filters = one;
    updateFilters();
}

void FilteredSpriteWithOne::setFilters(const Vector<Filter*>&) {}

void FilteredSpriteWithOne::clearFilter()
{
    _filters.clear();
    // Emptying the list does not undo the installed program state, so the ordinary sprite program
    // is put back here.
    setGLProgram(GLProgramCache::getInstance()->getGLProgram(GLProgram::SHADER_NAME_POSITION_TEXTURE_COLOR_NO_MVP));
}

void FilteredSpriteWithOne::drawFilter()
{
    if (_filters.size() == 1) _filters.at(0)->draw();
}

bool FilteredSpriteWithOne::updateFilters()
{
    if (_filters.empty()) return false;
    Filter* filter = _filters.at(0);
    // This has to come before the state is read: a filter such as MotionBlurFilter builds its
    // state in initSprite, from the sprite's width.
    filter->initSprite(this);
    // A filter without a state, such as MaskFilter, has done its work in initSprite, and the
    // sprite's current program stays.
    if (filter->getGLProgramState()) setGLProgramState(filter->getGLProgramState());
    return true;
}

} // namespace extension
} // namespace talp
