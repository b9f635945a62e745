// The sliding strip of a switch (on half, thumb, off half and two optional labels)
// clipped by the mask sprite; a tween drives its offset.
#pragma once

#include "talp/actions/ActionTween.h"
#include "talp/scene/Sprite.h"

namespace talp {

class Label;
class Texture2D;

namespace extension {

// Instances come from create, since the constructor is protected, and initWithMaskSprite takes the
// same six parts. The part pointers start as null, so until they are set the getters return null.
class ControlSwitchSprite : public Sprite, public ActionTweenDelegate
{
public:
    static ControlSwitchSprite* create(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                                       Label* onLabel, Label* offLabel);
    bool initWithMaskSprite(Sprite* maskSprite, Sprite* onSprite, Sprite* offSprite, Sprite* thumbSprite,
                            Label* onLabel, Label* offLabel);
    // Takes no arguments, so whatever it places must come from the fields; set those before
    // calling it.
    void needsLayout();

    // Virtual and defined out of line, unlike the plain getter below, so a subclass can change how
    // the strip moves but not how its offset is read.
    virtual void setSliderXPosition(float x);
    float getSliderXPosition() const { return _sliderXPosition; }
    virtual float getOnPosition() const { return _onPosition; }
    // Only stores the number, as setOffPosition does: neither moves the strip or calls
    // needsLayout.
    virtual void setOnPosition(float p) { _onPosition = p; }
    virtual float getOffPosition() const { return _offPosition; }
    virtual void setOffPosition(float p) { _offPosition = p; }
    virtual Texture2D* getMaskTexture() const { return _maskTexture; }
    virtual void setMaskTexture(Texture2D* texture);
    // Hands out the raw field without retaining it, as the other getters do; a caller that keeps
    // the pointer must retain it.
    virtual Sprite* getOnSprite() const { return _onSprite; }
    virtual void setOnSprite(Sprite* sprite);
    virtual Sprite* getOffSprite() const { return _offSprite; }
    virtual void setOffSprite(Sprite* sprite);
    virtual Sprite* getThumbSprite() const { return _thumbSprite; }
    virtual void setThumbSprite(Sprite* sprite);
    virtual Label* getOnLabel() const { return _onLabel; }
    virtual void setOnLabel(Label* label);
    virtual Label* getOffLabel() const { return _offLabel; }
    virtual void setOffLabel(Label* label);

    // Called through ActionTweenDelegate with the tween's current value; key is the name the tween
    // was given for what it changes.
    void updateTweenAction(float value, const std::string& key) override;

protected:
    ControlSwitchSprite() = default;
    ~ControlSwitchSprite() override;

    float _sliderXPosition = 0;
    float _onPosition = 0;
    float _offPosition = 0;
    Texture2D* _maskTexture = nullptr;
    Sprite* _onSprite = nullptr;
    Sprite* _offSprite = nullptr;
    Sprite* _thumbSprite = nullptr;
    Label* _onLabel = nullptr;
    Label* _offLabel = nullptr;
    // Has no accessor here, so only this class and its subclasses can reach it.
    Sprite* _clipperStencil = nullptr;
};

} // namespace extension
} // namespace talp
