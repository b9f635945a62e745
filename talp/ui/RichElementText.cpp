/*
 * Builds a text element from a string, a font name and a size; these are only stored, and RichText
 * turns them into one or more labels when it lays out.
 */
#include "talp/ui/RichElementText.h"

#include <new>

namespace talp {
namespace ui {

RichElementText* RichElementText::create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                         const std::string& fontName, float fontSize)
{
    auto* element = new (std::nothrow) RichElementText();
    if (element && element->init(tag, color, opacity, text, fontName, fontSize)) {
        element->autorelease();
        return element;
    }
    // Covers a failed init as well as a failed allocation, where the pointer is null and delete
    // does nothing.
    delete element;
    return nullptr;
}

bool RichElementText::init(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                           const std::string& fontName, float fontSize)
{
    if (!RichElement::init(tag, color, opacity)) return false;
    _text = text;
    _fontName = fontName;
    _fontSize = fontSize;
    return true;
}

} // namespace ui
} // namespace talp
