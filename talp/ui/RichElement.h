// One piece of rich-text content: its kind, a tag, and the colour and opacity it
// is drawn with.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/foundation/Types.h"

namespace talp {
namespace ui {

class RichElement : public Ref
{
public:
    enum class Type : int32_t
    {
        TEXT = 0,
        IMAGE = 1,
        CUSTOM = 2,
    };

    RichElement() = default;
    ~RichElement() override = default;

    bool init(int tag, const Color3B& color, uint8_t opacity);

    Type getType() const { return _type; }
    int getTag() const { return _tag; }
    const Color3B& getColor() const { return _color; }
    uint8_t getOpacity() const { return _opacity; }

protected:
    Type _type = Type::TEXT;
    int32_t _tag = 0;
    Color3B _color;
    uint8_t _opacity = 255;
};

} // namespace ui
} // namespace talp
