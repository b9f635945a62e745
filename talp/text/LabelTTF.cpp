/*
 * Shows a string in a system font by delegating to one inner Label, which holds the text, font,
 * effects and alignment; this node keeps no copies of them. Setters that can change the measured
 * size write to the inner label and raise _contentDirty. The size comes back through
 * adoptLabelSize, called from visit before drawing and from getContentSize and getBoundingBox when
 * someone measures. The init functions write through _renderLabel without checking it, so they
 * depend on the constructor having made it.
 */
#include "talp/text/LabelTTF.h"

#include <new>

#include "talp/foundation/StringUtils.h"
#include "talp/text/Label.h"

namespace talp {

LabelTTF::LabelTTF()
{
    _renderLabel = Label::create();
    if (_renderLabel) {
        // The child hangs by its bottom-left corner, so its box starts at this node's own
        // lower-left corner and the two boxes coincide once the size is adopted.
        _renderLabel->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        addChild(_renderLabel);
    }
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    _contentDirty = false;
    setCascadeColorEnabled(true);
    setCascadeOpacityEnabled(true);
}

LabelTTF::~LabelTTF() = default;

LabelTTF* LabelTTF::create()
{
    // The nothrow form yields null when memory runs out, so callers get a null label here instead
    // of an exception.
    auto* label = new (std::nothrow) LabelTTF();
    if (label) label->autorelease();
    return label;
}

LabelTTF* LabelTTF::create(const std::string& string, const std::string& fontName, float fontSize,
                           const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    auto* label = new (std::nothrow) LabelTTF();
    if (!label) return nullptr;
    // The result can be ignored because initWithString returns true on every path.
    label->initWithString(string, fontName, fontSize, dimensions, hAlignment, vAlignment);
    label->autorelease();
    return label;
}

LabelTTF* LabelTTF::createWithFontDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    auto* label = new (std::nothrow) LabelTTF();
    if (!label) return nullptr;
    label->initWithStringAndTextDefinition(string, textDefinition);
    label->autorelease();
    return label;
}

bool LabelTTF::initWithString(const std::string& string, const std::string& fontName, float fontSize,
                              const Size& dimensions, TextHAlignment hAlignment, TextVAlignment vAlignment)
{
    _renderLabel->setString(string);
    _renderLabel->setSystemFontSize(fontSize);
    // The casts drop fractions: a box 100.7 wide becomes 100.
    _renderLabel->setDimensions(static_cast<unsigned int>(dimensions.width),
                                static_cast<unsigned int>(dimensions.height));
    _renderLabel->setAlignment(hAlignment, vAlignment);
    _renderLabel->setSystemFontName(fontName);
    // Nothing is measured here; the flag leaves that to the next visit, so several setters in a
    // row cost one size update.
    _contentDirty = true;
    return true;
}

bool LabelTTF::initWithStringAndTextDefinition(const std::string& string, const FontDefinition& textDefinition)
{
    _renderLabel->setFontDefinition(textDefinition);
    _renderLabel->setString(string);
    _contentDirty = true;
    return true;
}

void LabelTTF::setString(const std::string& string)
{
    _renderLabel->setString(string);
    _contentDirty = true;
}

const std::string& LabelTTF::getString() const
{
    // The reference points at the inner label's string, so it must not outlive this node.
    return _renderLabel->getString();
}

void LabelTTF::setTextDefinition(const FontDefinition& theDefinition)
{
    _renderLabel->setFontDefinition(theDefinition);
    _contentDirty = true;
}

const FontDefinition& LabelTTF::getTextDefinition() const
{
    return _renderLabel->getFontDefinition();
}

void LabelTTF::enableShadow(const Size& shadowOffset, float shadowOpacity, float shadowBlur, bool /*mustUpdateTexture*/)
{
    // The shadow is black, with opacity given from 0 to 1 and scaled to a byte: 0.5 gives 127.5,
    // stored as 127. The blur loses its fraction too.
    _renderLabel->enableShadow(Color4B(0, 0, 0, static_cast<uint8_t>(shadowOpacity * 255)), shadowOffset,
                               static_cast<int>(shadowBlur));
    _contentDirty = true;
}

void LabelTTF::disableShadow(bool /*mustUpdateTexture*/)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::enableStroke(const Color3B& strokeColor, float strokeSize, bool /*mustUpdateTexture*/)
{
    _renderLabel->enableOutline(Color4B(strokeColor), static_cast<int>(strokeSize));
    _contentDirty = true;
}

void LabelTTF::disableStroke(bool /*mustUpdateTexture*/)
{
    _renderLabel->disableEffect();
    _contentDirty = true;
}

void LabelTTF::setFontFillColor(const Color3B& tintColor, bool /*mustUpdateTexture*/)
{
    // A new text colour leaves the measured size alone, so the dirty flag stays as it was.
    _renderLabel->setTextColor(Color4B(tintColor));
}

TextHAlignment LabelTTF::getHorizontalAlignment() const
{
    return _renderLabel->getHorizontalAlignment();
}

void LabelTTF::setHorizontalAlignment(TextHAlignment alignment)
{
    // The inner label takes both alignments in one call, so the vertical one is read back and
    // passed along unchanged.
    _renderLabel->setAlignment(alignment, _renderLabel->getVerticalAlignment());
    _contentDirty = true;
}

TextVAlignment LabelTTF::getVerticalAlignment() const
{
    return _renderLabel->getVerticalAlignment();
}

void LabelTTF::setVerticalAlignment(TextVAlignment verticalAlignment)
{
    _renderLabel->setAlignment(_renderLabel->getHorizontalAlignment(), verticalAlignment);
    _contentDirty = true;
}

const Size& LabelTTF::getDimensions() const
{
    return _renderLabel->getDimensions();
}

void LabelTTF::setDimensions(const Size& dim)
{
    _renderLabel->setDimensions(static_cast<unsigned int>(dim.width), static_cast<unsigned int>(dim.height));
    _contentDirty = true;
}

float LabelTTF::getFontSize() const
{
    return _renderLabel->getSystemFontSize();
}

void LabelTTF::setFontSize(float fontSize)
{
    _renderLabel->setSystemFontSize(fontSize);
    _contentDirty = true;
}

const std::string& LabelTTF::getFontName() const
{
    return _renderLabel->getSystemFontName();
}

void LabelTTF::setFontName(const std::string& fontName)
{
    _renderLabel->setSystemFontName(fontName);
    _contentDirty = true;
}

void LabelTTF::setBlendFunc(const BlendFunc& blendFunc)
{
    _renderLabel->setBlendFunc(blendFunc);
}

const BlendFunc& LabelTTF::getBlendFunc() const
{
    return _renderLabel->getBlendFunc();
}

void LabelTTF::setFlippedX(bool flippedX)
{
    // The flip is a mirrored scale on the inner label, leaving this node's own scale free for
    // callers. It overwrites a horizontal scale set directly on the inner label.
    _renderLabel->setScaleX(flippedX ? -1.0f : 1.0f);
}

void LabelTTF::setFlippedY(bool flippedY)
{
    _renderLabel->setScaleY(flippedY ? -1.0f : 1.0f);
}

void LabelTTF::adoptLabelSize() const
{
    // The node's size is a cache of the inner label's, refreshed while measuring.
    const_cast<LabelTTF*>(this)->Node::setContentSize(_renderLabel->getContentSize());
    // Clearing the flag here, in a const method, is why it is declared mutable.
    _contentDirty = false;
}

void LabelTTF::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    // Work done directly on getRenderLabel does not raise the flag, so a visit alone will not pick
    // up a size changed that way.
    if (_contentDirty) adoptLabelSize();
    Node::visit(renderer, parentTransform, parentFlags);
}

const Size& LabelTTF::getContentSize() const
{
    // Adopts without looking at the flag, so a measurement also sees changes made directly on the
    // inner label. The stored size must be refreshed before the base class returns its reference.
    adoptLabelSize();
    return Node::getContentSize();
}

Rect LabelTTF::getBoundingBox() const
{
    // Node computes the box from the stored size, which therefore has to be current first.
    adoptLabelSize();
    return Node::getBoundingBox();
}

std::string LabelTTF::getDescription() const
{
    return StringUtils::format("<LabelTTF | FontName = %s, FontSize = %f, Label = '%s'>",
                               _renderLabel->getSystemFontName().c_str(), _renderLabel->getSystemFontSize(),
                               _renderLabel->getString().c_str());
}

} // namespace talp
