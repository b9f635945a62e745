// Curls the picture like a page being turned from its bottom-right corner.
#pragma once

#include "talp/actions/ActionGrid.h"

namespace talp {

class PageTurn3D : public Grid3DAction
{
public:
    static PageTurn3D* create(float duration, const Size& gridSize);

    // A grid drawn with depth testing, so the curled page hides what lies under it.
    GridBase* getGrid() override;
    PageTurn3D* clone() const override;
    void update(float time) override;

protected:
    PageTurn3D() = default;
};

} // namespace talp
