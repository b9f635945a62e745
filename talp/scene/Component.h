// A named piece of behaviour attached to a node through its component container.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/foundation/Ref.h"

namespace talp {

class Node;

class Component : public Ref
{
public:
    TP_CREATE_FUNC(Component);
    ~Component() override;

    virtual bool init();
    // Run when the component is added to or removed from a container.
    virtual void onEnter();
    virtual void onExit();
    virtual void update(float delta);
    virtual bool serialize(void* r);
    virtual bool isEnabled() const { return _enabled; }
    virtual void setEnabled(bool enabled) { _enabled = enabled; }

    const std::string& getName() const { return _name; }
    void setName(const std::string& name) { _name = name; }
    Node* getOwner() const { return _owner; }
    void setOwner(Node* owner) { _owner = owner; }

protected:
    Component();
    // Only engines of the other script kind hear about components.
    void sendScriptEvent(int action);

    Node* _owner = nullptr;
    std::string _name;
    bool _enabled = true;
    int _scriptType = 0;
};

} // namespace talp
