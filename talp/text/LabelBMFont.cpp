/*
 * Keeps the older bitmap-font interface alive by forwarding to an inner Label, which does the
 * layout and drawing. The constructor creates that label and adds it as a child; initWithString
 * then gives it a font, a line width, an alignment and the text. Setters that can alter the layout
 * pass the value on and mostly call adoptLabelSize, while getContentSize copies the size again on
 * every read. Letters are also looked up in the inner label, by index or by tag.
 */
#include "talp/text/LabelBMFont.h"

#include <new>

#include "talp/foundation/StringUtils.h"
#include "talp/text/Label.h"

namespace talp {

LabelBMFont::LabelBMFont()
{
    _label = Label::create();
    if (_label) {
        // With its bottom left corner as anchor, the inner label fills the same box as this node,
        // whose size is copied from it.
        _label->setAnchorPoint(Vec2::ANCHOR_BOTTOM_LEFT);
        addChild(_label);
    }
    setAnchorPoint(Vec2::ANCHOR_MIDDLE);
    // Opacity set on this node has to reach the inner label, which is what draws the text.
    setCascadeOpacityEnabled(true);
}

LabelBMFont::~LabelBMFont() = default;

LabelBMFont* LabelBMFont::create()
{
    auto* label = new (std::nothrow) LabelBMFont();
    if (label) label->autorelease();
    return label;
}

LabelBMFont* LabelBMFont::create(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    auto* label = new (std::nothrow) LabelBMFont();
    if (label && label->initWithString(str, fntFile, width, alignment, imageOffset)) {
        label->autorelease();
        return label;
    }
    delete label;
    return nullptr;
}

bool LabelBMFont::initWithString(const std::string& str, const std::string& fntFile, float width,
                                 TextHAlignment alignment, const Vec2& imageOffset)
{
    // The font comes first: if it fails to load, the method returns before _fntFile or the text
    // changes, and create deletes the object.
    if (!_label || !_label->setBMFontFilePath(fntFile, imageOffset)) return false;
    _fntFile = fntFile;
    // The width loses its fraction here: 120.7 becomes a limit of 120.
    _label->setMaxLineWidth(static_cast<unsigned int>(width));
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    _label->setString(str);
    adoptLabelSize();
    return true;
}

void LabelBMFont::adoptLabelSize() const
{
    // The node's size is a cache of the inner label's.
    const_cast<LabelBMFont*>(this)->Node::setContentSize(_label->getContentSize());
}

void LabelBMFont::setString(const std::string& newString)
{
    _label->setString(newString);
    adoptLabelSize();
}

const std::string& LabelBMFont::getString() const
{
    return _label->getString();
}

void LabelBMFont::setAlignment(TextHAlignment alignment)
{
    // The inner setter takes both alignments, so the current vertical one is read back and passed
    // in unchanged.
    _label->setAlignment(alignment, _label->getVerticalAlignment());
    adoptLabelSize();
}

void LabelBMFont::setWidth(float width)
{
    _label->setMaxLineWidth(static_cast<unsigned int>(width));
    adoptLabelSize();
}

void LabelBMFont::setLineBreakWithoutSpace(bool breakWithoutSpace)
{
    _label->setLineBreakWithoutSpace(breakWithoutSpace);
    adoptLabelSize();
}

void LabelBMFont::setFntFile(const std::string& fntFile, const Vec2& imageOffset)
{
    if (fntFile == _fntFile) return;
    _fntFile = fntFile;
    _label->setBMFontFilePath(fntFile, imageOffset);
}

void LabelBMFont::setBlendFunc(const BlendFunc& blendFunc)
{
    _label->setBlendFunc(blendFunc);
}

const BlendFunc& LabelBMFont::getBlendFunc() const
{
    return _label->getBlendFunc();
}

Sprite* LabelBMFont::getLetter(int index)
{
    return _label->getLetter(index);
}

Node* LabelBMFont::getChildByTag(int tag) const
{
    return _label->getLetter(tag);
}

void LabelBMFont::setColor(const Color3B& color)
{
    // Only the inner label is coloured; this node's own colour fields are not written.
    _label->setColor(color);
}

void LabelBMFont::setOpacityModifyRGB(bool isOpacityModifyRGB)
{
    _label->setOpacityModifyRGB(isOpacityModifyRGB);
    // The inner label is itself one of the children and gets the value a second time, which costs
    // nothing because Label returns early when the flag is unchanged.
    for (Node* child : _children)
        child->setOpacityModifyRGB(isOpacityModifyRGB);
}

bool LabelBMFont::isOpacityModifyRGB() const
{
    return _label->isOpacityModifyRGB();
}

const Size& LabelBMFont::getContentSize() const
{
    // Refreshing on read keeps the size right after changes that did not copy it, such as one made
    // directly through getRenderLabel.
    adoptLabelSize();
    return Node::getContentSize();
}

Rect LabelBMFont::getBoundingBox() const
{
    return Node::getBoundingBox();
}

std::string LabelBMFont::getDescription() const
{
    return StringUtils::format("<LabelBMFont | Tag = %d, Label = '%s'>", _tag, _label->getString().c_str());
}

} // namespace talp
