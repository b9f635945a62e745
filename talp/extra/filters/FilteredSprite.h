// A sprite that draws its texture through filters; the subclasses decide how
// the filter list is applied.
#pragma once

#include "talp/extra/filters/Filter.h"
#include "talp/foundation/Vector.h"
#include "talp/scene/Sprite.h"

namespace talp {
namespace extension {

class FilteredSprite : public Sprite
{
public:
    virtual Filter* getFilter(unsigned int index = 0);
    virtual void setFilter(Filter* filter) = 0;
    virtual Vector<Filter*>& getFilters() { return _filters; }
    virtual void setFilters(const Vector<Filter*>& filters);
    virtual void clearFilter() = 0;
    virtual void drawFilter() = 0;
    virtual bool updateFilters() = 0;

protected:
    FilteredSprite();
    ~FilteredSprite() override;

    Vector<Filter*> _filters;
};

} // namespace extension
} // namespace talp
