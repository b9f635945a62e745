/*
 * Switches scenes by drawing one of them into a texture on entry and running a progress timer over
 * that picture. onEnter enters the base, lets prepareProgress pick the scene to capture and the
 * percentages to run between, takes the picture, and asks makeProgressNode for the timer;
 * ProgressFromTo then drives it and finish ends the transition. The kinds differ in the timer they
 * make, and the in-out kind also in the scene it captures. onExit drops the timer before the base
 * puts the scenes in order.
 */
#include "talp/actions/TransitionProgress.h"

#include "talp/actions/ActionInstant.h"
#include "talp/actions/ActionInterval.h"
#include "talp/actions/ActionProgressTimer.h"
#include "talp/foundation/Log.h"
#include "talp/scene/Director.h"
#include "talp/scene/ProgressTimer.h"
#include "talp/scene/RenderTexture.h"
#include "talp/scene/Sprite.h"

namespace talp {

namespace {

// Tag by which onExit finds the timer again; one is enough, since onEnter adds a single timer.
const int kSceneRadial = 0xC001;

// The nothrow new may give null, which passes through as null, and a failed init releases the
// object, so a caller gets either a ready autoreleased transition or null.
template <typename T> T* makeProgress(T* t, float duration, Scene* scene)
{
    if (t && t->initWithDuration(duration, scene)) {
        t->autorelease();
        return t;
    }
    if (t) t->release();
    return nullptr;
}

// The part every kind shares: a timer on the picture, flipped because render
// textures hold their picture upside down, centred in the window.
ProgressTimer* makeTimer(RenderTexture* texture, ProgressTimer::Type type)
{
    const Size size = Director::getInstance()->getWinSize();
    ProgressTimer* node = ProgressTimer::create(texture->getSprite());
    node->getSprite()->setFlippedY(true);
    node->setType(type);
    node->setPosition(size.width / 2, size.height / 2);
    node->setAnchorPoint(Vec2(0.5f, 0.5f));
    return node;
}

} // namespace

TransitionProgress* TransitionProgress::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgress(), t, scene);
}

void TransitionProgress::chooseDrawOrder()
{
    // Until the capture hides it, the outgoing scene stays drawn over the incoming one.
    _isInSceneOnTop = false;
}

// The defaults suit a picture of the outgoing scene that starts full and is wiped away.
void TransitionProgress::prepareProgress()
{
    _sceneToBeModified = _outScene;
    _from = 100;
    _to = 0;
}

// Null tells onEnter to switch directly. The overrides set the timer to the percentage their run
// starts from, so the first frame already fits.
ProgressTimer* TransitionProgress::makeProgressNode(RenderTexture* /*texture*/)
{
    return nullptr;
}

void TransitionProgress::onEnter()
{
    TransitionScene::onEnter();
    prepareProgress();

    const Size size = Director::getInstance()->getWinSize();
    // The depth and stencil buffer serves nodes that clip or test depth while they draw into the
    // texture.
    RenderTexture* texture = RenderTexture::create(static_cast<int>(size.width), static_cast<int>(size.height),
                                                   PixelFormat::RGBA8888, GL_DEPTH24_STENCIL8_OES);
    if (!texture) {
        // No picture to wipe: switch at once rather than never finish.
        log("TransitionProgress: no render texture of %d x %d, switching without the wipe",
            static_cast<int>(size.width), static_cast<int>(size.height));
        // Ending inside onEnter works because the base has already marked the transition running,
        // which finish checks, and because finish merely schedules the hand-over.
        hideOutShowIn();
        finish();
        return;
    }
    texture->getSprite()->setAnchorPoint(Vec2(0.5f, 0.5f));
    texture->setPosition(size.width / 2, size.height / 2);
    texture->setAnchorPoint(Vec2(0.5f, 0.5f));

    // Opaque black fills the places where the scene draws nothing, so the other scene does not
    // show through them.
    texture->beginWithClear(0, 0, 0, 1);
    // Must come before the scene is hidden, as a hidden scene would leave the picture empty.
    _sceneToBeModified->visit();
    texture->end();

    // The incoming scene shows under the picture of the outgoing one from now on.
    if (_sceneToBeModified == _outScene) hideOutShowIn();

    ProgressTimer* node = makeProgressNode(texture);
    if (!node) {
        // The plain base makes no timer: nothing to animate, so just switch.
        hideOutShowIn();
        finish();
        return;
    }
    // With a duration of 2 seconds and a run from 100 to 0, the timer stands at 50 after one
    // second; finish follows the last value.
    runOwnAction(node, Sequence::create(ProgressFromTo::create(_duration, _from, _to),
                                        CallFunc::create(TP_CALLBACK_0(TransitionScene::finish, this)), nullptr));
    addChild(node, 2, kSceneRadial);
}

void TransitionProgress::onExit()
{
    // On the direct-switch paths no timer was added, and there is nothing to take out.
    removeOwnLayer(kSceneRadial);
    TransitionScene::onExit();
}

// ---------------------------------------------------------------- kinds

TransitionProgressRadialCCW* TransitionProgressRadialCCW::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressRadialCCW(), t, scene);
}

ProgressTimer* TransitionProgressRadialCCW::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::RADIAL);
    node->setReverseDirection(false);
    node->setPercentage(100);
    return node;
}

TransitionProgressRadialCW* TransitionProgressRadialCW::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressRadialCW(), t, scene);
}

ProgressTimer* TransitionProgressRadialCW::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::RADIAL);
    // The reverse flag is the one difference between the two radial kinds.
    node->setReverseDirection(true);
    node->setPercentage(100);
    return node;
}

TransitionProgressHorizontal* TransitionProgressHorizontal::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressHorizontal(), t, scene);
}

ProgressTimer* TransitionProgressHorizontal::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::BAR);
    node->setMidpoint(Vec2(1, 0));
    // The width changes and the height stays full: at 50 percent the picture covers half the
    // window's width.
    node->setBarChangeRate(Vec2(1, 0));
    node->setPercentage(100);
    return node;
}

TransitionProgressVertical* TransitionProgressVertical::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressVertical(), t, scene);
}

ProgressTimer* TransitionProgressVertical::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::BAR);
    node->setMidpoint(Vec2(0, 0));
    // As the horizontal kind, with the height changing instead of the width.
    node->setBarChangeRate(Vec2(0, 1));
    node->setPercentage(100);
    return node;
}

TransitionProgressInOut* TransitionProgressInOut::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressInOut(), t, scene);
}

void TransitionProgressInOut::chooseDrawOrder()
{
    _isInSceneOnTop = false;
}

void TransitionProgressInOut::prepareProgress()
{
    // onEnter hides the outgoing scene only when that is the one captured, so here it stays
    // visible beneath the growing picture.
    _sceneToBeModified = _inScene;
    _from = 0;
    _to = 100;
}

ProgressTimer* TransitionProgressInOut::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::BAR);
    node->setMidpoint(Vec2(0.5f, 0.5f));
    node->setBarChangeRate(Vec2(1, 1));
    // Empty like _from, or the incoming picture would show in full before the first step of the
    // action.
    node->setPercentage(0);
    return node;
}

TransitionProgressOutIn* TransitionProgressOutIn::create(float t, Scene* scene)
{
    return makeProgress(new (std::nothrow) TransitionProgressOutIn(), t, scene);
}

ProgressTimer* TransitionProgressOutIn::makeProgressNode(RenderTexture* texture)
{
    ProgressTimer* node = makeTimer(texture, ProgressTimer::Type::BAR);
    node->setMidpoint(Vec2(0.5f, 0.5f));
    // Both sides change at once about the centre; with the inherited run from 100 to 0 the
    // outgoing picture shrinks to the middle.
    node->setBarChangeRate(Vec2(1, 1));
    node->setPercentage(100);
    return node;
}

} // namespace talp
