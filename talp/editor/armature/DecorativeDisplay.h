// One display a bone can show: its data, the node that shows it and its
// optional collider detector.
#pragma once

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/ColliderDetector.h"
#include "talp/foundation/Macros.h"
#include "talp/scene/Node.h"

namespace talp {
namespace studio {

class DecorativeDisplay : public Ref
{
public:
    TP_CREATE_FUNC(DecorativeDisplay);
    DecorativeDisplay() = default;
    ~DecorativeDisplay() override;

    virtual bool init() { return true; }
    virtual void setDisplay(Node* display);
    virtual Node* getDisplay() const { return _display; }
    virtual void setDisplayData(DisplayData* data);
    virtual DisplayData* getDisplayData() const { return _displayData; }
    virtual void setColliderDetector(ColliderDetector* detector);
    virtual ColliderDetector* getColliderDetector() const { return _colliderDetector; }

private:
    Node* _display = nullptr;
    DisplayData* _displayData = nullptr;
    ColliderDetector* _colliderDetector = nullptr;
};

} // namespace studio
} // namespace talp
