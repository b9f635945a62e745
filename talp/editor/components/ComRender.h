// A component that shows one display node (sprite, tile map, particle system, armature or
// widget tree) as a child of the node it is attached to.
#pragma once

#include <string>

#include "talp/foundation/Macros.h"
#include "talp/scene/Component.h"

namespace talp {
class Node;
}

namespace studio {

class ComRender : public talp::Component
{
public:
    TP_CREATE_FUNC(ComRender);
    static ComRender* create(talp::Node* node, const char* comName);
    static talp::Ref* createInstance();

    ~ComRender() override;

    void onEnter() override;
    void onExit() override;
    bool serialize(void* r) override;
    virtual talp::Node* getNode() { return _render; }
    virtual void setNode(talp::Node* node);

protected:
    ComRender();
    ComRender(talp::Node* node, const char* comName);

private:
    bool readArmatureFromJson(const std::string& path, const struct ComponentRecord& entries);
    bool readArmatureFromBinary(const std::string& path, const struct ComponentRecord& entries);
    void playSelectedAction(const struct ComponentRecord& entries);

    talp::Node* _render = nullptr;
};

} // namespace studio
