// A headless GL view for the targets whose readers make textures (sprites, tile layers).
#pragma once

#include "FuzzStartup.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/scene/Director.h"

namespace fuzz {

inline bool attachHeadlessView()
{
    startEngine();
    talp::Director* director = talp::Director::getInstance();
    if (director->getOpenGLView()) return true;
    talp::GLViewImpl::setSurfaceMode(talp::SurfaceView::Mode::Headless);
    talp::GLViewImpl* view = talp::GLViewImpl::createWithRect("fuzz", talp::Rect(0, 0, 64, 64));
    if (!view) return false;
    director->setOpenGLView(view);
    return true;
}

} // namespace fuzz
