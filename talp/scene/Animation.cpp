/*
 * Builds frame animations and keeps their running total of delay units in step with the frames
 * added one by one. Loose sprite frames, image files and texture regions all pass through
 * addSpriteFrame, which wraps each in an AnimationFrame worth one unit. The factories return
 * autoreleased objects, so a caller that keeps one must retain it.
 */
#include "talp/scene/Animation.h"

#include "talp/foundation/Log.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"

namespace talp {

AnimationFrame* AnimationFrame::create(SpriteFrame* spriteFrame, float delayUnits, const ValueMap& userInfo)
{
    auto* frame = new AnimationFrame();
    frame->setSpriteFrame(spriteFrame);
    frame->_delayUnits = delayUnits;
    frame->_userInfo = userInfo;
    frame->autorelease();
    return frame;
}

AnimationFrame::~AnimationFrame()
{
    TP_SAFE_RELEASE(_spriteFrame);
}

void AnimationFrame::setSpriteFrame(SpriteFrame* frame)
{
    // Retaining before releasing keeps the frame alive when the one already held is passed in
    // again.
    TP_SAFE_RETAIN(frame);
    TP_SAFE_RELEASE(_spriteFrame);
    _spriteFrame = frame;
}

AnimationFrame* AnimationFrame::clone() const
{
    // The sprite frame is cloned too, so the original and the copy do not share it.
    return AnimationFrame::create(_spriteFrame ? _spriteFrame->clone() : nullptr, _delayUnits, _userInfo);
}

Animation* Animation::create()
{
    auto* animation = new Animation();
    animation->autorelease();
    return animation;
}

Animation* Animation::createWithSpriteFrames(const Vector<SpriteFrame*>& frames, float delay, unsigned int loops)
{
    auto* animation = new Animation();
    animation->_delayPerUnit = delay;
    animation->_loops = loops;
    for (SpriteFrame* frame : frames)
        animation->addSpriteFrame(frame);
    animation->autorelease();
    return animation;
}

Animation* Animation::create(const Vector<AnimationFrame*>& frames, float delayPerUnit, unsigned int loops)
{
    auto* animation = new Animation();
    animation->_delayPerUnit = delayPerUnit;
    animation->_loops = loops;
    animation->_frames = frames;
    // The total is summed from the frames: delays of 1, 2 and 0.5 units give 3.5.
    for (AnimationFrame* frame : frames)
        animation->_totalDelayUnits += frame->getDelayUnits();
    animation->autorelease();
    return animation;
}

void Animation::addSpriteFrame(SpriteFrame* frame)
{
    _frames.pushBack(AnimationFrame::create(frame, 1.0f, ValueMap()));
    _totalDelayUnits += 1.0f;
}

void Animation::addSpriteFrameWithFile(const std::string& filename)
{
    Texture2D* texture = spriteTextureCache()->addImage(filename);
    if (!texture) {
        logError("Animation: couldn't load image '%s'", filename.c_str());
        return;
    }
    // The rectangle covers the whole image.
    Rect rect(Vec2::ZERO, texture->getContentSize());
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

void Animation::addSpriteFrameWithTexture(Texture2D* texture, const Rect& rect)
{
    addSpriteFrame(SpriteFrame::createWithTexture(texture, rect));
}

Animation* Animation::clone() const
{
    // The copy lists the same AnimationFrame objects, so editing a frame shows in both animations.
    // Its total is summed afresh, whatever this one's total says.
    Animation* copy = Animation::create(_frames, _delayPerUnit, _loops);
    copy->setRestoreOriginalFrame(_restoreOriginalFrame);
    return copy;
}

} // namespace talp
