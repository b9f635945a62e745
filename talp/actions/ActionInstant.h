// Instant actions: they do their work once, when first stepped or when a composite
// reaches them (show, hide, remove, flip, place the node, or call a function).
#pragma once

#include <functional>

#include "talp/foundation/Vec2.h"
#include "talp/scene/Action.h"

namespace talp {

class Show : public ActionInstant
{
public:
    static Show* create();

    void update(float time) override;
    ActionInstant* reverse() const override;
    Show* clone() const override;

protected:
    Show() = default;
};

class Hide : public ActionInstant
{
public:
    static Hide* create();

    void update(float time) override;
    ActionInstant* reverse() const override;
    Hide* clone() const override;

protected:
    Hide() = default;
};

class ToggleVisibility : public ActionInstant
{
public:
    static ToggleVisibility* create();

    void update(float time) override;
    ToggleVisibility* reverse() const override;
    ToggleVisibility* clone() const override;

protected:
    ToggleVisibility() = default;
};

// Removes the node from its parent, with or without cleaning up its actions and timers.
class RemoveSelf : public ActionInstant
{
public:
    static RemoveSelf* create(bool isNeedCleanUp = true);

    void update(float time) override;
    RemoveSelf* reverse() const override;
    RemoveSelf* clone() const override;

    bool init(bool isNeedCleanUp);

protected:
    RemoveSelf() = default;

    bool _isNeedCleanUp = true;
};

// Flips a sprite horizontally.
class FlipX : public ActionInstant
{
public:
    static FlipX* create(bool x);

    void update(float time) override;
    FlipX* reverse() const override;
    FlipX* clone() const override;

    bool initWithFlipX(bool x);

protected:
    FlipX() = default;

    bool _flipX = false;
};

// Flips a sprite vertically.
class FlipY : public ActionInstant
{
public:
    static FlipY* create(bool y);

    void update(float time) override;
    FlipY* reverse() const override;
    FlipY* clone() const override;

    bool initWithFlipY(bool y);

protected:
    FlipY() = default;

    bool _flipY = false;
};

// Puts the node at a position.
class Place : public ActionInstant
{
public:
    static Place* create(const Vec2& pos);

    void update(float time) override;
    Place* reverse() const override;
    Place* clone() const override;

    bool initWithPosition(const Vec2& pos);

protected:
    Place() = default;

    Vec2 _position;
};

// Calls a function; the usual way to learn that a Sequence has reached its end.
// Subclasses change what is called by overriding execute.
class CallFunc : public ActionInstant
{
public:
    static CallFunc* create(const std::function<void()>& func);

    // Calls the function when there is one.
    virtual void execute();

    // An object held alongside the function; it does not change how the function is called.
    Ref* getTargetCallback() { return _selectorTarget; }
    void setTargetCallback(Ref* sel);

    void update(float time) override;
    CallFunc* reverse() const override;
    CallFunc* clone() const override;

    bool initWithFunction(const std::function<void()>& func);

protected:
    CallFunc() = default;
    ~CallFunc() override;

    Ref* _selectorTarget = nullptr;
    std::function<void()> _function;
};

// Calls a function with the node the action runs on.
class CallFuncN : public CallFunc
{
public:
    static CallFuncN* create(const std::function<void(Node*)>& func);

    void execute() override;
    CallFuncN* clone() const override;

    bool initWithFunction(const std::function<void(Node*)>& func);

protected:
    CallFuncN() = default;

    std::function<void(Node*)> _functionN;
};

} // namespace talp
