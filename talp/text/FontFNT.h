// The bitmap-font kind of font: a parsed font description over its one page image.
#pragma once

#include <string>

#include "talp/foundation/Vec2.h"
#include "talp/text/Font.h"

namespace talp {

class BMFontConfiguration;

class FontFNT : public Font
{
public:
    static FontFNT* create(const std::string& fntFilePath, const Vec2& imageOffset = Vec2::ZERO);
    // Releases every cached font description.
    static void purgeCachedData();

    int* getHorizontalKernings(const std::u16string& text, int& outNumLetters) const override;
    FontAtlas* createAtlas() override;

    BMFontConfiguration* getConfiguration() const { return _configuration; }

protected:
    FontFNT(BMFontConfiguration* theContfig, const Vec2& imageOffset);
    ~FontFNT() override;

private:
    BMFontConfiguration* _configuration;
    Vec2 _imageOffset;
};

} // namespace talp
