/*
 * Packs letter images into fixed-size texture pages and records where each character's image lies.
 * prepareLetters asks a FreeType font for the letters it lacks, writes them left to right and row
 * by row into one page-sized buffer, and uploads the touched rows to the current page's texture.
 * Other kinds of font fill the atlas from outside through addLetter and addTexture. The buffer
 * holds the current page alone, so its rows must be uploaded before newPage clears it.
 */
#include "talp/text/FontAtlas.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "talp/foundation/Log.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"
#include "talp/text/ContentScale.h"
#include "talp/text/FontFreeType.h"

namespace talp {

const char* const FontAtlas::PurgeTexturesEvent = "__tp_FontAtlasPurgeTextures";

// A font that is not a FontFreeType leaves early, with no buffer and no page. For FreeType the
// zeroed buffer takes 512 * 512 = 262144 bytes, or 524288 with an outline, which needs two bytes
// per pixel and adds its stroke above and below the line.
FontAtlas::FontAtlas(Font& theFont) : _font(&theFont)
{
    _font->retain();
    FontFreeType* ft = dynamic_cast<FontFreeType*>(_font);
    if (!ft) return;
    _freeType = ft;
    _trueType = true;
    _commonLineHeight = float(ft->getMaxHeight());
    _fontAscender = ft->getAscender();
    _letterPadding = ft->isDistanceFieldEnabled() ? 2.0f * FontFreeType::DistanceMapSpread : 0.0f;
    _currentPageDataSize = PageWidth * PageHeight;
    if (ft->getOutlineSize() > 0) {
        _commonLineHeight += 2 * ft->getOutlineSize();
        _currentPageDataSize *= 2;
        _bytesPerPixel = 2;
    }
    _currentPageData = new unsigned char[size_t(_currentPageDataSize)]();
    Texture2D* texture = makePageTexture();
    addTexture(texture, 0);
    texture->release();
}

FontAtlas::~FontAtlas()
{
    _font->release();
    for (auto& p : _atlasTextures)
        p.second->release();
    delete[] _currentPageData;
}

Texture2D* FontAtlas::makePageTexture()
{
    Texture2D* texture = new Texture2D();
    if (_antialiasEnabled) texture->setAntiAliasTexParameters();
    texture->initWithData(_currentPageData, _currentPageDataSize,
                          _bytesPerPixel == 2 ? PixelFormat::AI88 : PixelFormat::A8, PageWidth, PageHeight,
                          Size(PageWidth, PageHeight));
    return texture;
}

void FontAtlas::addTexture(Texture2D* texture, int slot)
{
    // Retaining before the release below keeps a texture alive when it is stored again in the slot
    // it already occupies.
    if (texture) texture->retain();
    auto it = _atlasTextures.find(slot);
    if (it != _atlasTextures.end()) {
        if (it->second) it->second->release();
        it->second = texture;
    } else {
        _atlasTextures[slot] = texture;
    }
}

Texture2D* FontAtlas::getTexture(int slot)
{
    auto it = _atlasTextures.find(slot);
    return it == _atlasTextures.end() ? nullptr : it->second;
}

// A first store leaves the generation alone, as no earlier letter changes; an overwrite raises it
// so that labels lay out their quads anew.
void FontAtlas::storeLetter(const LetterDefinition& letterDefinition)
{
    auto placed = _letterDefinitions.try_emplace(letterDefinition.character, letterDefinition);
    LetterDefinition& stored = placed.first->second;
    if (!placed.second) {
        stored = letterDefinition;
        ++_letterGeneration;
    }
    if (letterDefinition.character < kFlatLetters) _flatLetters[letterDefinition.character] = &stored;
}

void FontAtlas::addLetter(const LetterDefinition& letterDefinition)
{
    storeLetter(letterDefinition);
}

// True means the character has an entry, not that it can be drawn: valid may still be false. On a
// miss the other output fields keep their old values.
bool FontAtlas::findLetter(char16_t c, LetterDefinition& letterDefinition)
{
    const LetterDefinition* found = letterOf(c);
    if (!found) {
        letterDefinition.valid = false;
        return false;
    }
    letterDefinition = *found;
    return true;
}

void FontAtlas::newPage()
{
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    std::memset(_currentPageData, 0, size_t(_currentPageDataSize));
    _currentPage += 1;
    Texture2D* texture = makePageTexture();
    addTexture(texture, _currentPage);
    texture->release();
}

bool FontAtlas::prepareLetters(const std::u16string& utf16String, size_t known)
{
    FontFreeType* ft = _freeType;
    if (!ft) return false;
    if (utf16String.empty()) return true;
    // Nearly always every letter is there already.
    bool allKnown = true;
    for (size_t i = known; i < utf16String.size(); ++i) {
        if (!letterOf(utf16String[i])) {
            allKnown = false;
            break;
        }
    }
    if (allKnown) return true;

    // Stays at the row where this call began, so the final upload covers that whole row too;
    // letters placed there earlier are still in the buffer and are sent again unchanged.
    float startY = _currentPageOrigY;
    int bottomHeight = int(_commonLineHeight - _fontAscender);
    float halfPadding = _letterPadding / 2;
    float scale = textContentScale();
    const int rowBytes = PageWidth * _bytesPerPixel;
    bool changed = false;
    float lowest = 0; // bottom of the lowest image placed on the current page by this call

    // Uploads the rows written on the current page since the start row.
    auto flush = [&](float bottom) {
        Texture2D* tex = getTexture(_currentPage);
        int top = int(startY);
        int rows = std::min(int(bottom) - top, PageHeight - top);
        if (tex && rows > 0) tex->updateWithPixels(_currentPageData + top * rowBytes, 0, top, PageWidth, rows);
    };

    for (char16_t unit : utf16String) {
        if (letterOf(unit)) continue;
        changed = true;
        LetterDefinition def;
        def.character = unit;
        long bitmapWidth = 0, bitmapHeight = 0;
        Rect rect;
        int xAdvance = 0;
        unsigned char* bitmap = ft->getGlyphBitmap(unit, bitmapWidth, bitmapHeight, rect, xAdvance);
        // An outlined bitmap is a new[] array, freed by renderCharAt once drawn; a plain one
        // belongs to FreeType's glyph slot and must not be deleted.
        bool ownsBitmap = ft->getOutlineSize() > 0;
        if (bitmap) {
            float width = rect.size.width + _letterPadding;
            float height = rect.size.height + _letterPadding;
            // The distance field grows the image by the spread on every side.
            float imageW = ft->isDistanceFieldEnabled() ? bitmapWidth + 2.0f * FontFreeType::DistanceMapSpread
                                                        : float(bitmapWidth);
            float imageH = ft->isDistanceFieldEnabled() ? bitmapHeight + 2.0f * FontFreeType::DistanceMapSpread
                                                        : float(bitmapHeight);
            float boxW = std::max(width, imageW), boxH = std::max(height, imageH);
            if (boxW > PageWidth || boxH > PageHeight) {
                // Such a glyph can never fit a page; copying it would write past the buffer.
                log("FontAtlas: glyph %u (%d x %d) is larger than a page", unsigned(unit), int(boxW), int(boxH));
                if (ownsBitmap) delete[] bitmap;
                // Stored as invalid, the glyph counts as known and is not rasterised again on the
                // next call.
                storeLetter(def);
                continue;
            }
            def.valid = true;
            def.width = width;
            def.height = height;
            def.offsetX = rect.origin.x + halfPadding;
            // origin.y is the negated bearing. With ascender 40, bearing 30 and no padding, the
            // image starts 10 pixels below the top of the line. With height 35 and line height 50,
            // clipBottom is (50 - 40) - (35 - 30) = 5, the space left beneath it.
            def.offsetY = _fontAscender + rect.origin.y - halfPadding;
            def.clipBottom = int(bottomHeight - (height + rect.origin.y + halfPadding));
            def.xAdvance = xAdvance;

            if (_currentPageOrigX + boxW > PageWidth) {
                _currentPageOrigY += _commonLineHeight;
                _currentPageOrigX = 0;
                // With a line height of 60 the last row starts at 420; the next would start at
                // 480, and 480 + 60 passes 512, so a new page begins.
                if (_currentPageOrigY + _commonLineHeight >= PageHeight) {
                    flush(PageHeight);
                    startY = 0;
                    lowest = 0;
                    newPage();
                }
            }
            // A tall glyph on the last row would pass the page bottom: start a new page instead.
            if (_currentPageOrigY + boxH > PageHeight) {
                flush(PageHeight);
                startY = 0;
                lowest = 0;
                newPage();
            }
            lowest = std::max(lowest, _currentPageOrigY + boxH);
            ft->renderCharAt(_currentPageData, int(_currentPageOrigX), int(_currentPageOrigY), bitmap, bitmapWidth,
                             bitmapHeight);
            // Position and size are stored divided by the content scale, while offsets and advance
            // stay in pixels. The next image starts after the undivided width plus one column.
            def.u = _currentPageOrigX / scale;
            def.v = _currentPageOrigY / scale;
            def.page = _currentPage;
            _currentPageOrigX += width + 1;
            def.width = width / scale;
            def.height = height / scale;
        } else {
            // An advance without an image, as for a space, is a valid letter of zero size.
            def.valid = xAdvance != 0;
            def.xAdvance = xAdvance;
            _currentPageOrigX += 1;
        }
        storeLetter(def);
    }
    if (changed) {
        // Tall glyphs may reach below the line height of the last row.
        float bottom = std::max(_currentPageOrigY + _commonLineHeight, lowest);
        flush(bottom);
    }
    return true;
}

// An atlas with a single page is left as it is. Otherwise page 0 alone stays, and its letters are
// forgotten too, because packing starts over with an empty buffer.
void FontAtlas::purgePages()
{
    if (!_freeType || _atlasTextures.size() <= 1) return;
    for (auto it = _atlasTextures.begin(); it != _atlasTextures.end();) {
        if (it->first != 0) {
            it->second->release();
            it = _atlasTextures.erase(it);
        } else {
            ++it;
        }
    }
    _letterDefinitions.clear();
    ++_letterGeneration;
    // clear() has destroyed the map nodes these pointers led to.
    std::fill(std::begin(_flatLetters), std::end(_flatLetters), nullptr);
    std::memset(_currentPageData, 0, size_t(_currentPageDataSize));
    _currentPage = 0;
    _currentPageOrigX = 0;
    _currentPageOrigY = 0;
    Director* d = Director::getInstanceIfExists();
    // Sent last, so that listeners see the atlas already emptied.
    if (d && d->getEventDispatcher()) d->getEventDispatcher()->dispatchCustomEvent(PurgeTexturesEvent, this);
}

} // namespace talp
