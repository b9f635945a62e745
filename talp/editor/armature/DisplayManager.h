// A bone's candidate displays: switches the shown one by index or name, keeps
// the shown node in step with the bone and answers hit tests and geometry.
#pragma once

#include "talp/editor/armature/DecorativeDisplay.h"
#include "talp/foundation/Rect.h"

namespace talp {
namespace studio {

class Bone;

// A shown node is retained twice, by its deco and by this object, so a slot can be given a new
// node while the old one is on show.
class DisplayManager : public Ref
{
public:
    static DisplayManager* create(Bone* bone);
    DisplayManager() = default;
    ~DisplayManager() override;

    bool init(Bone* bone);
    virtual void initDisplayList(BoneData* boneData);
    void addDisplay(DisplayData* displayData, int index);
    void addDisplay(Node* display, int index);
    void removeDisplay(int index);
    const Vector<DecorativeDisplay*>& getDecorativeDisplayList() const { return _decoDisplayList; }
    // A negative index shows nothing.
    void changeDisplayWithIndex(int index, bool force);
    void changeDisplayWithName(const std::string& name, bool force);
    virtual void setCurrentDecorativeDisplay(DecorativeDisplay* decoDisplay);
    virtual DecorativeDisplay* getCurrentDecorativeDisplay() const { return _currentDecoDisplay; }
    // Null outside the list.
    virtual DecorativeDisplay* getDecorativeDisplayByIndex(int index) const;
    Node* getDisplayRenderNode() const { return _displayRenderNode; }
    // TP_DISPLAY_NONE while nothing is shown. DisplayFactory picks its static_cast by this value,
    // so it must match the node's real class.
    int getDisplayRenderNodeType() const { return _displayType; }
    int getCurrentDisplayIndex() const { return _displayIndex; }
    virtual void setVisible(bool visible);
    virtual bool isVisible() const { return _visible; }
    Size getContentSize() const;
    Rect getBoundingBox() const;
    Vec2 getAnchorPoint() const;
    Vec2 getAnchorPointInPoints() const;
    virtual bool containPoint(const Vec2& point);
    virtual bool containPoint(float x, float y) { return containPoint(Vec2(x, y)); }
    virtual void setForceChangeDisplay(bool force) { _forceChangeDisplay = force; }
    virtual bool isForceChangeDisplay() const { return _forceChangeDisplay; }

private:
    DecorativeDisplay* slotFor(int index);
    void refreshIfCurrent(int index);

    Vector<DecorativeDisplay*> _decoDisplayList;
    // Retained here, apart from the deco's reference.
    Node* _displayRenderNode = nullptr;
    int _displayType = TP_DISPLAY_NONE;
    // A plain pointer to an entry of _decoDisplayList, with no retain.
    DecorativeDisplay* _currentDecoDisplay = nullptr;
    // Place of the shown entry in the list, or -1 for none.
    int _displayIndex = -1;
    // Only stored and reported by this class; it does not alter how a display is switched.
    bool _forceChangeDisplay = false;
    // Applied to each newly shown node, so hiding survives a change of display.
    bool _visible = true;
    // Set by init without a retain.
    Bone* _bone = nullptr;
};

} // namespace studio
} // namespace talp
