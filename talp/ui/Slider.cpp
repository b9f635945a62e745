/*
 * Draws a horizontal bar with a fill and a ball, and turns touches into a whole percentage from 0
 * to 100. A touch position goes through percentAt to setPercent, which moves the ball and sizes
 * the fill, and then percentChangedEvent tells the listeners. Loading a bar image or changing the
 * size only marks renderers dirty; adaptRenderers later recomputes scales and _barLength and
 * applies the stored percentage again. The bar has to be adapted before the fill, because
 * setPercent places both by _barLength.
 */
#include "talp/ui/Slider.h"

#include <algorithm>
#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/foundation/RefHold.h"
#include "talp/scene/Sprite.h"
#include "talp/scene/Touch.h"
#include "talp/ui/Scale9Sprite.h"
#include "talp/ui/WidgetTextures.h"

namespace talp {
namespace ui {

namespace {

// Constructed during static initialization, pairing the name "Slider" with its creation function.
ObjectFactory::TypeInfo s_sliderType("Slider", &Slider::createInstance);

} // namespace

Slider::Slider()
{
    setTouchEnabled(true);
}

Slider::~Slider() = default;

Ref* Slider::createInstance()
{
    return Slider::create();
}

bool Slider::init()
{
    return Widget::init();
}

std::string Slider::getDescription() const
{
    return "Slider";
}

void Slider::initRenderer()
{
    _barRenderer = Scale9Sprite::create();
    _progressBarRenderer = Scale9Sprite::create();
    _barRenderer->setScale9Enabled(false);
    _progressBarRenderer->setScale9Enabled(false);
    // Anchored at the middle of its left edge, so a change of width moves only the right end of
    // the fill.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    addProtectedChild(_barRenderer, -2, -1);
    addProtectedChild(_progressBarRenderer, -2, -1);

    _slidBallNormalRenderer = Sprite::create();
    _slidBallPressedRenderer = Sprite::create();
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer = Sprite::create();
    _slidBallDisabledRenderer->setVisible(false);

    // The three ball images share one parent node, so a single setPosition moves them together,
    // and the cascade flags pass the parent's color and opacity on to them.
    _slidBallRenderer = Node::create();
    _slidBallRenderer->addChild(_slidBallNormalRenderer);
    _slidBallRenderer->addChild(_slidBallPressedRenderer);
    _slidBallRenderer->addChild(_slidBallDisabledRenderer);
    _slidBallRenderer->setCascadeColorEnabled(true);
    _slidBallRenderer->setCascadeOpacityEnabled(true);
    addProtectedChild(_slidBallRenderer, -1, -1);
}

// ---- loading ----

void Slider::loadBarTexture(const std::string& fileName, int texType)
{
    // An empty name keeps the current image and its stored name, which lets copySpecialProperties
    // pass on names the model never set.
    if (fileName.empty()) return;
    _textureFile = fileName;
    _barTexType = texType;
    loadWidgetTexture(_barRenderer, fileName, texType);
    reapplyColorAndOpacity();
    _barRendererAdaptDirty = true;
    // The fill is marked too, since its width follows the length of the bar.
    _progressBarRendererDirty = true;
    fitContentSizeToTexture(_barRenderer->getContentSize());
}

void Slider::loadProgressBarTexture(const std::string& fileName, int texType)
{
    if (fileName.empty()) return;
    _progressBarTextureFile = fileName;
    _progressBarTexType = texType;
    loadWidgetTexture(_progressBarRenderer, fileName, texType);
    reapplyColorAndOpacity();
    // Set again after the load, so that the fill still grows from its left edge.
    _progressBarRenderer->setAnchorPoint(Vec2(0.0f, 0.5f));
    // Keeps the full image size, because setPercent later crops the sprite and its own rectangle
    // no longer shows it.
    _progressBarTextureSize = _progressBarRenderer->getContentSize();
    _progressBarRendererDirty = true;
}

void Slider::loadSlidBallTextures(const std::string& normal, const std::string& pressed, const std::string& disabled,
                                  int texType)
{
    loadSlidBallTextureNormal(normal, texType);
    loadSlidBallTexturePressed(pressed, texType);
    loadSlidBallTextureDisabled(disabled, texType);
}

void Slider::loadSlidBallTextureNormal(const std::string& normal, int texType)
{
    if (normal.empty()) return;
    _slidBallNormalTextureFile = normal;
    _ballNTexType = texType;
    loadWidgetTexture(_slidBallNormalRenderer, normal, texType);
    reapplyColorAndOpacity();
}

void Slider::loadSlidBallTexturePressed(const std::string& pressed, int texType)
{
    if (pressed.empty()) return;
    _slidBallPressedTextureFile = pressed;
    _ballPTexType = texType;
    loadWidgetTexture(_slidBallPressedRenderer, pressed, texType);
    reapplyColorAndOpacity();
}

void Slider::loadSlidBallTextureDisabled(const std::string& disabled, int texType)
{
    if (disabled.empty()) return;
    _slidBallDisabledTextureFile = disabled;
    _ballDTexType = texType;
    loadWidgetTexture(_slidBallDisabledRenderer, disabled, texType);
    reapplyColorAndOpacity();
}

// ---- slicing and cap insets ----

void Slider::setScale9Enabled(bool able)
{
    if (_scale9Enabled == able) return;
    // Must change before the calls below: ignoreContentAdaptWithSize refuses true while this flag
    // is set, so restoring a remembered true works only once it is cleared.
    _scale9Enabled = able;
    _barRenderer->setScale9Enabled(able);
    _progressBarRenderer->setScale9Enabled(able);
    if (_scale9Enabled) {
        const bool ignoreBefore = _ignoreSize;
        ignoreContentAdaptWithSize(false);
        // The call above has just overwritten _prevIgnoreSize with false, so the earlier setting
        // is put back for when slicing is turned off.
        _prevIgnoreSize = ignoreBefore;
    } else {
        ignoreContentAdaptWithSize(_prevIgnoreSize);
    }
    // The setters forward insets only while slicing is on, so values stored earlier reach the
    // renderers here.
    setCapInsetsBarRenderer(_capInsetsBarRenderer);
    setCapInsetProgressBarRebderer(_capInsetsProgressBarRenderer);
}

void Slider::ignoreContentAdaptWithSize(bool ignore)
{
    // While slicing is on, a request for true is dropped without being remembered; false goes
    // through and also replaces _prevIgnoreSize.
    if (!_scale9Enabled || !ignore) {
        Widget::ignoreContentAdaptWithSize(ignore);
        _prevIgnoreSize = ignore;
    }
}

void Slider::setCapInsets(const Rect& capInsets)
{
    setCapInsetsBarRenderer(capInsets);
    setCapInsetProgressBarRebderer(capInsets);
}

void Slider::setCapInsetsBarRenderer(const Rect& capInsets)
{
    _capInsetsBarRenderer = capInsets;
    if (_scale9Enabled) _barRenderer->setCapInsets(capInsets);
}

void Slider::setCapInsetProgressBarRebderer(const Rect& capInsets)
{
    _capInsetsProgressBarRenderer = capInsets;
    if (_scale9Enabled) _progressBarRenderer->setCapInsets(capInsets);
}

// ---- percent ----

void Slider::setPercent(int percent)
{
    // Out-of-range input is clamped, so -5 becomes 0 and 130 becomes 100. No event is fired from
    // here; the touch handlers do that themselves, which lets layout code reapply a percentage
    // silently.
    percent = std::min(100, std::max(0, percent));
    _percent = percent;
    const float res = percent / 100.0f;
    const float dis = _barLength * res;
    _slidBallRenderer->setPosition(dis, _contentSize.height / 2.0f);
    if (_scale9Enabled) {
        // A sliced fill is resized instead of cropped: with a bar length of 200, 75 percent gives
        // a width of 150, level with the ball.
        _progressBarRenderer->setPreferredSize(Size(dis, _progressBarTextureSize.height));
    } else if (Sprite* sprite = _progressBarRenderer->getSprite()) {
        Rect rect = sprite->getTextureRect();
        // Computed from the full image width, not from the current rectangle. Otherwise repeated
        // calls would keep shrinking it: 50 percent of 200 is 100, and a second call would give
        // 50.
        rect.size.width = _progressBarTextureSize.width * res;
        sprite->setTextureRect(rect, sprite->isTextureRectRotated(), rect.size);
    }
}

int Slider::percentAt(const Vec2& worldPoint)
{
    const Vec2 p = convertToNodeSpace(worldPoint);
    // A bar of no length has no position to map; the ball stays at the start.
    if (!(_barLength > 0.0f)) return 0;
    // Clamped as a float and then truncated by the cast. On a bar 200 long, x = 151 gives 75.5 and
    // returns 75, and 100 is reached only from x = 200 on.
    const float value = p.x / _barLength * 100.0f;
    return static_cast<int>(std::min(100.0f, std::max(0.0f, value)));
}

void Slider::percentChangedEvent()
{
    // Holds a reference during the callbacks, as a listener may release the slider and
    // fireEditorEvent still needs it afterwards.
    RefHold self(this);
    // A copy: the listener may replace itself.
    if (auto callback = _eventCallback) callback(this, EventType::ON_PERCENTAGE_CHANGED);
    fireEditorEvent(static_cast<int>(EventType::ON_PERCENTAGE_CHANGED));
}

// Only the rectangle of the normal ball image counts, even while another ball image is showing.
// Converting the point into that sprite's space takes the ball's position and scale into account.
bool Slider::hitTest(const Vec2& pt)
{
    const Vec2 p = _slidBallNormalRenderer->convertToNodeSpace(pt);
    const Size& s = _slidBallNormalRenderer->getContentSize();
    return Rect(0, 0, s.width, s.height).containsPoint(p);
}

bool Slider::onTouchBegan(Touch* touch, Event* unusedEvent)
{
    // The base runs first, because _touchHit and the began position are read after it. Its result
    // is returned unchanged.
    const bool pass = Widget::onTouchBegan(touch, unusedEvent);
    if (_touchHit) {
        setPercent(percentAt(getTouchBeganPosition()));
        percentChangedEvent();
    }
    return pass;
}

void Slider::onTouchMoved(Touch* touch, Event* /*unusedEvent*/)
{
    // Stored first because getTouchMovePosition reads it back. The base handler is not called, so
    // the percentage follows the finger even off the ball, and an event fires for each move,
    // whether or not the percentage changed.
    touchPositions().moved = touch->getLocation();
    setPercent(percentAt(getTouchMovePosition()));
    percentChangedEvent();
}

void Slider::onTouchEnded(Touch* touch, Event* unusedEvent)
{
    Widget::onTouchEnded(touch, unusedEvent);
}

void Slider::onTouchCancelled(Touch* touch, Event* unusedEvent)
{
    Widget::onTouchCancelled(touch, unusedEvent);
}

// ---- fitting ----

Node* Slider::getVirtualRenderer()
{
    return _barRenderer;
}

Size Slider::getVirtualRendererSize() const
{
    return _barRenderer->getContentSize();
}

void Slider::onSizeChanged()
{
    Widget::onSizeChanged();
    _barRendererAdaptDirty = true;
    _progressBarRendererDirty = true;
}

void Slider::adaptRenderers()
{
    // Bar before fill: this step updates _barLength, which the setPercent call in the fill step
    // depends on.
    if (_barRendererAdaptDirty) {
        barRendererScaleChangedWithSize();
        _barRendererAdaptDirty = false;
    }
    if (_progressBarRendererDirty) {
        progressBarRendererScaleChangedWithSize();
        _progressBarRendererDirty = false;
    }
}

void Slider::barRendererScaleChangedWithSize()
{
    if (_unifySize) {
        _barLength = _contentSize.width;
        _barRenderer->setPreferredSize(_contentSize);
    } else if (_ignoreSize) {
        _barRenderer->setScale(1.0f);
        _barLength = _contentSize.width;
    } else {
        _barLength = _contentSize.width;
        if (_scale9Enabled) {
            _barRenderer->setPreferredSize(_contentSize);
        } else {
            const Size t = _barRenderer->getContentSize();
            // Avoids dividing by zero when the bar has no image size. _barLength is already
            // updated, but position and percentage are left as they were.
            if (t.width <= 0.0f || t.height <= 0.0f) {
                _barRenderer->setScale(1.0f);
                return;
            }
            _barRenderer->setScaleX(_contentSize.width / t.width);
            _barRenderer->setScaleY(_contentSize.height / t.height);
        }
    }
    _barRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
    // _barLength may have changed, so the ball and fill are placed again for the same percentage.
    setPercent(_percent);
}

void Slider::progressBarRendererScaleChangedWithSize()
{
    // A progress image that is not loaded has no size to scale by: it keeps scale 1.
    auto scaleToContent = [this]() {
        const Size& t = _progressBarTextureSize;
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _progressBarRenderer->setScale(1.0f);
            return false;
        }
        // Scale and crop combine: a 100 wide image on a 200 wide slider gets scale 2, and at 25
        // percent the 25 wide crop covers 50, which is also where the ball stands.
        _progressBarRenderer->setScaleX(_contentSize.width / t.width);
        _progressBarRenderer->setScaleY(_contentSize.height / t.height);
        return true;
    };
    if (_unifySize) {
        _progressBarRenderer->setPreferredSize(_contentSize);
    } else if (_ignoreSize) {
        // The result is ignored here, so position and percentage are applied even without a loaded
        // image, unlike in the last branch.
        if (!_scale9Enabled) scaleToContent();
    } else if (_scale9Enabled) {
        _progressBarRenderer->setPreferredSize(_contentSize);
        // Read back after resizing, because setPercent takes the height of the sliced fill from
        // this field.
        _progressBarTextureSize = _progressBarRenderer->getContentSize();
    } else if (!scaleToContent()) {
        return;
    }
    _progressBarRenderer->setPosition(0.0f, _contentSize.height / 2.0f);
    setPercent(_percent);
}

// ---- press states ----

void Slider::onPressStateChangedToNormal()
{
    // Each of the three state handlers sets all three flags, so exactly one ball image shows
    // whatever the state was before.
    _slidBallNormalRenderer->setVisible(true);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToPressed()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(true);
    _slidBallDisabledRenderer->setVisible(false);
}

void Slider::onPressStateChangedToDisabled()
{
    _slidBallNormalRenderer->setVisible(false);
    _slidBallPressedRenderer->setVisible(false);
    _slidBallDisabledRenderer->setVisible(true);
}

// ---- cloning ----

Widget* Slider::createCloneInstance()
{
    return Slider::create();
}

void Slider::copySpecialProperties(Widget* widget)
{
    auto* slider = dynamic_cast<Slider*>(widget);
    // A model that is not a Slider, or is null, leaves this widget unchanged.
    if (!slider) return;
    // Copied before setScale9Enabled, which reads it when it turns slicing off.
    _prevIgnoreSize = slider->_prevIgnoreSize;
    setScale9Enabled(slider->_scale9Enabled);
    loadBarTexture(slider->_textureFile, slider->_barTexType);
    loadProgressBarTexture(slider->_progressBarTextureFile, slider->_progressBarTexType);
    loadSlidBallTextureNormal(slider->_slidBallNormalTextureFile, slider->_ballNTexType);
    loadSlidBallTexturePressed(slider->_slidBallPressedTextureFile, slider->_ballPTexType);
    loadSlidBallTextureDisabled(slider->_slidBallDisabledTextureFile, slider->_ballDTexType);
    // Comes after the loads, so the crop uses the new image size. If the bar has no length yet,
    // the ball stays at 0 until adaptRenderers applies the stored percentage.
    setPercent(slider->getPercent());
    // The function object is copied, so anything it captured by pointer or reference is shared
    // with the model's listener.
    _eventCallback = slider->_eventCallback;
    copyEditorEventCallback(slider);
}

} // namespace ui
} // namespace talp
