/*
 * Draws a string from a character-map image through a Label. setProperty loads the map and the
 * text together, while setString changes the text alone; both then pass the label's new size to
 * the widget and mark the label for adapting. adaptRenderers later scales and centres the label
 * within the content size. The arguments are kept in members so that a clone can be built by a
 * single setProperty call.
 */
#include "talp/ui/TextAtlas.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/text/Label.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_textAtlasType("TextAtlas", &TextAtlas::createInstance);
}

TextAtlas::TextAtlas() = default;
TextAtlas::~TextAtlas() = default;

TextAtlas* TextAtlas::create(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                             int itemHeight, const std::string& startCharMap)
{
    // Uses the create without arguments, which gives an empty widget, and then fills it; null is
    // passed on if that fails.
    TextAtlas* widget = create();
    if (!widget) return nullptr;
    widget->setProperty(stringValue, charMapFile, itemWidth, itemHeight, startCharMap);
    return widget;
}

Ref* TextAtlas::createInstance()
{
    return TextAtlas::create();
}

std::string TextAtlas::getDescription() const
{
    return "TextAtlas";
}

void TextAtlas::initRenderer()
{
    _labelAtlasRenderer = Label::create();
    // The centre anchor matches adaptRenderers, which puts the label at half the content size.
    _labelAtlasRenderer->setAnchorPoint(Vec2(0.5f, 0.5f));
    addProtectedChild(_labelAtlasRenderer, -1, -1);
}

// The start map gives the code of the image's first cell: "0" gives 48, so the digit 3, code 51,
// is three cells further on. Going through unsigned char keeps bytes above 127 from turning
// negative.
void TextAtlas::setProperty(const std::string& stringValue, const std::string& charMapFile, int itemWidth,
                            int itemHeight, const std::string& startCharMap)
{
    _stringValue = stringValue;
    _charMapFileName = charMapFile;
    _itemWidth = itemWidth;
    _itemHeight = itemHeight;
    _startCharMap = startCharMap;
    // Only the first character of the start map counts; an empty map starts at code 0.
    const int startCode = startCharMap.empty() ? 0 : static_cast<unsigned char>(startCharMap[0]);
    // The map goes in before the string, and the size is read after both, so it is measured with
    // the new cells.
    _labelAtlasRenderer->setCharMap(charMapFile, itemWidth, itemHeight, startCode);
    _labelAtlasRenderer->setString(stringValue);
    fitContentSizeToTexture(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::setString(const std::string& value)
{
    // Compared with the label's own text; equal text needs neither a new layout nor a new size.
    if (value == _labelAtlasRenderer->getString()) return;
    _stringValue = value;
    _labelAtlasRenderer->setString(value);
    fitContentSizeToTexture(_labelAtlasRenderer->getContentSize());
    _labelAtlasRendererAdaptDirty = true;
}

const std::string& TextAtlas::getString() const
{
    return _labelAtlasRenderer->getString();
}

ssize_t TextAtlas::getStringLength() const
{
    return _labelAtlasRenderer->getStringLength();
}

void TextAtlas::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelAtlasRendererAdaptDirty = true;
}

void TextAtlas::adaptRenderers()
{
    if (!_labelAtlasRendererAdaptDirty) return;
    // Cleared at the start, so the early return below also counts as adapted. A later change of
    // text or size raises it again.
    _labelAtlasRendererAdaptDirty = false;
    if (_ignoreSize) {
        _labelAtlasRenderer->setScale(1.0f);
    } else {
        const Size t = _labelAtlasRenderer->getContentSize();
        // Without extent, as with an empty text, there is no ratio to compute and the divisions
        // below would be by zero.
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _labelAtlasRenderer->setScale(1.0f);
            return;
        }
        // The axes are scaled separately: a label of 60 by 20 in a content of 120 by 30 gets 2 and
        // 1.5, so the digits may be distorted.
        _labelAtlasRenderer->setScaleX(_contentSize.width / t.width);
        _labelAtlasRenderer->setScaleY(_contentSize.height / t.height);
    }
    _labelAtlasRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

Node* TextAtlas::getVirtualRenderer()
{
    return _labelAtlasRenderer;
}

Size TextAtlas::getVirtualRendererSize() const
{
    return _labelAtlasRenderer->getContentSize();
}

Widget* TextAtlas::createCloneInstance()
{
    return TextAtlas::create();
}

void TextAtlas::copySpecialProperties(Widget* widget)
{
    auto* text = dynamic_cast<TextAtlas*>(widget);
    if (!text) return;
    // Replays the model's five stored values. Being the same kind of call as in create, it also
    // fits the clone's size.
    setProperty(text->_stringValue, text->_charMapFileName, text->_itemWidth, text->_itemHeight, text->_startCharMap);
}

} // namespace ui
} // namespace talp
