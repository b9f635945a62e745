/*
 * Keeps a retained list of layers and has at most one of them as its child. Creation fills the
 * list and attaches entry 0; the two switch methods check the new index first, then detach the
 * current layer and attach the other. One of them also gives up the layer it leaves, which empties
 * its slot but shifts no index.
 */
#include "talp/scene/LayerMultiplex.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/scene/Director.h"

namespace talp {

LayerMultiplex* LayerMultiplex::createWithArray(const Vector<Layer*>& layers)
{
    if (layers.empty() || !layers.at(0)) {
        return refuse("LayerMultiplex: needs at least one layer");
    }
    auto* multiplex = new LayerMultiplex();
    multiplex->init();
    // The first layer was checked above; a null further on is dropped by addLayer, so later
    // indices move down by one.
    for (Layer* layer : layers)
        multiplex->addLayer(layer);
    multiplex->addChild(multiplex->_layers[0]);
    multiplex->autorelease();
    return multiplex;
}

LayerMultiplex::~LayerMultiplex()
{
    for (Layer* layer : _layers) {
        if (layer) {
            // Layers not being shown are outside the child list, so they are cleaned up here
            // before their reference is dropped.
            layer->cleanup();
            layer->release();
        }
    }
}

bool LayerMultiplex::init()
{
    setContentSize(Director::getInstance()->getWinSize());
    _enabledLayer = 0;
    return true;
}

void LayerMultiplex::addLayer(Layer* layer)
{
    if (!layer) return;
    layer->retain();
    _layers.push_back(layer);
}

bool LayerMultiplex::canSwitchTo(int n) const
{
    if (n < 0 || n >= static_cast<int>(_layers.size()) || !_layers[n]) {
        return refuse("LayerMultiplex: no layer %d to switch to", n);
    }
    return true;
}

void LayerMultiplex::switchTo(int n)
{
    if (!canSwitchTo(n)) return;
    if (_layers[_enabledLayer]) removeChild(_layers[_enabledLayer], true);
    _enabledLayer = static_cast<unsigned int>(n);
    addChild(_layers[n]);
}

void LayerMultiplex::switchToAndReleaseMe(int n)
{
    // Switching to the current index must stop here, or the layer would be released and its
    // emptied slot then added as a child.
    if (!canSwitchTo(n) || n == static_cast<int>(_enabledLayer)) return;
    Layer* current = _layers[_enabledLayer];
    // The slot is emptied before removal, so code run by removeChild finds null there and not a
    // layer about to go.
    _layers[_enabledLayer] = nullptr;
    if (current) {
        removeChild(current, true);
        current->release();
    }
    _enabledLayer = static_cast<unsigned int>(n);
    addChild(_layers[n]);
}

std::string LayerMultiplex::getDescription() const
{
    return StringUtils::format("<LayerMultiplex | Tag = %d, Layers = %d", _tag, static_cast<int>(_children.size()));
}

} // namespace talp
