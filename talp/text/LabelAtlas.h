// A character-map label of the older interface: one quad per byte of its text,
// cut from a grid image of equal cells and drawn by the atlas node.
#pragma once

#include <string>

#include "talp/scene/AtlasNode.h"
#include "talp/text/LabelProtocol.h"

namespace talp {

class Texture2D;

class LabelAtlas : public AtlasNode, public LabelProtocol
{
public:
    static LabelAtlas* create();
    // The image is loaded through the director's texture cache; null when that fails.
    static LabelAtlas* create(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                              int startCharMap);
    // Cell size, first character and image come from a property list; null when its image cannot be loaded.
    static LabelAtlas* create(const std::string& string, const std::string& fntFile);

    bool initWithString(const std::string& string, const std::string& charMapFile, int itemWidth, int itemHeight,
                        int startCharMap);
    bool initWithString(const std::string& string, const std::string& fntFile);
    bool initWithString(const std::string& string, Texture2D* texture, int itemWidth, int itemHeight, int startCharMap);

    void setString(const std::string& label) override;
    const std::string& getString() const override { return _string; }

    std::string getDescription() const override;
    void updateColor() override;
    void updateAtlasValues() override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    unsigned char getMapStartChar() const { return _mapStartChar; }

protected:
    LabelAtlas() = default;

    // False when the cell layout cannot address any cell (zero item size or items per row).
    bool hasUsableCells() const;

    std::string _string;
    unsigned char _mapStartChar = 0;
};

} // namespace talp
