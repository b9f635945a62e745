// Transitions that capture one scene into a texture once and wipe that picture
// away (or in) through a progress timer: radially, as a bar, or from the centre.
#pragma once

#include "talp/actions/TransitionScene.h"

namespace talp {

class ProgressTimer;
class RenderTexture;

// Captures on entry, so changes in the captured scene after that do not show in the wipe.
class TransitionProgress : public TransitionScene
{
public:
    static TransitionProgress* create(float t, Scene* scene);

    void onEnter() override;
    void onExit() override;

    float getFrom() const { return _from; }
    float getTo() const { return _to; }
    // Null until onEnter has called prepareProgress.
    Scene* getSceneToBeModified() const { return _sceneToBeModified; }

protected:
    TransitionProgress() = default;

    void chooseDrawOrder() override;
    // Builds the timer over the captured picture. onEnter adds the result as a child and runs the
    // action on it.
    virtual ProgressTimer* makeProgressNode(RenderTexture* texture);
    // An override sets the three fields below; onEnter reads them right after this call.
    virtual void prepareProgress();

    // End and start percentage of the run: 100 to 0 takes the picture away, 0 to 100 brings it in.
    float _to = 0.0f;
    float _from = 0.0f;
    // Points at _inScene or _outScene without a reference of its own; the base retains both.
    Scene* _sceneToBeModified = nullptr;
};

// Declares a kind that supplies just its timer and inherits the rest: the outgoing scene captured,
// the run from 100 to 0.
#define TALP_DECLARE_PROGRESS_KIND(Name)                                                                               \
    class Name : public TransitionProgress                                                                             \
    {                                                                                                                  \
    public:                                                                                                            \
        static Name* create(float t, Scene* scene);                                                                    \
                                                                                                                       \
    protected:                                                                                                         \
        Name() = default;                                                                                              \
        ProgressTimer* makeProgressNode(RenderTexture* texture) override;                                              \
    };

TALP_DECLARE_PROGRESS_KIND(TransitionProgressRadialCCW)
TALP_DECLARE_PROGRESS_KIND(TransitionProgressRadialCW)
TALP_DECLARE_PROGRESS_KIND(TransitionProgressHorizontal)
TALP_DECLARE_PROGRESS_KIND(TransitionProgressVertical)
TALP_DECLARE_PROGRESS_KIND(TransitionProgressOutIn)
#undef TALP_DECLARE_PROGRESS_KIND

// Captures the incoming scene and grows it from the centre.
class TransitionProgressInOut : public TransitionProgress
{
public:
    static TransitionProgressInOut* create(float t, Scene* scene);

protected:
    TransitionProgressInOut() = default;
    void chooseDrawOrder() override;
    ProgressTimer* makeProgressNode(RenderTexture* texture) override;
    // Turns the run round, to the incoming scene and 0 to 100, which is why the macro above does
    // not fit this kind.
    void prepareProgress() override;
};

} // namespace talp
