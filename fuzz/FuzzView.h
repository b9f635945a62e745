// A headless GL view for the targets whose readers make textures (sprites, tile layers).
#pragma once

#include "FuzzStartup.h"
#include "FuzzSupport.h"
#include "talp/platform/linux/view/GLViewImpl.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Node.h"

#include <string>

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

// One visit and render of node through the director's renderer.
inline void drawNode(talp::Node* node)
{
    talp::Director* director = talp::Director::getInstance();
    talp::Renderer* renderer = director->getRenderer();
    node->visit(renderer, director->getMatrix(talp::MATRIX_STACK_MODELVIEW), talp::Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
}

// A 1 x 1 PNG written as an input file (writeInput), for the images a target starts from.
inline std::string writeOnePixelPng(const char* suffix)
{
    static const unsigned char png[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48, 0x44, 0x52, 0x00, 0x00,
        0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00, 0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00,
        0x0D, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF,
        0x89, 0x99, 0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    return writeInput(png, sizeof(png), suffix);
}

} // namespace fuzz
