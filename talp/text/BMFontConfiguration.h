// One parsed bitmap-font description (text or binary form): character rectangles,
// line height, padding, kerning pairs and the page image. Parsed once per file.
#pragma once

#include <set>
#include <string>
#include <unordered_map>

#include "talp/foundation/Rect.h"
#include "talp/foundation/Ref.h"

namespace talp {

struct BMFontDef
{
    unsigned int charID = 0;
    Rect rect;
    short xOffset = 0;
    short yOffset = 0;
    short xAdvance = 0;
};

struct BMFontPadding
{
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

class BMFontConfiguration : public Ref
{
public:
    static BMFontConfiguration* create(const std::string& fntFile);
    // The cached configuration of the file, parsing it on first use; null when it cannot be parsed.
    static BMFontConfiguration* load(const std::string& fntFile);
    static void purgeCache();

    bool initWithFNTfile(const std::string& fntFile);

    const std::unordered_map<unsigned int, BMFontDef>& getFontDefDictionary() const { return _fontDefDictionary; }
    const std::unordered_map<unsigned int, int>& getKerningDictionary() const { return _kerningDictionary; }
    const std::set<unsigned int>& getCharacterSet() const { return _characterSet; }
    int getCommonHeight() const { return _commonHeight; }
    const BMFontPadding& getPadding() const { return _padding; }
    const std::string& getAtlasName() const { return _atlasName; }
    // Kerning amount of the pair, 0 when none is stored.
    int kerningAmount(unsigned int first, unsigned int second) const;

    static unsigned int kerningKey(unsigned int first, unsigned int second)
    {
        return (first << 16) | (second & 0xFFFF);
    }

private:
    bool parseText(const std::string& text, const std::string& fntFile);
    bool parseBinary(const unsigned char* data, size_t size, const std::string& fntFile);
    void parseInfo(const std::string& line);
    void parseCommon(const std::string& line);
    void parseImageName(const std::string& line, const std::string& fntFile);
    void parseCharacter(const std::string& line);
    void parseKerning(const std::string& line);
    void addDefinition(const BMFontDef& def);

    std::unordered_map<unsigned int, BMFontDef> _fontDefDictionary;
    int _commonHeight = 0;
    BMFontPadding _padding;
    std::string _atlasName;
    std::unordered_map<unsigned int, int> _kerningDictionary;
    std::set<unsigned int> _characterSet;
};

} // namespace talp
