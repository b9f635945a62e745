/*
 * Keeps a sprite's list of filters and calls updateFilters after each setFilters.
 */
#include "talp/extra/filters/FilteredSprite.h"

namespace talp {
namespace extension {

FilteredSprite::FilteredSprite() = default;

FilteredSprite::~FilteredSprite()
{
    _filters.clear();
}

Filter* FilteredSprite::getFilter(unsigned int index)
{
    return index < _filters.size() ? _filters.at(index) : nullptr;
}

void FilteredSprite::setFilters(const Vector<Filter*>& filters)
{
    // Passing the sprite's own list skips the copy and just runs the update again.
    if (&filters != &_filters) _filters = filters;
    updateFilters();
}

} // namespace extension
} // namespace talp
