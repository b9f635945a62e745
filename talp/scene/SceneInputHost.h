// The scene's side of the platform input: turns the views' touches, keys and mouse, the
// accelerometer's samples and design-resolution changes into events of the running
// director. Its touch slots are shared by every view: touches outlive the view they began on.
#pragma once

#include <map>

#include "talp/platform/GLView.h"
#include "talp/platform/InputHost.h"

namespace talp {

class SceneInputHost : public InputHost
{
public:
    // The one host the director installs; it lives as long as the process.
    static SceneInputHost* getInstance();

    void handleTouches(TouchPhase phase, int num, const intptr_t ids[], const float xs[], const float ys[]) override;
    std::vector<Touch*> getAllTouches() const override;
    void handleKey(int keyCode, bool pressed) override;
    void handleMouse(MouseInput kind, float x, float y, int button, float scrollX, float scrollY) override;
    void handleAcceleration(double x, double y, double z, double timestamp) override;
    void onDesignResolutionChanged(GLView* view, const Size& designResolution) override;

private:
    void beginTouches(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void moveTouches(int num, const intptr_t ids[], const float xs[], const float ys[]);
    void endOrCancelTouches(TouchPhase phase, int num, const intptr_t ids[], const float xs[], const float ys[]);
    int takeFreeSlot();
    void freeSlot(int slot);

    Touch* _touchSlots[GLView::MAX_TOUCHES] = {nullptr};
    unsigned int _usedSlotMask = 0;
    std::map<intptr_t, int> _touchIdToSlot;
};

} // namespace talp
