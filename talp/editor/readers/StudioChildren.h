// The children of a binary tree node as a range that is empty when the node has none, or
// when they would lie outside the loader's tree; positional reads go through `at`.
#pragma once

#include "talp/editor/readers/StudioLoader.h"

namespace studio {

struct StudioChildren
{
    stExpStudioNode* first = nullptr;
    int count = 0;

    stExpStudioNode* begin() const { return first; }
    stExpStudioNode* end() const { return first + count; }
    // Null beyond the child count.
    stExpStudioNode* at(int position) const { return position >= 0 && position < count ? first + position : nullptr; }
};

inline StudioChildren childrenOf(StudioLoader* loader, const stExpStudioNode* node)
{
    StudioChildren c;
    c.count = node ? node->getChildNum(loader) : 0;
    c.first = c.count > 0 ? node->getChildArray(loader) : nullptr;
    if (!c.first) c.count = 0;
    return c;
}

} // namespace studio
