// Base of every font kind: which letters exist, how pairs are kerned and how tall a
// line is; each font builds the glyph atlas that labels draw from.
#pragma once

#include <string>
#include <vector>

#include "talp/foundation/Ref.h"

namespace talp {

class FontAtlas;

enum class GlyphSet : int32_t
{
    DYNAMIC = 0,
    NEHE = 1,
    ASCII = 2,
    CUSTOM = 3,
};

class Font : public Ref
{
public:
    Font();
    ~Font() override;

    virtual FontAtlas* createAtlas() = 0;
    // One signed pixel amount per UTF-16 unit, allocated with new[]; null when none.
    virtual int* getHorizontalKernings(const std::u16string& text, int& outNumLetters) const = 0;
    // The same into the caller's vector, which keeps its storage from one text to the next;
    // false (and the vector empty) when the font answers none. The first `kept` entries may
    // be left as they are: the caller had them from a text whose first `kept` units were these.
    virtual bool fillHorizontalKernings(const std::u16string& text, std::vector<int>& out, size_t kept = 0) const;
    virtual const char* getGlyphCharacters() const;
    virtual int getMaxHeight() const { return 0; }

    void setGlyphSet(GlyphSet kind, const char* customChars = nullptr);
    GlyphSet getGlyphSet() const { return _glyphSet; }

    static const char* neheGlyphs();
    static const char* asciiGlyphs();

protected:
    GlyphSet _glyphSet = GlyphSet::ASCII;
    char* _customGlyphs = nullptr;
};

} // namespace talp
