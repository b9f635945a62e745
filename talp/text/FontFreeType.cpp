/*
 * Opens TrueType files through FreeType and turns single characters into images, either plain,
 * outlined or as a distance field. create sets up the face over file bytes shared by fonts of the
 * same name; the atlas then calls getGlyphBitmap for each new letter and passes the result to
 * renderCharAt, which writes it into the page. Each letter must be drawn before the next is
 * fetched, since a plain bitmap lives in FreeType's glyph slot and is lost on the next load.
 * FreeType's measures are in 1/64 pixel, so >> 6 turns them into whole pixels.
 */
#include "talp/text/FontFreeType.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_GLYPH_H
#include FT_STROKER_H
#include FT_OUTLINE_H

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "talp/foundation/Data.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/StringUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/text/ContentScale.h"
#include "talp/text/DistanceField.h"
#include "talp/text/FontAtlas.h"
#include "talp/text/TextDirectorHost.h"

namespace talp {

namespace {

FT_Library s_library = nullptr;
bool s_libraryInitialised = false;

// The bytes of one font file and the number of fonts using them. FreeType reads this memory
// without copying it, so an entry has to outlive its faces.
struct FaceData
{
    Data data;
    unsigned int count = 0;
};
std::unordered_map<std::string, FaceData>& faceDataTable()
{
    static std::unordered_map<std::string, FaceData> table;
    return table;
}

FT_Library library()
{
    // The flag is set on success alone, so a failed start is tried again at the next call.
    if (!s_libraryInitialised) {
        if (FT_Init_FreeType(&s_library) != 0) return nullptr;
        s_libraryInitialised = true;
        // The director closes the library when it ends, through the text host.
        reportMissingTextDirectorHost("FontFreeType");
    }
    return s_library;
}

} // namespace

// The font comes back with its creation reference, not autoreleased, and createAtlas releases it.
// On failure the destructor undoes whatever createFontObject had taken.
FontFreeType* FontFreeType::create(const std::string& fontName, int fontSize, GlyphSet glyphs, const char* customGlyphs,
                                   bool distanceFieldEnabled, int outline)
{
    // An outlined glyph is two-byte pixels, which a distance field cannot take: the outline
    // wins, as the atlas cache decides.
    FontFreeType* font = new FontFreeType(distanceFieldEnabled && outline <= 0, outline);
    font->setGlyphSet(glyphs, customGlyphs);
    if (!font->createFontObject(fontName, fontSize)) {
        delete font;
        return nullptr;
    }
    return font;
}

// Closing the library also destroys its faces, so the fonts have to be gone before this. With the
// flag cleared, library() can start a new one later.
void FontFreeType::shutdownFreeType()
{
    if (s_libraryInitialised) {
        FT_Done_FreeType(s_library);
        s_library = nullptr;
        s_libraryInitialised = false;
    }
}

size_t FontFreeType::cachedFaceDataCount()
{
    return faceDataTable().size();
}

bool FontFreeType::isFaceDataCached(const std::string& path)
{
    return faceDataTable().count(path) != 0;
}

FontFreeType::FontFreeType(bool distanceFieldEnabled, int outline) : _distanceFieldEnabled(distanceFieldEnabled)
{
    if (outline > 0) {
        // An outline of 2 at content scale 2 is 4 pixels, or 256 in 1/64 pixel. Without a stroker
        // getGlyphBitmapWithOutline returns null and the letters count as missing.
        _outlineSize = outline * textContentScale();
        FT_Library lib = library();
        if (lib && FT_Stroker_New(lib, &_stroker) == 0) {
            FT_Stroker_Set(_stroker, FT_Fixed(_outlineSize * 64), FT_STROKER_LINECAP_ROUND, FT_STROKER_LINEJOIN_ROUND,
                           0);
        } else {
            _stroker = nullptr;
        }
    }
}

FontFreeType::~FontFreeType()
{
    if (_stroker) FT_Stroker_Done(_stroker);
    // The face goes before the file bytes it reads from, which are freed with the last font that
    // uses them.
    if (_face) FT_Done_Face(_face);
    if (_faceDataHeld) {
        auto& table = faceDataTable();
        auto it = table.find(_fontName);
        if (it != table.end() && --it->second.count == 0) table.erase(it);
    }
}

bool FontFreeType::createFontObject(const std::string& fontName, int fontSize)
{
    _fontName = fontName;
    auto& table = faceDataTable();
    auto it = table.find(fontName);
    if (it != table.end()) {
        it->second.count += 1;
    } else {
        FaceData entry;
        entry.count = 1;
        entry.data = FileUtils::getInstance()->getDataFromFile(fontName);
        it = table.emplace(fontName, std::move(entry)).first;
    }
    // Set before the first check, so the destructor gives the count back after a failure below. An
    // unreadable file thus leaves no entry behind, and the next attempt reads it again.
    _faceDataHeld = true;
    if (it->second.data.isNull()) {
        logError("FontFreeType: cannot read font file %s", fontName.c_str());
        return false;
    }
    FT_Library lib = library();
    if (!lib) return false;
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, it->second.data.getBytes(), FT_Long(it->second.data.getSize()), 0, &face) != 0) {
        return refuse("FontFreeType: %s is not a font FreeType reads", fontName.c_str());
    }
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0) {
        FT_Done_Face(face);
        return false;
    }
    // At 72 dpi a point equals a pixel: size 24 at content scale 2 gives 24 * 64 * 2 = 3072, which
    // is 48 pixels.
    FT_F26Dot6 size = FT_F26Dot6(fontSize * 64.0f * textContentScale());
    if (FT_Set_Char_Size(face, size, size, 72, 72) != 0) {
        FT_Done_Face(face);
        return false;
    }
    _face = face;
    return true;
}

int FontFreeType::getMaxHeight() const
{
    return _face ? int(_face->size->metrics.height >> 6) : 0;
}

int FontFreeType::getAscender() const
{
    return _face ? int(_face->size->metrics.ascender >> 6) : 0;
}

// Whole pixels to add between two units, negative when they move closer. Pairs below kKernedUnits
// are remembered in a square table made on first use; a 0 is stored too, so pairs without kerning
// are not asked for twice. A character without a glyph gives 0. The face must be open, which both
// callers check.
int FontFreeType::kerningOf(char16_t first, char16_t second) const
{
    const bool ascii = first < kKernedUnits && second < kKernedUnits;
    int16_t* cached = nullptr;
    if (ascii) {
        if (!_asciiKernings) {
            _asciiKernings.reset(new int16_t[kKernedUnits * kKernedUnits]);
            std::fill(_asciiKernings.get(), _asciiKernings.get() + kKernedUnits * kKernedUnits, kUnknownKerning);
        }
        cached = &_asciiKernings[first * kKernedUnits + second];
        if (*cached != kUnknownKerning) return *cached;
    }
    int pixels = 0;
    const FT_UInt left = FT_Get_Char_Index(_face, first);
    const FT_UInt right = FT_Get_Char_Index(_face, second);
    FT_Vector kerning;
    if (left && right && FT_Get_Kerning(_face, left, right, FT_KERNING_DEFAULT, &kerning) == 0)
        pixels = int(kerning.x >> 6);
    // A kerning past the table's range is asked for again each time rather than stored wrong.
    if (cached && pixels > INT16_MIN && pixels <= INT16_MAX) *cached = int16_t(pixels);
    return pixels;
}

// Kerning lands on the second letter of each pair, unlike in FontFNT, so entry 0 stays 0. The
// caller frees the array with delete[]; without a face the count is not set.
int* FontFreeType::getHorizontalKernings(const std::u16string& text, int& outNumLetters) const
{
    if (!_face) return nullptr;
    outNumLetters = int(text.size());
    if (outNumLetters == 0) return nullptr;
    int* sizes = new int[outNumLetters]();
    if (FT_HAS_KERNING(_face)) {
        for (int c = 1; c < outNumLetters; ++c)
            sizes[c] = kerningOf(text[size_t(c) - 1], text[size_t(c)]);
    }
    return sizes;
}

// kept says how many leading entries of out still fit the text. When "AV" grows to "AVA" with kept
// 2, from is 2 and a single pair is looked up. The old size must be read before the resize, as the
// entries that adds hold no kerning yet.
bool FontFreeType::fillHorizontalKernings(const std::u16string& text, std::vector<int>& out, size_t kept) const
{
    if (!_face || text.empty()) {
        out.clear();
        return false;
    }
    // Entry c depends on units c - 1 and c alone.
    const size_t from = std::min({kept, out.size(), text.size()});
    out.resize(text.size());
    if (from == 0) out[0] = 0;
    const bool kerns = FT_HAS_KERNING(_face);
    for (size_t c = std::max<size_t>(from, 1); c < text.size(); ++c)
        out[c] = kerns ? kerningOf(text[c - 1], text[c]) : 0;
    return true;
}

// Without an outline the result points into FreeType's slot; with one it is a new[] array of two
// bytes per pixel that the caller must free or pass to renderCharAt. A missing glyph gives null
// and an advance of 0.
unsigned char* FontFreeType::getGlyphBitmap(char16_t unit, long& outWidth, long& outHeight, Rect& outRect,
                                            int& xAdvance)
{
    auto missing = [&]() -> unsigned char* {
        outRect.size.width = 0;
        outRect.size.height = 0;
        xAdvance = 0;
        return nullptr;
    };
    if (!_face) return missing();
    FT_UInt index = FT_Get_Char_Index(_face, unit);
    if (index == 0) return missing();
    FT_Int32 flags = FT_LOAD_RENDER | FT_LOAD_NO_AUTOHINT;
    if (_distanceFieldEnabled) flags |= FT_LOAD_NO_HINTING;
    if (FT_Load_Glyph(_face, index, flags) != 0) return missing();

    FT_GlyphSlot slot = _face->glyph;
    const FT_Glyph_Metrics& m = slot->metrics;
    outRect.origin.x = float(m.horiBearingX >> 6);
    // FreeType measures this bearing upwards from the baseline, the atlas downwards, hence the
    // sign.
    outRect.origin.y = float(-(m.horiBearingY >> 6));
    outRect.size.width = float(m.width >> 6);
    outRect.size.height = float(m.height >> 6);
    xAdvance = int(slot->metrics.horiAdvance >> 6);
    outWidth = slot->bitmap.width;
    outHeight = slot->bitmap.rows;
    unsigned char* image = slot->bitmap.buffer;
    if (_outlineSize <= 0) return image;

    long glyphW = outWidth, glyphH = outHeight;
    // getGlyphBitmapWithOutline loads the glyph again into the same slot, which overwrites this
    // bitmap, so it is copied first.
    std::vector<unsigned char> copy(size_t(glyphW * glyphH));
    if (image && !copy.empty()) {
        // The rendered bitmap may be padded; copy row by row through its pitch.
        for (long r = 0; r < glyphH; ++r)
            std::memcpy(&copy[size_t(r * glyphW)], image + r * slot->bitmap.pitch, size_t(glyphW));
    }
    long minX = 0, minY = 0, maxX = 0, maxY = 0;
    unsigned char* outline = getGlyphBitmapWithOutline(unit, minX, minY, maxX, maxY);
    if (!outline) return missing();
    long W = (maxX - minX) >> 6;
    long H = (maxY - minY) >> 6;
    long bw = std::max(W, glyphW);
    long bh = std::max(H, glyphH);
    // Each pixel is a pair, outline first and glyph second, with the smaller image centred. For W
    // 20 and glyphW 14, bw is 20 and gx is 3, so the glyph's first column goes to byte 3 * 2 + 1 =
    // 7 of its row.
    unsigned char* blend = new unsigned char[size_t(bw * bh * 2)]();
    long ox = (bw - W) / 2, oy = (bh - H) / 2;
    for (long r = 0; r < H; ++r)
        for (long c = 0; c < W; ++c)
            blend[((r + oy) * bw + c + ox) * 2] = outline[r * W + c];
    long gx = (bw - glyphW) / 2, gy = (bh - glyphH) / 2;
    for (long r = 0; r < glyphH; ++r)
        for (long c = 0; c < glyphW; ++c)
            blend[((r + gy) * bw + c + gx) * 2 + 1] = copy[size_t(r * glyphW + c)];
    delete[] outline;
    xAdvance = int(xAdvance + 2 * _outlineSize);
    outRect.size.width = float(bw);
    outRect.size.height = float(bh);
    outWidth = bw;
    outHeight = bh;
    return blend;
}

// Strokes the glyph's vector shape and renders it into a new[] array of one byte per pixel, which
// the caller frees. The box comes back in 1/64 pixel and is not set when the result is null.
unsigned char* FontFreeType::getGlyphBitmapWithOutline(char16_t unit, long& outMinX, long& outMinY, long& outMaxX,
                                                       long& outMaxY)
{
    if (!_stroker) return nullptr;
    FT_UInt index = FT_Get_Char_Index(_face, unit);
    if (index == 0 || FT_Load_Glyph(_face, index, FT_LOAD_NO_BITMAP) != 0) return nullptr;
    if (_face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return nullptr;
    FT_Glyph glyph;
    if (FT_Get_Glyph(_face->glyph, &glyph) != 0) return nullptr;
    // 0 picks the outer border, and 1 lets FreeType destroy the unstroked glyph it replaces.
    FT_Glyph_StrokeBorder(&glyph, _stroker, 0, 1);
    if (glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
        FT_Done_Glyph(glyph);
        return nullptr;
    }
    FT_Outline* outline = &reinterpret_cast<FT_OutlineGlyph>(glyph)->outline;
    FT_BBox bbox;
    FT_Glyph_Get_CBox(glyph, FT_GLYPH_BBOX_GRIDFIT, &bbox);
    long width = (bbox.xMax - bbox.xMin) >> 6;
    long rows = (bbox.yMax - bbox.yMin) >> 6;
    unsigned char* buffer = new unsigned char[size_t(std::max(1L, width * rows))]();
    FT_Bitmap bmp;
    std::memset(&bmp, 0, sizeof bmp);
    bmp.buffer = buffer;
    bmp.width = (unsigned int)width;
    bmp.rows = (unsigned int)rows;
    bmp.pitch = int(width);
    bmp.pixel_mode = FT_PIXEL_MODE_GRAY;
    bmp.num_grays = 256;
    FT_Raster_Params params;
    std::memset(&params, 0, sizeof params);
    params.source = outline;
    params.target = &bmp;
    params.flags = FT_RASTER_FLAG_AA;
    // Moves the lower left corner of the box to the origin, where the bitmap begins. The outline
    // belongs to glyph, so FT_Done_Glyph has to wait until it is rendered.
    FT_Outline_Translate(outline, -bbox.xMin, -bbox.yMin);
    FT_Outline_Render(s_library, outline, &params);
    FT_Done_Glyph(glyph);
    outMinX = bbox.xMin;
    outMinY = bbox.yMin;
    outMaxX = bbox.xMax;
    outMaxY = bbox.yMax;
    return buffer;
}

// Measures distances to the glyph's edge twice, from outside and then, on the inverted image, from
// inside. The result is larger than the image by twice the spread in both directions, and the
// caller frees it with delete[].
unsigned char* FontFreeType::makeDistanceMap(const unsigned char* img, long width, long height)
{
    const int pad = DistanceMapSpread;
    long w = width + 2 * pad, h = height + 2 * pad;
    const size_t n = size_t(w * h);
    std::vector<double> data(n, 0.0), gx(n), gy(n), outside(n), inside(n);
    std::vector<short> xd(n), yd(n);
    // The image sits in the top rows, indented by the spread.
    for (long r = 0; r < height; ++r)
        for (long c = 0; c < width; ++c)
            data[size_t(r * w + c + pad)] = img[r * width + c] / 255.0;
    distancefield::computeGradient(data.data(), int(w), int(h), gx.data(), gy.data());
    distancefield::edtaa3(data.data(), gx.data(), gy.data(), int(w), int(h), xd.data(), yd.data(), outside.data());
    for (auto& d : outside)
        if (d < 0) d = 0;
    for (auto& v : data)
        v = 1 - v;
    distancefield::computeGradient(data.data(), int(w), int(h), gx.data(), gy.data());
    distancefield::edtaa3(data.data(), gx.data(), gy.data(), int(w), int(h), xd.data(), yd.data(), inside.data());
    for (auto& d : inside)
        if (d < 0) d = 0;
    unsigned char* out = new unsigned char[n];
    for (size_t i = 0; i < n; ++i) {
        // The edge sits at 128 and a pixel of distance is worth 16: 2 pixels outside gives 96, 3
        // inside gives 176, and from 8 on the value ends at 0 or 255.
        double v = 128 - 16 * (outside[i] - inside[i]);
        int b = int(v);
        out[i] = (unsigned char)std::min(255, std::max(0, b));
    }
    return out;
}

// Writes without bounds checks: the position must leave room for the image, spread included, which
// prepareLetters sees to. The outlined branch also frees the bitmap, so the caller must not touch
// it afterwards.
void FontFreeType::renderCharAt(unsigned char* dest, int posX, int posY, unsigned char* bitmap, long bitmapWidth,
                                long bitmapHeight)
{
    if (_distanceFieldEnabled) {
        if (!bitmap) return;
        long w = bitmapWidth + 2 * DistanceMapSpread;
        long h = bitmapHeight + 2 * DistanceMapSpread;
        unsigned char* field = makeDistanceMap(bitmap, bitmapWidth, bitmapHeight);
        for (long r = 0; r < h; ++r)
            std::memcpy(dest + (posY + r) * PageWidth + posX, field + r * w, size_t(w));
        delete[] field;
    } else if (_outlineSize > 0) {
        if (!bitmap) return;
        for (long r = 0; r < bitmapHeight; ++r)
            std::memcpy(dest + ((posY + r) * PageWidth + posX) * 2, bitmap + r * bitmapWidth * 2,
                        size_t(bitmapWidth * 2));
        delete[] bitmap;
    } else {
        if (!bitmap) return;
        for (long r = 0; r < bitmapHeight; ++r)
            std::memcpy(dest + (posY + r) * PageWidth + posX, bitmap + r * bitmapWidth, size_t(bitmapWidth));
    }
}

FontAtlas* FontFreeType::createAtlas()
{
    FontAtlas* atlas = new FontAtlas(*this);
    if (_glyphSet != GlyphSet::DYNAMIC) {
        const char* chars = getGlyphCharacters();
        std::u16string utf16;
        if (chars && StringUtils::utf8ToUtf16(chars, utf16) && !utf16.empty()) atlas->prepareLetters(utf16);
    }
    // The atlas has retained the font by now, so dropping the creation reference leaves the font
    // to live as long as the atlas. A second call would give away a reference that is not its own.
    this->release();
    return atlas;
}

} // namespace talp
