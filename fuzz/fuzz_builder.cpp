// Builder documents from memory: header, string cache, timelines and node records. Every
// class name reads its record through the plain node loader, so that no property needs GL.
#include "FuzzStartup.h"
#include "talp/actions/ActionManager.h"
#include "talp/builder/NodeLoader.h"
#include "talp/builder/NodeLoaderLibrary.h"
#include "talp/builder/TPBReader.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/scene/Director.h"

#include <cstdint>
#include <memory>

namespace {

builder::NodeLoaderLibrary* plainLibrary()
{
    static builder::NodeLoaderLibrary* library = [] {
        auto* lib = new builder::NodeLoaderLibrary();
        for (const char* name : {"TPNode", "TPLayer", "TPLayerColor", "TPLayerGradient", "TPSprite", "TPLabelBMFont",
                                 "TPLabelTTF", "TPScale9Sprite", "TPScrollView", "TPBFile", "TPMenu", "TPMenuItemImage",
                                 "TPControlButton", "TPParticleSystemQuad"})
            lib->registerLoader(name, builder::NodeLoader::create());
        return lib;
    }();
    return library;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzz::startEngine();
    auto bytes = std::make_shared<talp::Data>();
    if (size) bytes->copy(data, ssize_t(size));
    auto* reader = new builder::TPBReader(plainLibrary());
    if (reader->loadNodeGraphFromData(bytes, nullptr, talp::Size(100, 100))) {
        // Auto-played timelines keep their nodes in the action manager until they end.
        talp::Director::getInstance()->getActionManager()->removeAllActions();
    }
    reader->release();
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
