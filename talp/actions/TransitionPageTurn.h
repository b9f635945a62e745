// A transition that turns the outgoing scene away like a book page, or, going
// backwards, turns the incoming scene in, through grid proxies of both scenes.
#pragma once

#include "talp/actions/TransitionScene.h"

namespace talp {

class TransitionPageTurn : public TransitionScene
{
public:
    static TransitionPageTurn* create(float t, Scene* scene, bool backwards);

    virtual bool initWithDuration(float t, Scene* scene, bool backwards);
    using TransitionScene::initWithDuration;
    ActionInterval* actionWithSize(const Size& vector);

    bool isBackwards() const { return _back; }
    NodeGrid* getInSceneProxy() const { return _inSceneProxy; }
    NodeGrid* getOutSceneProxy() const { return _outSceneProxy; }

    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    void onEnter() override;
    void onExit() override;

protected:
    TransitionPageTurn();
    ~TransitionPageTurn() override;
    void chooseDrawOrder() override;

    NodeGrid* _inSceneProxy = nullptr;
    NodeGrid* _outSceneProxy = nullptr;
    bool _back = false;
};

} // namespace talp
