// A colour panel: a hue ring and a saturation/brightness square on one sprite
// sheet; it keeps the HSV colour and shows it as its own node colour.
#pragma once

#include "talp/extensions/Control.h"
#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/Macros.h"

namespace talp {

class Sprite;

namespace extension {

class ControlHuePicker;
class ControlSaturationBrightnessPicker;

class ControlColourPicker : public Control
{
public:
    static constexpr const char* SHEET_PLIST = "extensions/TPControlColourPickerSpriteSheet.plist";
    static constexpr const char* SHEET_TEXTURE = "extensions/TPControlColourPickerSpriteSheet.png";

    // Null when the panel cannot be built (its sprite sheet is missing).
    TP_CREATE_FUNC(ControlColourPicker);

    bool init() override;
    void setColor(const Color3B& colorValue) override;
    void setEnabled(bool enabled) override;
    bool onTouchBegan(Touch* touch, Event* event) override;

    virtual ControlSaturationBrightnessPicker* getcolourPicker() const { return _colourPicker; }
    virtual void setcolourPicker(ControlSaturationBrightnessPicker* picker);
    virtual ControlHuePicker* getHuePicker() const { return _huePicker; }
    virtual void setHuePicker(ControlHuePicker* picker);
    virtual Sprite* getBackground() const { return _background; }
    virtual void setBackground(Sprite* sprite);

    const HSV& getHSV() const { return _hsv; }

    void hueSliderValueChanged(Ref* sender, EventType controlEvent);
    void colourSliderValueChanged(Ref* sender, EventType controlEvent);

public:
    // Without init: scripts make bare objects and init them themselves.
    ControlColourPicker() = default;

protected:
    ~ControlColourPicker() override;

    void updateControlPicker();
    void updateHueAndControlPicker();

    HSV _hsv;
    ControlSaturationBrightnessPicker* _colourPicker = nullptr;
    ControlHuePicker* _huePicker = nullptr;
    Sprite* _background = nullptr;
};

} // namespace extension
} // namespace talp
