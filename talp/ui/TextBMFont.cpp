/*
 * Shows a string in a bitmap font through a Label, accepting font and text in either order.
 * _stringValue holds the wanted text from the start, and the label receives it once setFntFile has
 * named a font. From then on setString passes text straight to the label, and both setters refit
 * the widget and mark the label for adapting. adaptRenderers then scales and centres it.
 */
#include "talp/ui/TextBMFont.h"

#include <new>

#include "talp/foundation/ObjectFactory.h"
#include "talp/text/Label.h"

namespace talp {
namespace ui {

namespace {
ObjectFactory::TypeInfo s_textBMFontType("TextBMFont", &TextBMFont::createInstance);
}

TextBMFont::TextBMFont() = default;
TextBMFont::~TextBMFont() = default;

TextBMFont* TextBMFont::create(const std::string& text, const std::string& filename)
{
    TextBMFont* widget = create();
    if (!widget) return nullptr;
    // With the font set first, the text is laid out once in its final form by setString.
    widget->setFntFile(filename);
    widget->setString(text);
    return widget;
}

Ref* TextBMFont::createInstance()
{
    return TextBMFont::create();
}

std::string TextBMFont::getDescription() const
{
    return "TextBMFont";
}

void TextBMFont::initRenderer()
{
    _labelBMFontRenderer = Label::create();
    addProtectedChild(_labelBMFontRenderer, -1, -1);
}

void TextBMFont::setFntFile(const std::string& fileName)
{
    // An empty name keeps the current font. This also lets a widget without a font be cloned: the
    // copy skips the font and just stores the text.
    if (fileName.empty()) return;
    _fntFileName = fileName;
    _labelBMFontRenderer->setBMFontFilePath(fileName, Vec2::ZERO);
    _fntFileHasInit = true;
    // Shows the text given before the font arrived.
    _labelBMFontRenderer->setString(_stringValue);
    // Read after font and text are both in place, since either of them changes the label's size.
    fitContentSizeToTexture(_labelBMFontRenderer->getContentSize());
    _labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::setString(const std::string& value)
{
    if (value == _labelBMFontRenderer->getString()) {
        // Before the font arrives the label's text lags behind _stringValue, so a match with the
        // label does not mean the stored text is current. Without this line an earlier text would
        // appear when the font is set.
        _stringValue = value;
        return;
    }
    _stringValue = value;
    // The text waits in _stringValue; setFntFile hands it to the label.
    if (!_fntFileHasInit) return;
    _labelBMFontRenderer->setString(value);
    fitContentSizeToTexture(_labelBMFontRenderer->getContentSize());
    _labelBMFontRendererAdaptDirty = true;
}

ssize_t TextBMFont::getStringLength() const
{
    return _labelBMFontRenderer->getStringLength();
}

void TextBMFont::onSizeChanged()
{
    Widget::onSizeChanged();
    _labelBMFontRendererAdaptDirty = true;
}

void TextBMFont::adaptRenderers()
{
    if (!_labelBMFontRendererAdaptDirty) return;
    // Lowered before the work, so the return for a label without extent does not leave it raised.
    _labelBMFontRendererAdaptDirty = false;
    if (_ignoreSize) {
        _labelBMFontRenderer->setScale(1.0f);
    } else {
        const Size t = _labelBMFontRenderer->getContentSize();
        if (t.width <= 0.0f || t.height <= 0.0f) {
            _labelBMFontRenderer->setScale(1.0f);
            return;
        }
        // A label of 80 by 40 in a content of 40 by 40 gets 0.5 across and 1 upwards. If the size
        // is ignored, the scale stays 1.
        _labelBMFontRenderer->setScaleX(_contentSize.width / t.width);
        _labelBMFontRenderer->setScaleY(_contentSize.height / t.height);
    }
    _labelBMFontRenderer->setPosition(_contentSize.width / 2.0f, _contentSize.height / 2.0f);
}

Node* TextBMFont::getVirtualRenderer()
{
    return _labelBMFontRenderer;
}

Size TextBMFont::getVirtualRendererSize() const
{
    return _labelBMFontRenderer->getContentSize();
}

Widget* TextBMFont::createCloneInstance()
{
    return TextBMFont::create();
}

void TextBMFont::copySpecialProperties(Widget* widget)
{
    auto* text = dynamic_cast<TextBMFont*>(widget);
    if (!text) return;
    // Either order would show the same text, but with the font first the clone's label is given
    // the final string directly.
    setFntFile(text->_fntFileName);
    setString(text->_stringValue);
}

} // namespace ui
} // namespace talp
