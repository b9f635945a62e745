#include "talp/scene/ComponentContainer.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Component.h"
#include "talp/scene/Node.h"

#include <vector>

namespace talp {

ComponentContainer::ComponentContainer(Node* node) : _owner(node) {}

ComponentContainer::~ComponentContainer()
{
    delete _components;
    _components = nullptr;
}

Component* ComponentContainer::get(const std::string& name) const
{
    if (!_components) return nullptr;
    return _components->at(name);
}

bool ComponentContainer::add(Component* component)
{
    if (!component) return false;
    if (!_components) _components = new Map<std::string, Component*>();
    if (_components->at(component->getName())) return false;
    // Renamed since it came: still here once.
    for (auto& entry : *_components)
        if (entry.second == component) return false;
    // A component lives in one container: one held by another node leaves it first, or that
    // node would go on updating (and a body syncing) a component it no longer owns.
    const RefHold hold(component);
    if (Node* previous = component->getOwner(); previous && previous != _owner) {
        previous->removeComponent(component);
        // Its exit ran script code that may have filled the name here.
        if (_components->at(component->getName())) {
            logError("ComponentContainer::add: the name \"%s\" was taken while the component left its node",
                     component->getName().c_str());
            return false;
        }
    }
    component->setOwner(_owner);
    _components->insert(component->getName(), component);
    component->onEnter();
    return true;
}

// A component's exit may run script code (a body leaving its world ends its contacts, and their
// handlers run) that adds, removes or hands on components here: its entry is looked for again
// once the exit is over, and it keeps an owner another node gave it meanwhile.
void ComponentContainer::detach(Component* component)
{
    const RefHold hold(component);
    component->onExit();
    if (component->getOwner() == _owner) component->setOwner(nullptr);
    if (!_components) return;
    for (auto it = _components->begin(); it != _components->end(); ++it) {
        if (it->second == component) {
            _components->erase(it);
            break;
        }
    }
}

bool ComponentContainer::remove(const std::string& name)
{
    if (!_components) return false;
    Component* component = _components->at(name);
    if (!component) return false;
    const RefHold owner(_owner);
    detach(component);
    return true;
}

bool ComponentContainer::remove(Component* component)
{
    if (!_components) return false;
    for (auto& entry : *_components) {
        if (entry.second == component) {
            const RefHold owner(_owner);
            detach(component);
            break;
        }
    }
    return true;
}

void ComponentContainer::removeAll()
{
    if (!_components) return;
    const RefHold owner(_owner);
    std::vector<Component*> snapshot;
    snapshot.reserve(static_cast<size_t>(_components->size()));
    for (auto& entry : *_components) {
        entry.second->retain();
        snapshot.push_back(entry.second);
    }
    for (Component* c : snapshot) {
        if (_components && c->getOwner() == _owner) detach(c);
        c->release();
    }
    // What those exits added goes too, without an exit of its own, as the map's own end would.
    if (_components) {
        for (auto& entry : *_components)
            if (entry.second->getOwner() == _owner) entry.second->setOwner(nullptr);
        _components->clear();
        delete _components;
        _components = nullptr;
    }
    _owner->unscheduleUpdate();
}

void ComponentContainer::visit(float delta)
{
    if (!_components) return;
    TP_SAFE_RETAIN(_owner);
    // A component's update may add or remove components; walk a snapshot.
    std::vector<Component*> snapshot;
    snapshot.reserve(static_cast<size_t>(_components->size()));
    for (auto& entry : *_components) {
        entry.second->retain();
        snapshot.push_back(entry.second);
    }
    for (Component* c : snapshot) {
        if (c->getOwner() == _owner) c->update(delta);
        c->release();
    }
    TP_SAFE_RELEASE(_owner);
}

bool ComponentContainer::isEmpty() const
{
    return !_components || _components->empty();
}

} // namespace talp
