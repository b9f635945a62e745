/*
 * Draws a text into an RGBA bitmap that fits a texture. Font and text are loaded into a renderer
 * and measured; the bitmap size then follows from the measurement, the requested dimensions and
 * the stroke margin, and only after the size check is memory taken and drawn into. The out values
 * are written last, so every early return gives empty data and leaves them untouched.
 */
#include "talp/platform/Device.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Types.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/DeviceTextRenderer.h"

#include <cmath>
#include <cstdlib>
#include <string>

namespace talp {

namespace {

constexpr int kMaxTextBitmapSizeWithoutGL = 16384;

// "fonts/Marker Felt.ttf" asks for the face "Marker Felt".
std::string faceNameOf(const std::string& fontName)
{
    std::string name = fontName;
    size_t slash = name.find_last_of('/');
    // The directory goes first, so that a dot in it is not taken for the start of the extension:
    // "v1.2/Marker" still gives "Marker".
    if (slash != std::string::npos) name.erase(0, slash + 1);
    size_t dot = name.find_last_of('.');
    if (dot != std::string::npos) name.erase(dot);
    return name;
}

// A dimension as the layout sees it: truncated, 0 (or anything not positive) unconstrained.
unsigned constraintOf(float dimension)
{
    // Written as a negated comparison so that NaN also counts as unconstrained; so does 0.5, which
    // would truncate to 0.
    if (!(dimension >= 1.0f)) return 0;
    // Capped before the conversion, which is undefined for a float beyond the range of unsigned.
    if (dimension >= 2147483647.0f) return 2147483647u;
    return unsigned(dimension);
}

} // namespace

int Device::getMaxTextBitmapSize()
{
    const int gathered = Configuration::getInstance()->getMaxTextureSize();
    return gathered > 0 ? gathered : kMaxTextBitmapSizeWithoutGL;
}

Data Device::getTextureDataForText(const char* text, const FontDefinition& textDefinition, TextAlign align, int& width,
                                   int& height, bool& hasPremultipliedAlpha, int* lines)
{
    Data ret;
    if (!text) return ret;
    // A line taller than the largest texture never fits, and a font loaded at such a size
    // leaves the shared font face broken for every later text of the process.
    if (textDefinition._fontSize > getMaxTextBitmapSize()) {
        refuse("Device: a font size of %d exceeds the largest texture (%d)", int(textDefinition._fontSize),
               getMaxTextBitmapSize());
        return ret;
    }

    std::string why;
    if (!DeviceTextRenderer::canStart(&why)) {
        logError("Device: system-font text is not drawn: the font library needs a thread and none starts (%s)",
                 why.c_str());
        return ret;
    }
    DeviceTextRenderer renderer;
    // An unknown name alone does not fail, as setFont falls back to sans-serif. False means a size
    // of zero or less, or that the fallback cannot be loaded either.
    if (!renderer.setFont(faceNameOf(textDefinition._fontName), textDefinition._fontSize)) {
        refuse("Device: no font for \"%s\" at size %d", textDefinition._fontName.c_str(),
               int(textDefinition._fontSize));
        return ret;
    }
    if (!renderer.setText(text)) {
        refuse("Device: the text is not valid UTF-8");
        return ret;
    }

    const unsigned dimWidth = constraintOf(textDefinition._dimensions.width);
    const unsigned dimHeight = constraintOf(textDefinition._dimensions.height);
    double measuredWidth = 0, measuredHeight = 0;
    renderer.measure(dimWidth, dimHeight, &measuredWidth, &measuredHeight);
    // Read before draw, which lifts the height limit and the ellipsis on the same layout and could
    // change the count.
    const int measuredLines = renderer.measuredLines();

    const FontStroke& stroke = textDefinition._stroke;
    const bool stroked = stroke._strokeEnabled && stroke._strokeSize > 0;
    // Rounded up to whole pixels and added on both sides: a stroke of 1.5 gives a margin of 2 and
    // makes the bitmap 4 pixels wider and higher.
    const double margin = stroked ? std::ceil(double(stroke._strokeSize)) : 0.0;

    // Sizes stay 64-bit and are checked against the largest texture: the bitmap
    // must never be reported smaller than the bytes it holds.
    double bitmapWidth = std::ceil(measuredWidth);
    // A requested dimension is also a minimum. Text measured 80.3 wide takes 81 pixels when
    // unconstrained but 200 in a width of 200, before the margin is added.
    if (dimWidth > bitmapWidth) bitmapWidth = dimWidth;
    bitmapWidth += 2 * margin;
    double bitmapHeight = std::ceil(measuredHeight);
    if (dimHeight > bitmapHeight) bitmapHeight = dimHeight;
    bitmapHeight += 2 * margin;

    const int limit = getMaxTextBitmapSize();
    // An empty text without a requested width ends here quietly, since there is nothing to draw.
    if (!(bitmapWidth >= 1 && bitmapHeight >= 1)) return ret;
    if (bitmapWidth > limit || bitmapHeight > limit) {
        refuse("Device: a text bitmap of %.0f x %.0f exceeds the largest texture (%d)", bitmapWidth, bitmapHeight,
               limit);
        return ret;
    }
    const int w = int(bitmapWidth);
    const int h = int(bitmapHeight);

    double start = 0;
    // Spare height exists only when the requested height exceeds the text. With 100 requested and
    // 40.5 measured, top starts at 0, centre at floor(29.75) = 29 and bottom at floor(59.5) = 59;
    // a vertical nibble other than 1 or 3 counts as bottom.
    if (dimHeight > 0 && dimHeight > std::ceil(measuredHeight)) {
        const unsigned vertical = (unsigned(align) >> 4) & 0x0F;
        if (vertical == 1)
            start = 0;
        else if (vertical == 3)
            start = std::floor((dimHeight - measuredHeight) / 2);
        else
            start = std::floor(dimHeight - measuredHeight);
    }

    const unsigned horizontal = unsigned(align) & 0x0F;
    const DeviceTextRenderer::Align hAlign = horizontal == 2   ? DeviceTextRenderer::Align::Right
                                             : horizontal == 3 ? DeviceTextRenderer::Align::Centre
                                                               : DeviceTextRenderer::Align::Left;

    const size_t byteCount = size_t(w) * size_t(h) * 4;
    // The zeroed memory matters: draw paints glyphs without clearing the surface, so the pixels
    // around them stay transparent only because they start at 0.
    auto* bytes = static_cast<unsigned char*>(std::calloc(byteCount, 1));
    if (!bytes) {
        refuse("Device: no memory for a text bitmap of %d x %d", w, h);
        return ret;
    }
    DeviceTextRenderer::Pen fill{textDefinition._fontFillColor.r, textDefinition._fontFillColor.g,
                                 textDefinition._fontFillColor.b};
    DeviceTextRenderer::Pen outline{stroke._strokeColor.r, stroke._strokeColor.g, stroke._strokeColor.b};
    // The margin is added to the top offset here, keeping room for the outline above the first
    // line. A stroke width of 0 makes draw skip the outline.
    if (!renderer.draw(bytes, w, h, margin + start, hAlign, fill, stroked ? double(stroke._strokeSize) : 0.0,
                       outline)) {
        std::free(bytes);
        logError("Device: cannot draw a text bitmap of %d x %d", w, h);
        return ret;
    }

    width = w;
    height = h;
    hasPremultipliedAlpha = true;
    if (lines) *lines = measuredLines;
    // From here the buffer belongs to the returned data; until this point each failure has to free
    // it here.
    ret.fastSet(bytes, ssize_t(byteCount));
    return ret;
}

} // namespace talp
