// A font cut from a grid image of equal cells, one character per cell.
#pragma once

#include <string>

#include "talp/text/Font.h"

namespace talp {

class Texture2D;

class FontCharMap : public Font
{
public:
    // What a character-map property list describes: "textureFilename" (relative
    // to the list's folder), "itemWidth" and "itemHeight" in pixels (given here in
    // points), "firstChar". Missing keys read as empty text and zero.
    struct FileConfig
    {
        std::string texturePath;
        int itemWidth = 0;
        int itemHeight = 0;
        int firstChar = 0;
    };
    static FileConfig readFileConfig(const std::string& plistFile);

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
