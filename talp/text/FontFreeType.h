// TrueType/OpenType font rasterised through FreeType, optionally with an outline
// (two-byte pixels) or as a distance field; the face data of a file is shared.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "talp/foundation/Rect.h"
#include "talp/text/Font.h"

typedef struct FT_FaceRec_* FT_Face;
typedef struct FT_StrokerRec_* FT_Stroker;

namespace talp {

class FontFreeType : public Font
{
public:
    static constexpr int DistanceMapSpread = 3;
    static constexpr int PageWidth = 512;

    // One reference, not autoreleased; null when the face cannot be opened.
    static FontFreeType* create(const std::string& fontName, int fontSize, GlyphSet glyphs, const char* customGlyphs,
                                bool distanceFieldEnabled = false, int outline = 0);
    static void shutdownFreeType();
    // Number of font files whose bytes are held (tests and diagnostics).
    static size_t cachedFaceDataCount();
    static bool isFaceDataCached(const std::string& path);

    FontAtlas* createAtlas() override;
    int* getHorizontalKernings(const std::u16string& text, int& outNumLetters) const override;
    bool fillHorizontalKernings(const std::u16string& text, std::vector<int>& out, size_t kept = 0) const override;
    int getMaxHeight() const override;
    virtual int getAscender() const;

    // The image is FreeType's own unless the font has an outline (then the caller frees it with delete[]).
    virtual unsigned char* getGlyphBitmap(char16_t unit, long& outWidth, long& outHeight, Rect& outRect, int& xAdvance);
    virtual void renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                              long bitmapHeight);

    bool isDistanceFieldEnabled() const { return _distanceFieldEnabled; }
    float getOutlineSize() const { return _outlineSize; }
    const std::string& getFontName() const { return _fontName; }
    FT_Face getFace() const { return _face; }

    // Distance field of an 8-bit image, (width + 6) x (height + 6) bytes, allocated with new[].
    static unsigned char* makeDistanceMap(const unsigned char* img, long width, long height);

protected:
    FontFreeType(bool distanceFieldEnabled, int outline);
    ~FontFreeType() override;

    bool createFontObject(const std::string& fontName, int fontSize);
    unsigned char* getGlyphBitmapWithOutline(char16_t unit, long& outMinX, long& outMinY, long& outMaxX, long& outMaxY);

private:
    // The kerning in pixels of the pair (first, second); ASCII pairs are asked of FreeType once.
    int kerningOf(char16_t first, char16_t second) const;

    static constexpr int kKernedUnits = 128;
    static constexpr int16_t kUnknownKerning = INT16_MIN;

    FT_Face _face = nullptr;
    // By first * kKernedUnits + second, kUnknownKerning until asked; made at the first text.
    mutable std::unique_ptr<int16_t[]> _asciiKernings;
    FT_Stroker _stroker = nullptr;
    std::string _fontName;
    bool _distanceFieldEnabled = false;
    float _outlineSize = 0;
    bool _faceDataHeld = false;
};

} // namespace talp
