// Font files from the input through FreeType: plain, with an outline and as a distance field,
// at sizes from the input; glyph images, kerning, heights and an atlas of a few letters. The
// first byte is the size, the second picks the kind; the rest is the font file.
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/FontFreeType.h"

#include <cstdint>
#include <cstdio>
#include <string>

namespace {

const char16_t* const kText = u"Ag\u00e9\u4e2d \u200b\U0001F600";

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (!fuzz::attachHeadlessView()) std::fprintf(stderr, "fuzz: no headless GL view\n");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2) return 0;
    const int fontSize = data[0] == 0xFF ? 4096 : int(data[0]) - 8;
    const bool distanceField = data[1] & 1;
    const int outline = (data[1] >> 1) & 3;
    const auto glyphs = static_cast<talp::GlyphSet>((data[1] >> 3) & 3);
    // A new name each time: the face data of a file name is held and shared.
    static unsigned counter = 0;
    const std::string path =
        fuzz::writeInput(data + 2, size - 2, ("-" + std::to_string(counter++ % 4) + ".ttf").c_str());
    if (path.empty()) return 0;
    talp::FontFreeType* font = talp::FontFreeType::create(
        path, fontSize, glyphs, glyphs == talp::GlyphSet::CUSTOM ? "xyz\xc3\xa9" : nullptr, distanceField, outline);
    if (font) {
        font->getMaxHeight();
        font->getAscender();
        int letters = 0;
        delete[] font->getHorizontalKernings(kText, letters);
        for (const char16_t* c = kText; *c; ++c) {
            long width = 0, height = 0;
            talp::Rect rect;
            int advance = 0;
            unsigned char* bitmap = font->getGlyphBitmap(*c, width, height, rect, advance);
            if (bitmap && outline > 0) delete[] bitmap;
        }
        // The atlas takes over the font's reference.
        if (talp::FontAtlas* atlas = font->createAtlas()) {
            atlas->prepareLetters(kText);
            atlas->release();
        }
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
