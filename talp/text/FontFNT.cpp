/*
 * Builds a font from a parsed bitmap-font description and its page image. create refuses a font
 * whose description or image does not load, and createAtlas copies the described letters into an
 * atlas with the image as page 0. The configuration is reference counted, and each font retains it
 * for its own lifetime.
 */
#include "talp/text/FontFNT.h"

#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"
#include "talp/text/BMFontConfiguration.h"
#include "talp/text/ContentScale.h"
#include "talp/text/FontAtlas.h"

namespace talp {

namespace {

Texture2D* loadPage(const std::string& path)
{
    Director* d = Director::getInstance();
    return d->getTextureCache() ? d->getTextureCache()->addImage(path) : nullptr;
}

} // namespace

FontFNT* FontFNT::create(const std::string& fntFilePath, const Vec2& imageOffset)
{
    BMFontConfiguration* config = BMFontConfiguration::load(fntFilePath);
    if (!config) return nullptr;
    if (!loadPage(config->getAtlasName())) return nullptr;
    FontFNT* font = new FontFNT(config, imageOffset);
    font->autorelease();
    return font;
}

// Live fonts hold their own reference, so their configuration outlasts the purge.
void FontFNT::purgeCachedData()
{
    BMFontConfiguration::purgeCache();
}

FontFNT::FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset)
    : _configuration(theContfig), _imageOffset(imageOffset / textContentScale())
{
    _configuration->retain();
}

FontFNT::~FontFNT()
{
    _configuration->release();
}

int* FontFNT::getHorizontalKernings(const std::u16string& text, int& outNumLetters) const
{
    outNumLetters = int(text.size());
    if (outNumLetters == 0) return nullptr;
    // For "AVA" entry 0 holds the pair A V, entry 1 the pair V A, and the last stays 0. The caller
    // frees the array with delete[].
    int* sizes = new int[outNumLetters]();
    // Kerning lands on the first letter of each pair here.
    for (int c = 0; c + 1 < outNumLetters; ++c)
        sizes[c] = _configuration->kerningAmount(text[c], text[c + 1]);
    return sizes;
}

FontAtlas* FontFNT::createAtlas()
{
    FontAtlas* atlas = new FontAtlas(*this);
    // Without letters, a character set or a line height no usable atlas can be made; releasing it
    // also gives back its reference to this font.
    if (_configuration->getFontDefDictionary().empty() || _configuration->getCharacterSet().empty() ||
        _configuration->getCommonHeight() == 0) {
        atlas->release();
        return nullptr;
    }
    atlas->setCommonLineHeight(float(_configuration->getCommonHeight()));
    float scale = textContentScale();
    for (const auto& p : _configuration->getFontDefDictionary()) {
        const BMFontDef& def = p.second;
        LetterDefinition letter;
        letter.character = (unsigned short)def.charID;
        letter.offsetX = def.xOffset;
        letter.offsetY = def.yOffset;
        // Pixels become points: x 64 at content scale 2 is 32, and an image offset of 10, already
        // halved to 5 by the constructor, makes u 37. Offsets and advance are copied undivided.
        letter.u = def.rect.origin.x / scale + _imageOffset.x;
        letter.v = def.rect.origin.y / scale + _imageOffset.y;
        letter.width = def.rect.size.width / scale;
        letter.height = def.rect.size.height / scale;
        letter.page = 0;
        letter.valid = true;
        letter.xAdvance = def.xAdvance;
        atlas->addLetter(letter);
    }
    Texture2D* texture = loadPage(_configuration->getAtlasName());
    if (!texture) {
        atlas->release();
        return nullptr;
    }
    atlas->addTexture(texture, 0);
    return atlas;
}

} // namespace talp
