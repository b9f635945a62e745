// The letters of one font: where each character's image lies in which page texture
// and how it is placed. TrueType atlases rasterise letters on demand into 512 x 512 pages.
#pragma once

#include <string>
#include <unordered_map>

#include "talp/foundation/Ref.h"

namespace talp {

class Font;
class FontFreeType;
class Texture2D;

struct LetterDefinition
{
    unsigned short character = 0;
    float u = 0;
    float v = 0;
    float width = 0;
    float height = 0;
    float offsetX = 0;
    float offsetY = 0;
    int page = 0;
    bool valid = false;
    int xAdvance = 0;
    int clipBottom = 0;
};

class FontAtlas : public Ref
{
public:
    static constexpr int PageWidth = 512;
    static constexpr int PageHeight = 512;
    static const char* const PurgeTexturesEvent;

    explicit FontAtlas(Font& theFont);
    ~FontAtlas() override;

    void addLetter(const LetterDefinition& letterDefinition);
    bool findLetter(char16_t character, LetterDefinition& letterDefinition);
    // The stored definition, or null; valid until the letters change.
    const LetterDefinition* letterOf(char16_t character) const
    {
        if (character < kFlatLetters) return _flatLetters[character];
        auto it = _letterDefinitions.find(character);
        return it == _letterDefinitions.end() ? nullptr : &it->second;
    }
    // Rasterises the letters of the text not in the atlas yet; the first `known` units are
    // known to be there.
    bool prepareLetters(const std::u16string& utf16String, size_t known = 0);

    void addTexture(Texture2D* texture, int slot);
    Texture2D* getTexture(int slot);
    const std::unordered_map<int, Texture2D*>& getPages() const { return _atlasTextures; }

    float getCommonLineHeight() const { return _commonLineHeight; }
    void setCommonLineHeight(float newHeight) { _commonLineHeight = newHeight; }
    const Font* getFont() const { return _font; }
    size_t getLetterCount() const { return _letterDefinitions.size(); }
    int getCurrentPage() const { return _currentPage; }
    // Changes whenever a stored letter may have moved or changed: a label may keep the quads
    // of letters it laid out only while this stays the same.
    unsigned getLetterGeneration() const { return _letterGeneration; }

    void purgePages();

private:
    // ASCII letters are looked up through a flat table of pointers into the map (whose nodes
    // stay where they are while it grows): a label lays out every letter on each change.
    static constexpr char16_t kFlatLetters = 128;

    void storeLetter(const LetterDefinition& letterDefinition);
    void newPage();
    Texture2D* makePageTexture();

    std::unordered_map<int, Texture2D*> _atlasTextures;
    std::unordered_map<char16_t, LetterDefinition> _letterDefinitions;
    const LetterDefinition* _flatLetters[kFlatLetters] = {};
    // The font as a TrueType font, or null: only those rasterise letters on demand.
    FontFreeType* _freeType = nullptr;
    float _commonLineHeight = 0;
    Font* _font = nullptr;
    int _currentPage = 0;
    unsigned _letterGeneration = 0;
    unsigned char* _currentPageData = nullptr;
    int _currentPageDataSize = 0;
    float _currentPageOrigX = 0;
    float _currentPageOrigY = 0;
    float _letterPadding = 0;
    int _fontAscender = 0;
    bool _antialiasEnabled = true;
    bool _trueType = false;
    int _bytesPerPixel = 1;
};

} // namespace talp
