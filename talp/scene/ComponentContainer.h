// Holds a node's components by name and passes the node's update on to them.
#pragma once

#include <string>

#include "talp/foundation/Map.h"

namespace talp {

class Component;
class Node;

class ComponentContainer
{
public:
    explicit ComponentContainer(Node* node);
    virtual ~ComponentContainer();

    virtual Component* get(const std::string& name) const;
    // False when a component of that name (or the component) is already there; one held by
    // another node leaves that node first.
    virtual bool add(Component* component);
    virtual bool remove(const std::string& name);
    virtual bool remove(Component* component);
    virtual void removeAll();
    virtual void visit(float delta);

    bool isEmpty() const;
    // The owner's enter and exit; components hear only about add and remove.
    void onEnter() {}
    void onExit() {}

private:
    // Runs the component's exit and then takes it out, wherever its exit left it.
    void detach(Component* component);

    Map<std::string, Component*>* _components = nullptr;
    Node* _owner;
};

} // namespace talp
