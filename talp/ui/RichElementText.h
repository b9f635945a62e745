// A run of rich text in its own font and size.
#pragma once

#include <string>

#include "talp/ui/RichElement.h"

namespace talp {
namespace ui {

class RichElementText : public RichElement
{
public:
    RichElementText() { _type = Type::TEXT; }
    ~RichElementText() override = default;

    // The font name is a font file when such a file exists, else a system font name.
    static RichElementText* create(int tag, const Color3B& color, uint8_t opacity, const std::string& text,
                                   const std::string& fontName, float fontSize);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& text, const std::string& fontName,
              float fontSize);

    const std::string& getText() const { return _text; }
    const std::string& getFontName() const { return _fontName; }
    float getFontSize() const { return _fontSize; }

protected:
    std::string _text;
    std::string _fontName;
    float _fontSize = 0.0f;
};

} // namespace ui
} // namespace talp
