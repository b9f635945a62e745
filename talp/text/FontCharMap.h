// A font cut from a grid image of equal cells, one character per cell.
#pragma once

#include <string>

#include "talp/text/Font.h"

namespace talp {

class Texture2D;

class FontCharMap : public Font
{
public:
    static FontCharMap* create(const std::string& plistFile);
    static FontCharMap* create(const std::string& charMapFile, int itemWidth, int itemHeight, int startCharMap);
    static FontCharMap* create(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    int* getHorizontalKernings(const std::u16string& text, int& outNumLetters) const override;
    FontAtlas* createAtlas() override;

protected:
    FontCharMap(Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

private:
    Texture2D* _texture; // not retained: the texture cache keeps it
    int _mapStartChar;
    int _itemWidth;
    int _itemHeight;
};

} // namespace talp
