// A horizontal slider: a track, a progress bar cut at the thumb and a thumb with a
// second look while dragged; its value lies between a minimum and a maximum.
#pragma once

#include "talp/extensions/Control.h"

#include <string>

namespace talp {

class Sprite;

namespace extension {

// A bare object has no sprites and a range of 0 to 0. Without a thumb isTouchInside answers false,
// so onTouchBegan takes no touch until the sprites are set.
class ControlSlider : public Control
{
public:
    static ControlSlider* create(const std::string& bgFile, const std::string& progressFile,
                                 const std::string& thumbFile);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    static ControlSlider* create(const std::string& bgFile, const std::string& progressFile,
                                 const std::string& thumbFile, const std::string& selectedThumbFile);
    static ControlSlider* create(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);

    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite);
    // Returns false, before touching any state, if one of the sprites is null.
    virtual bool initWithSprites(Sprite* backgroundSprite, Sprite* progressSprite, Sprite* thumbSprite,
                                 Sprite* selectedThumbSprite);
    virtual void setMaximumValue(float value);
    // Subclasses that override this see every change, since touches, range setters and init all go
    // through it.
    virtual void setValue(float value);
    virtual void setMinimumValue(float value);
    virtual float getValue() const { return _value; }
    virtual float getMinimumValue() const { return _minimumValue; }
    virtual float getMaximumValue() const { return _maximumValue; }
    virtual float getMinimumAllowedValue() const { return _minimumAllowedValue; }
    // Stored without moving the present value; it takes effect the next time a touch is turned
    // into a value. setMinimumValue overwrites it.
    virtual void setMinimumAllowedValue(float value) { _minimumAllowedValue = value; }
    virtual float getMaximumAllowedValue() const { return _maximumAllowedValue; }
    // Like the lower limit, it is overwritten by the matching range setter, so call it after
    // setMaximumValue.
    virtual void setMaximumAllowedValue(float value) { _maximumAllowedValue = value; }
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    // Swaps the held reference and nothing more: adding the sprite as a child and placing it, as
    // initWithSprites does, is up to the caller.
    virtual void setThumbSprite(Sprite* sprite);
    virtual Sprite* getSelectedThumbSprite() const { return _selectedThumbSprite; }
    virtual void setSelectedThumbSprite(Sprite* sprite);
    virtual Sprite* getProgressSprite() const { return _progressSprite; }
    virtual void setProgressSprite(Sprite* sprite);
    virtual Sprite* getBackgroundSprite() const { return _backgroundSprite; }
    virtual void setBackgroundSprite(Sprite* sprite);

    void setEnabled(bool enabled) override;
    void needsLayout() override;
    bool isTouchInside(Touch* touch) override;
    bool onTouchBegan(Touch* touch, Event* event) override;
    void onTouchMoved(Touch* touch, Event* event) override;
    void onTouchEnded(Touch* touch, Event* event) override;
    void onTouchCancelled(Touch* touch, Event* event) override;

    Vec2 locationFromTouch(Touch* touch);
    // Expects x in the slider's own space, already clamped by locationFromTouch.
    float valueForLocation(const Vec2& location);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlSlider() = default;

protected:
    // Protected, so outside code cannot delete a slider and has to go through its reference count.
    ~ControlSlider() override;

    void sliderBegan(const Vec2& location);
    void sliderMoved(const Vec2& location);
    void sliderEnded(const Vec2& location);

    float _value = 0;
    float _minimumValue = 0;
    float _maximumValue = 0;
    // These two limits narrow what a drag can reach inside the full range, while the track still
    // shows the whole range.
    float _minimumAllowedValue = 0;
    float _maximumAllowedValue = 0;
    Sprite* _thumbSprite = nullptr;
    // Shares its position with the normal thumb; just one of the two is visible, depending on
    // whether a drag is on.
    Sprite* _selectedThumbSprite = nullptr;
    Sprite* _progressSprite = nullptr;
    Sprite* _backgroundSprite = nullptr;
};

} // namespace extension
} // namespace talp
