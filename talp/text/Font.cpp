/*
 * Supplies the base behaviour of fonts: the built-in and custom glyph strings, and a vector form
 * of the kerning query. A custom string, when stored, takes precedence over the built-in sets in
 * getGlyphCharacters().
 */
#include "talp/text/Font.h"

#include <algorithm>
#include <cstring>

namespace talp {

namespace {

std::string buildNehe()
{
    std::string s;
    for (int c = 0x21; c <= 0x7E; ++c)
        s += char(c);
    s += ' ';
    return s;
}

void appendUtf8(std::string& s, int c)
{
    if (c < 0x80) {
        s += char(c);
    } else {
        // Two-byte UTF-8, enough for the codes up to 0xFE used here: 0xE9 becomes 0xC3 0xA9.
        s += char(0xC0 | (c >> 6));
        s += char(0x80 | (c & 0x3F));
    }
}

std::string buildAscii()
{
    std::string s = "\"!";
    for (int c = 0x23; c <= 0x7E; ++c)
        s += char(c);
    for (int c = 0xA1; c <= 0xFE; ++c)
        appendUtf8(s, c);
    s += ' ';
    return s;
}

} // namespace

Font::Font() = default;

Font::~Font()
{
    delete[] _customGlyphs;
}

const char* Font::neheGlyphs()
{
    static const std::string s = buildNehe();
    return s.c_str();
}

const char* Font::asciiGlyphs()
{
    static const std::string s = buildAscii();
    return s.c_str();
}

void Font::setGlyphSet(GlyphSet kind, const char* customChars)
{
    // The old copy is dropped first, so choosing a built-in set or passing null leaves no custom
    // string behind.
    delete[] _customGlyphs;
    _customGlyphs = nullptr;
    if (kind != GlyphSet::NEHE && kind != GlyphSet::ASCII && customChars) {
        size_t n = std::strlen(customChars);
        // Two terminating zeros, so a reader of UTF-16 pairs never runs off the end.
        _customGlyphs = new char[n + 2];
        std::memcpy(_customGlyphs, customChars, n);
        _customGlyphs[n] = 0;
        _customGlyphs[n + 1] = 0;
    }
    _glyphSet = kind;
}

const char* Font::getGlyphCharacters() const
{
    if (_customGlyphs) return _customGlyphs;
    if (_glyphSet == GlyphSet::NEHE) return neheGlyphs();
    if (_glyphSet == GlyphSet::ASCII) return asciiGlyphs();
    return nullptr;
}

bool Font::fillHorizontalKernings(const std::u16string& text, std::vector<int>& out, size_t /*kept*/) const
{
    // Clearing first leaves the vector empty on failure while keeping its storage. All entries are
    // refilled, whatever the caller had kept.
    out.clear();
    int count = 0;
    int* kernings = getHorizontalKernings(text, count);
    if (!kernings) return false;
    out.assign(kernings, kernings + std::max(count, 0));
    // getHorizontalKernings() hands over a new[] array, so it is freed here once copied.
    delete[] kernings;
    return true;
}

} // namespace talp
