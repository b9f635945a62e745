// The armature's player: starts movements by name, index or list, drives the
// tweens of the bones that take part, and delivers the frame's movement and
// frame events to their listeners at the end of its update.
#pragma once

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/editor/armature/ProcessBase.h"
#include "talp/editor/armature/Tween.h"
#include "talp/foundation/WeakRef.h"

namespace talp {
namespace studio {

class Armature;
class Bone;

enum MovementEventType
{
    START = 0,
    COMPLETE = 1,
    LOOP_COMPLETE = 2,
};
// Second names for the enumerators, with the same values; the player's code uses these.
constexpr MovementEventType MOVEMENT_START = START;
constexpr MovementEventType MOVEMENT_COMPLETE = COMPLETE;
constexpr MovementEventType MOVEMENT_LOOP_COMPLETE = LOOP_COMPLETE;

// One frame event waiting for the end of update, with the values its listener will receive.
struct FrameEvent
{
    // Weak: an earlier event's listener may remove the bone before this one is told.
    WeakRef bone;
    std::string frameEventName;
    // The index of the key frame that carries the event, while the next field is the frame that
    // playback had reached.
    int originFrameIndex;
    int currentFrameIndex;
};

// One start, completion or loop event waiting for delivery.
struct MovementEvent
{
    // Not retained by the event; update keeps the player's own armature alive while it delivers.
    Armature* armature;
    MovementEventType movementType;
    std::string movementID;
};

class ArmatureAnimation : public ProcessBase
{
public:
    using MovementListener = std::function<void(Armature*, MovementEventType, const std::string&)>;
    using FrameListener = std::function<void(Bone*, const std::string&, int, int)>;

    static ArmatureAnimation* create(Armature* armature);
    ArmatureAnimation() = default;
    ~ArmatureAnimation() override;

    // Stores the armature without retaining it, since the armature owns its player and a retain
    // would form a cycle.
    virtual bool init(Armature* armature);
    virtual void setAnimationScale(float scale) { setSpeedScale(scale); }
    virtual float getAnimationScale() const { return getSpeedScale(); }
    // Sets the speed factor applied on top of each movement's own scale, for the player, the
    // bones' tweens and any nested armatures.
    virtual void setSpeedScale(float scale);
    virtual float getSpeedScale() const { return _speedScale; }
    // Accepts the value and does nothing with it.
    virtual void setAnimationInternal(float) {}
    // The clock's own start stays callable beside the movement-by-name form, as on the tweens.
    using ProcessBase::play;
    // For both numbers, -1 takes the movement's own setting. A loop of 0 plays once, and a
    // positive one repeats.
    virtual void play(const std::string& name, int transitionDuration = -1, int loop = -1);
    virtual void playByIndex(int index, int transitionDuration = -1, int loop = -1);
    virtual void playWithIndex(int index, int transitionDuration = -1, int loop = -1);
    // Here loop repeats the whole list; each movement in it plays once per round.
    virtual void playWithNames(const std::vector<std::string>& names, int transitionDuration = -1, bool loop = true);
    virtual void playWithIndexes(const std::vector<int>& indexes, int transitionDuration = -1, bool loop = true);
    // Accepts frames from 0 up to, but not including, the movement's duration; other values are
    // ignored, as is a call before any movement was played.
    virtual void gotoAndPlay(int frameIndex);
    virtual void gotoAndPause(int frameIndex);
    virtual void setAnimationData(AnimationData* data);
    virtual AnimationData* getAnimationData() const { return _animationData; }
    virtual const Ref* getUserObject() const { return _userObject; }
    virtual Ref* getUserObject() { return _userObject; }
    // Retains the object until it is replaced or the player is destroyed.
    virtual void setUserObject(Ref* object);

    void pause() override;
    void resume() override;
    void stop() override;
    void update(float dt) override;

    ssize_t getMovementCount() const;
    std::string getCurrentMovementID() const;
    // One listener at a time: setting another replaces it, and an empty function turns the events
    // off.
    void setMovementEventCallFunc(MovementListener listener) { _movementListener = std::move(listener); }
    void setFrameEventCallFunc(FrameListener listener) { _frameListener = std::move(listener); }
    bool isIgnoringFrameEvents() const { return _ignoringFrameEvents; }
    void queueMovementEvent(Armature* armature, MovementEventType type, const std::string& movementId);
    void queueFrameEvent(Bone* bone, const std::string& eventName, int keyFrameIndex, int playedFrame);
    MovementData* getCurrentMovementData() const { return _movementData; }

protected:
    // Acts once the current phase has reached its end, choosing the next phase or completion from
    // the loop type.
    void updateHandler() override;
    void playNextInMovementList();

    AnimationData* _animationData = nullptr;
    float _speedScale = 1.0f;
    // The movement last started, or null before the first play.
    MovementData* _movementData = nullptr;
    Armature* _armature = nullptr;
    std::string _movementId;
    // Tweens of the bones taking part in the current movement; play refills it and stop empties
    // it.
    Vector<Tween*> _tweens;
    bool _ignoringFrameEvents = false;
    std::deque<FrameEvent> _frameEvents;
    std::deque<MovementEvent> _movementEvents;
    std::vector<std::string> _movementList;
    // True while a list is being played, which lets a completed movement start the next entry.
    bool _playingMovementList = false;
    bool _movementListLoop = false;
    // Index of the entry to play next. In a list without looping it ends equal to the list's size,
    // and nothing more starts.
    unsigned int _movementListIndex = 0;
    // Transition given to every entry of the list; -1 lets each movement use its own.
    int _movementListTransition = -1;
    Ref* _userObject = nullptr;
    MovementListener _movementListener;
    FrameListener _frameListener;
};

} // namespace studio
} // namespace talp
