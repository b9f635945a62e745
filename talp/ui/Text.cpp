/*
 * Shows a string through a Label and lets the widget's content size follow that label lazily.
 * Setters that alter the text's extent change the label at once and call fitLater, which leaves
 * the size pending. The overrides that read or depend on the size call fitNow first, which takes
 * the size from the label or from _customSize. When the renderers are adapted,
 * labelScaleChangedWithSize gives the label its area, scale and centre position. A new override
 * that uses the content size must call fitNow before its Widget version, or it works with an old
 * size.
 */
#include "talp/ui/Text.h"

#include <cmath>
#include <new>

#include "talp/foundation/NumberCast.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"
#include "talp/text/Label.h"

namespace talp {
namespace ui {

namespace {
// Pairs the name "Text" with createInstance during static initialisation, so the factory can build
// the widget from its name.
ObjectFactory::TypeInfo s_textType("Text", &Text::createInstance);

// A text area side from a file or a script: negative or non-finite reads as none.
unsigned int areaSide(float side)
{
    // Converting a negative or NaN float to unsigned int is undefined in C++, so such values are
    // sorted out before the conversion. A side of 120 gives 120, while -5 and infinity give 0.
    return std::isfinite(side) && side > 0 ? toIntegerClamped<unsigned int>(side) : 0u;
}
} // namespace

Text::Text() = default;
Text::~Text() = default;

Text* Text::create(const std::string& textContent, const std::string& fontName, int fontSize)
{
    // With nothrow a failed allocation gives null, which skips init and ends in the delete below,
    // harmless on null. On success the text is autoreleased, so a caller who keeps it must retain
    // it or add it to a parent.
    auto* text = new (std::nothrow) Text();
    if (text && text->init(textContent, fontName, fontSize)) {
        text->autorelease();
        return text;
    }
    delete text;
    return nullptr;
}

Ref* Text::createInstance()
{
    return Text::create();
}

bool Text::init()
{
    return Widget::init();
}

bool Text::init(const std::string& textContent, const std::string& fontName, int fontSize)
{
    // The base init has to succeed first, because the setters below use _labelRenderer, which
    // initRenderer creates.
    if (!Widget::init()) return false;
    setString(textContent);
    setFontName(fontName);
    setFontSize(fontSize);
    return true;
}

std::string Text::getDescription() const
{
    // Differs from the factory name "Text", so code that compares descriptions must look for
    // "Label".
    return "Label";
}

void Text::initRenderer()
{
    _labelRenderer = Label::create();
    addProtectedChild(_labelRenderer, -1, -1);
}

void Text::setString(const std::string& text)
{
    // Equal text returns early and so does not cause another measurement of the label.
    if (text == _labelRenderer->getString()) return;
    _labelRenderer->setString(text);
    fitLater();
}

const std::string& Text::getString() const
{
    return _labelRenderer->getString();
}

ssize_t Text::getStringLength() const
{
    return _labelRenderer->getStringLength();
}

void Text::setFontSize(int size)
{
    if (_type == Type::TTF) {
        // Works on a copy of the configuration, so the font file and the other settings survive
        // the change of size.
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontSize = size;
        _labelRenderer->setTTFConfig(config);
    } else {
        _labelRenderer->setSystemFontSize(static_cast<float>(size));
    }
    _fontSize = size;
    fitLater();
}

void Text::setFontName(const std::string& name)
{
    // The name is taken as a font file if such a file exists, otherwise as the name of a system
    // font.
    setTestedFontName(name, FileUtils::getInstance()->isFileExist(name));
}

void Text::setTestedFontName(const std::string& name, bool isFontFile)
{
    if (isFontFile) {
        TTFConfig config = _labelRenderer->getTTFConfig();
        config.fontFilePath = name;
        // The size is written along with the path, since a label that used a system font until now
        // may not have the current size in its TTF configuration.
        config.fontSize = _fontSize;
        _labelRenderer->setTTFConfig(config);
        _type = Type::TTF;
    } else {
        _labelRenderer->setSystemFontName(name);
        // Coming from a TrueType font, the label must be told to go back to system rendering.
        // _type still holds the old kind here, so this test has to stand before the assignment
        // below.
        if (_type == Type::TTF) _labelRenderer->requestSystemFontRefresh();
        _type = Type::SYSTEM;
    }
    _fontName = name;
    fitLater();
}

void Text::fitLater()
{
    // Several setters in a row just raise the flags again, so one fit serves them all.
    _fitPending = true;
    _labelRendererAdaptDirty = true;
}

// Measuring a system-font label renders it, so the size follows the label only when
// someone asks for it or the text is drawn, not after every setter.
void Text::fitNow() const
{
    if (!_fitPending) return;
    auto* self = const_cast<Text*>(this);
    // Cleared before the size is set, because Widget::setContentSize may reach getters that call
    // fitNow again; they then return at once. The qualified calls below go past
    // Text::setContentSize for the same reason. The const_cast lets const getters do this delayed
    // work.
    self->_fitPending = false;
    if (_unifySize || _ignoreSize)
        self->Widget::setContentSize(_labelRenderer->getContentSize());
    else
        self->Widget::setContentSize(_customSize);
}

const Size& Text::getContentSize() const
{
    fitNow();
    return Widget::getContentSize();
}

void Text::setContentSize(const Size& contentSize)
{
    // A fit left pending would run at the next read, after this call, and could replace the size
    // given here.
    fitNow();
    Widget::setContentSize(contentSize);
}

void Text::ignoreContentAdaptWithSize(bool ignore)
{
    // The pending fit chooses between label size and custom size by _ignoreSize, so it is settled
    // under the old setting first.
    fitNow();
    Widget::ignoreContentAdaptWithSize(ignore);
}

const Size& Text::getLayoutSize()
{
    fitNow();
    return Widget::getLayoutSize();
}

bool Text::hitTest(const Vec2& pt)
{
    // Without this a touch right after a text change would be tested against the old rectangle.
    fitNow();
    return Widget::hitTest(pt);
}

const Vec2& Text::getAnchorPointInPoints() const
{
    fitNow();
    return Widget::getAnchorPointInPoints();
}

Rect Text::getBoundingBox() const
{
    fitNow();
    return Widget::getBoundingBox();
}

const Mat4& Text::getNodeToParentTransform() const
{
    // The transform depends on the anchor in points, and that in turn on the content size.
    fitNow();
    return Widget::getNodeToParentTransform();
}

void Text::onEnter()
{
    fitNow();
    Widget::onEnter();
}

void Text::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Settles what no getter has asked for since the last setter, before the text is drawn.
    fitNow();
    Widget::visit(renderer, parentTransform, parentFlags);
}

void Text::setTextAreaSize(const Size& size)
{
    _labelRenderer->setDimensions(static_cast<unsigned int>(size.width), static_cast<unsigned int>(size.height));
    // A widget with a size of its own takes the area as its custom size too. Otherwise the fit
    // requested below would bring back the former _customSize.
    if (!_ignoreSize) _customSize = size;
    fitLater();
}

const Size& Text::getTextAreaSize() const
{
    return _labelRenderer->getDimensions();
}

void Text::setTextHorizontalAlignment(TextHAlignment alignment)
{
    _labelRenderer->setHorizontalAlignment(alignment);
}

TextHAlignment Text::getTextHorizontalAlignment() const
{
    return _labelRenderer->getHorizontalAlignment();
}

void Text::setTextVerticalAlignment(TextVAlignment alignment)
{
    _labelRenderer->setVerticalAlignment(alignment);
}

TextVAlignment Text::getTextVerticalAlignment() const
{
    return _labelRenderer->getVerticalAlignment();
}

void Text::setTextColor(const Color4B color)
{
    _labelRenderer->setTextColor(color);
}

const Color4B& Text::getTextColor() const
{
    return _labelRenderer->getTextColor();
}

void Text::enableShadow(const Color4B& shadowColor, const Size& offset, int blurRadius)
{
    _labelRenderer->enableShadow(shadowColor, offset, blurRadius);
}

void Text::enableOutline(const Color4B& outlineColor, int outlineSize)
{
    _labelRenderer->enableOutline(outlineColor, outlineSize);
}

void Text::enableGlow(const Color4B& glowColor)
{
    // Glow is passed on for TrueType fonts; with a system font the call does nothing.
    if (_type == Type::TTF) _labelRenderer->enableGlow(glowColor);
}

void Text::disableEffect()
{
    _labelRenderer->disableEffect();
}

void Text::onPressStateChangedToNormal()
{
    if (!_touchScaleChangeEnabled) return;
    _labelRenderer->setScaleX(_normalScaleValueX);
    _labelRenderer->setScaleY(_normalScaleValueY);
}

void Text::onPressStateChangedToPressed()
{
    if (!_touchScaleChangeEnabled) return;
    // The offset is added, not multiplied: normal scales of 1.0 and 0.8 become 1.5 and 1.3 with
    // the offset of 0.5. Returning to normal restores the stored values, so repeated presses do
    // not build up.
    _labelRenderer->setScaleX(_normalScaleValueX + _onSelectedScaleOffset);
    _labelRenderer->setScaleY(_normalScaleValueY + _onSelectedScaleOffset);
}

void Text::onPressStateChangedToDisabled() {}

void Text::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelRendererAdaptDirty = true;
}

void Text::adaptRenderers()
{
    if (!_labelRendererAdaptDirty) return;
    labelScaleChangedWithSize();
    _labelRendererAdaptDirty = false;
}

// A size-ignoring text gets no area limit and scale 1. Otherwise the label gets the content size
// as its area and is then stretched over what is left: with a content of 200 by 50 and a label
// measuring 160 by 50, the scales are 1.25 and 1. The results are stored as the normal scales for
// the press states.
void Text::labelScaleChangedWithSize()
{
    if (_ignoreSize) {
        _labelRenderer->setDimensions(0, 0);
        _labelRenderer->setScale(1.0f);
        _normalScaleValueX = _normalScaleValueY = 1.0f;
    } else {
        _labelRenderer->setDimensions(areaSide(_contentSize.width), areaSide(_contentSize.height));
        const Size t = _labelRenderer->getContentSize();
        // A label without extent offers no ratio and would mean a division by zero, so it keeps
        // scale 1 and its former position.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _labelRenderer->setScale(1.0f);
            return;
        }
        const float sx = _contentSize.width / t.width;
        const float sy = _contentSize.height / t.height;
        _labelRenderer->setScaleX(sx);
        _labelRenderer->setScaleY(sy);
        _normalScaleValueX = sx;
        _normalScaleValueY = sy;
    }
    _labelRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

Node* Text::getVirtualRenderer()
{
    return _labelRenderer;
}

Size Text::getVirtualRendererSize() const
{
    return _labelRenderer->getContentSize();
}

Widget* Text::createCloneInstance()
{
    return Text::create();
}

void Text::copySpecialProperties(Widget* widget)
{
    auto* label = dynamic_cast<Text*>(widget);
    // A null pointer or a widget of another kind leaves this text unchanged.
    if (!label) return;
    setFontName(label->_fontName);
    setFontSize(label->getFontSize());
    setString(label->getString());
    setTouchScaleChangeEnabled(label->_touchScaleChangeEnabled);
    setTextHorizontalAlignment(label->getTextHorizontalAlignment());
    setTextVerticalAlignment(label->getTextVerticalAlignment());
    setTextAreaSize(label->getTextAreaSize());
    // Comes last, because setContentSize first settles the fit that the setters above left pending
    // and then applies the model's size. Reading the model's size settles its own pending fit as
    // well.
    setContentSize(label->getContentSize());
}

} // namespace ui
} // namespace talp
