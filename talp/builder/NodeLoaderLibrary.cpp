/*
 * Stores one retained loader under each registered class name and looks it up by that name.
 * getInstance builds the shared library on first use and fills it through registerDefaultLoaders,
 * whereas create returns an empty, autoreleased one that its caller must fill. registerLoader
 * takes one reference per stored entry; removeAllLoaders(true), which the destructor also runs,
 * gives it back.
 */
#include "talp/builder/NodeLoaderLibrary.h"

#include <new>

#include "talp/builder/ControlLoaders.h"
#include "talp/builder/LabelLoaders.h"
#include "talp/builder/LayerLoaders.h"
#include "talp/builder/MenuItemLoaders.h"
#include "talp/builder/NodeLoader.h"
#include "talp/builder/ParticleSystemQuadLoader.h"
#include "talp/builder/ScrollViewLoader.h"
#include "talp/builder/SpriteLoaders.h"
#include "talp/builder/TPBFileLoader.h"

namespace builder {

NodeLoaderLibrary* NodeLoaderLibrary::getInstance()
{
    // Lives as long as the process: scripts keep loaders of it across scenes.
    static NodeLoaderLibrary* library = [] {
        // Not autoreleased, unlike the result of create, so draining a pool cannot end the shared
        // library.
        auto* lib = new NodeLoaderLibrary();
        lib->registerDefaultLoaders();
        return lib;
    }();
    return library;
}

NodeLoaderLibrary* NodeLoaderLibrary::create()
{
    auto* lib = new (std::nothrow) NodeLoaderLibrary();
    if (lib) lib->autorelease();
    return lib;
}

NodeLoaderLibrary::~NodeLoaderLibrary()
{
    removeAllLoaders(true);
}

void NodeLoaderLibrary::registerDefaultLoaders()
{
    registerLoader("TPNode", NodeLoader::create());
    registerLoader("TPLayer", LayerLoader::create());
    registerLoader("TPLayerColor", LayerColorLoader::create());
    registerLoader("TPLayerGradient", LayerGradientLoader::create());
    registerLoader("TPSprite", SpriteLoader::create());
    registerLoader("TPLabelBMFont", LabelBMFontLoader::create());
    registerLoader("TPLabelTTF", LabelTTFLoader::create());
    registerLoader("TPScale9Sprite", Scale9SpriteLoader::create());
    registerLoader("TPScrollView", ScrollViewLoader::create());
    registerLoader("TPBFile", TPBFileLoader::create());
    registerLoader("TPMenu", MenuLoader::create());
    registerLoader("TPMenuItemImage", MenuItemImageLoader::create());
    registerLoader("TPControlButton", ControlButtonLoader::create());
    registerLoader("TPParticleSystemQuad", ParticleSystemQuadLoader::create());
}

void NodeLoaderLibrary::registerLoader(const char* className, NodeLoader* loader)
{
    if (!className || !loader) return;
    // Checked before the retain, so a rejected duplicate gains no reference. To replace a default
    // such as TPSprite, register the replacement before registerDefaultLoaders runs.
    if (_loaders.count(className)) return;
    loader->retain();
    _loaders[className] = loader;
}

NodeLoader* NodeLoaderLibrary::getNodeLoader(const char* className) const
{
    // Building the std::string key from null would be undefined, so null is answered like an
    // unknown name.
    if (!className) return nullptr;
    auto it = _loaders.find(className);
    return it == _loaders.end() ? nullptr : it->second;
}

// Passing false empties the map but keeps the references taken by registerLoader, which the caller
// must then balance.
void NodeLoaderLibrary::removeAllLoaders(bool releaseLoaders)
{
    if (releaseLoaders)
        for (auto& entry : _loaders)
            entry.second->release();
    _loaders.clear();
}

} // namespace builder
