/*
 * Keeps one HSV value in step with two child controls. init builds the sprites, places both
 * children relative to the background's corner and registers a handler on each. A drag arrives as
 * VALUE_CHANGED from a child; its handler copies that child's components into _hsv, recolours the
 * panel and sends the event on to the panel's own listeners. setColor runs the other way, from RGB
 * to _hsv and into both children, whose setters send no event, so the two directions cannot loop.
 */
#include "talp/extensions/ControlColourPicker.h"

#include "talp/extensions/ControlHuePicker.h"
#include "talp/extensions/ControlSaturationBrightnessPicker.h"
#include "talp/extensions/ControlUtils.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/SpriteBatchNode.h"
#include "talp/scene/SpriteFrameCache.h"

#include <new>

namespace talp {
namespace extension {

namespace {

Color3B toColor(const RGBA& rgb)
{
    // The casts truncate and do not round: a component of 0.5 gives 127.5 and is stored as 127.
    return Color3B(uint8_t(rgb.r * 255), uint8_t(rgb.g * 255), uint8_t(rgb.b * 255));
}

} // namespace

ControlColourPicker::~ControlColourPicker()
{
    // The type is spelled out because nullptr gives template deduction no pointer type to work
    // with.
    assignRetained<Sprite>(_background, nullptr);
    assignRetained<ControlHuePicker>(_huePicker, nullptr);
    assignRetained<ControlSaturationBrightnessPicker>(_colourPicker, nullptr);
}

bool ControlColourPicker::init()
{
    if (!Control::init()) return false;
    // The frames have to be loaded before any sprite below is made, since those are looked up by
    // frame name.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(SHEET_PLIST);
    SpriteBatchNode* batch = SpriteBatchNode::create(SHEET_TEXTURE, 29);
    if (!batch) {
        logError("ControlColourPicker: cannot load %s", SHEET_TEXTURE);
        return false;
    }
    addChild(batch);
    _hsv = HSV();
    setBackground(ControlUtils::addSpriteToTargetWithPosAndAnchor("menuColourPanelBackground.png", batch, Vec2::ZERO,
                                                                  Vec2(0.5f, 0.5f)));
    if (!_background) return false;
    // The background is centred on the origin, so its lower-left corner is at minus half its size.
    // For a 200 by 200 background that is (-100, -100), which puts the hue ring at (-92, -92) and
    // the square at (-72, -72).
    const Vec2 corner = _background->getPosition() -
                        Vec2(_background->getContentSize().width / 2, _background->getContentSize().height / 2);
    ControlHuePicker* hue = ControlHuePicker::create(batch, corner + Vec2(8, 8));
    ControlSaturationBrightnessPicker* square = ControlSaturationBrightnessPicker::create(batch, corner + Vec2(28, 28));
    if (!hue || !square) return false;
    setHuePicker(hue);
    setcolourPicker(square);
    hue->addTargetWithActionForControlEvents(this, TP_CONTROL_SELECTOR(ControlColourPicker::hueSliderValueChanged),
                                             EventType::VALUE_CHANGED);
    square->addTargetWithActionForControlEvents(
        this, TP_CONTROL_SELECTOR(ControlColourPicker::colourSliderValueChanged), EventType::VALUE_CHANGED);
    // Brings both children to the starting colour; this notifies nobody, although the handlers are
    // already registered.
    updateHueAndControlPicker();
    // The controls become children of the panel itself, while their sprites were added to the
    // batch node.
    addChild(hue);
    addChild(square);
    setContentSize(_background->getContentSize());
    return true;
}

void ControlColourPicker::setcolourPicker(ControlSaturationBrightnessPicker* picker)
{
    assignRetained(_colourPicker, picker);
}

void ControlColourPicker::setHuePicker(ControlHuePicker* picker)
{
    assignRetained(_huePicker, picker);
}

void ControlColourPicker::setBackground(Sprite* sprite)
{
    assignRetained(_background, sprite);
}

void ControlColourPicker::setColor(const Color3B& color)
{
    // Listeners get no VALUE_CHANGED from the slider updates below, which only move and recolour
    // the children.
    Control::setColor(color);
    RGBA rgba;
    rgba.r = color.r / 255.0f;
    rgba.g = color.g / 255.0f;
    rgba.b = color.b / 255.0f;
    rgba.a = 1.0f;
    _hsv = ControlUtils::HSVfromRGB(rgba);
    updateHueAndControlPicker();
}

void ControlColourPicker::setEnabled(bool enabled)
{
    Control::setEnabled(enabled);
    // The children are null until init has created them, and a bare object may be enabled or
    // disabled before that.
    if (_huePicker) _huePicker->setEnabled(enabled);
    if (_colourPicker) _colourPicker->setEnabled(enabled);
}

// Leaves the square's dragger where it is, since a hue change alters neither saturation nor
// brightness.
void ControlColourPicker::updateControlPicker()
{
    if (_huePicker) _huePicker->setHue(float(_hsv.h));
    if (_colourPicker) _colourPicker->updateWithHSV(_hsv);
}

void ControlColourPicker::updateHueAndControlPicker()
{
    if (_huePicker) _huePicker->setHue(float(_hsv.h));
    if (_colourPicker) {
        _colourPicker->updateWithHSV(_hsv);
        _colourPicker->updateDraggerWithHSV(_hsv);
    }
}

void ControlColourPicker::hueSliderValueChanged(Ref* sender, EventType)
{
    _hsv.h = static_cast<ControlHuePicker*>(sender)->getHue();
    // Calls the Node version on purpose: this class's setColor would rebuild _hsv from rounded
    // bytes. At saturation 0 the colour is grey whatever the hue, so the hue just chosen would be
    // lost.
    Node::setColor(toColor(ControlUtils::RGBfromHSV(_hsv)));
    // The handlers may drop the picker; its square still follows the hue.
    RefHold self(this);
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
    updateControlPicker();
}

void ControlColourPicker::colourSliderValueChanged(Ref* sender, EventType)
{
    auto* square = static_cast<ControlSaturationBrightnessPicker*>(sender);
    // One drag can change both components, so both are read each time; the hue stays as it was.
    _hsv.s = square->getSaturation();
    _hsv.v = square->getBrightness();
    Node::setColor(toColor(ControlUtils::RGBfromHSV(_hsv)));
    // Sent last, so no member is read here after the listeners have run.
    sendActionsForControlEvents(EventType::VALUE_CHANGED);
}

bool ControlColourPicker::onTouchBegan(Touch*, Event*)
{
    // The panel claims no touch for itself; the two child controls handle their own.
    return false;
}

} // namespace extension
} // namespace talp
