/*
 * Builds an image element around a file path; no image is loaded here, since RichText makes the
 * sprite from the path when it lays out.
 */
#include "talp/ui/RichElementImage.h"

#include <new>

namespace talp {
namespace ui {

RichElementImage* RichElementImage::create(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    auto* element = new (std::nothrow) RichElementImage();
    if (element && element->init(tag, color, opacity, filePath)) {
        element->autorelease();
        return element;
    }
    // Also reached with null after a failed allocation, where delete does nothing.
    delete element;
    return nullptr;
}

bool RichElementImage::init(int tag, const Color3B& color, uint8_t opacity, const std::string& filePath)
{
    if (!RichElement::init(tag, color, opacity)) return false;
    _filePath = filePath;
    return true;
}

} // namespace ui
} // namespace talp
