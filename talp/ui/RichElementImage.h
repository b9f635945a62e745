// An image placed inline in rich text.
#pragma once

#include <string>

#include "talp/ui/RichElement.h"

namespace talp {
namespace ui {

// Carries an image path as a rich-text element. The constructor sets the IMAGE kind, which
// RichText checks against the real class before it casts.
class RichElementImage : public RichElement
{
public:
    RichElementImage() { _type = Type::IMAGE; }
    ~RichElementImage() override = default;

    static RichElementImage* create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);
    bool init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath);

    const std::string& getFilePath() const { return _filePath; }

protected:
    // Stays empty until init, so it is read only after create succeeds.
    std::string _filePath;
};

} // namespace ui
} // namespace talp
