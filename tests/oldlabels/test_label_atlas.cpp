/*
 * Checks how a label cuts its characters out of a grid image and turns them into textured,
 * coloured quads. Most tests use one 20 x 20 image of four differently coloured 10 x 10 cells, so
 * a wrong cell shows up both in texture coordinates and in drawn pixels. The tests follow a label
 * from its creation, over a texture, an image file or a property list, through changes of text and
 * colour to the rendered result. Helpers build the image once per process and compare a quad with
 * an expected column and row.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "OldLabelsTestSupport.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureAtlas.h"
#include "talp/scene/Director.h"
#include "talp/text/LabelAtlas.h"

namespace talp {
namespace test {
namespace {

// 20 x 20 pixels, four 10 x 10 cells: red, green on the top row; blue, white below.
std::vector<unsigned char> cellPixels()
{
    // Listed in cell order, left to right and then down, so the index is also the distance from
    // the label's first character: with '0' first, "2" is blue.
    const unsigned char colours[4][4] = {{255, 0, 0, 255}, {0, 255, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
    std::vector<unsigned char> rgba(20 * 20 * 4);
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x) {
            // Integer division finds the cell: pixel x=13, y=4 gives 0 * 2 + 1 = 1, green.
            const unsigned char* c = colours[(y / 10) * 2 + x / 10];
            std::copy(c, c + 4, &rgba[(y * 20 + x) * 4]);
        }
    return rgba;
}

// The two alpha forms have separate cache keys, so a test asking for straight alpha is not handed
// the premultiplied texture.
Texture2D* cellTexture(bool premultiplied = true)
{
    static const std::vector<unsigned char> rgba = cellPixels();
    return makeTexture(premultiplied ? "/oldlabels/cells" : "/oldlabels/cells-straight", rgba.data(), 20, 20,
                       premultiplied);
}

std::string writeCellImage()
{
    // The file is written on the first call only; later callers in the same process get the stored
    // path.
    static const std::string path = [] {
        std::string p = scratchDir() + "/cells.png";
        const std::vector<unsigned char> rgba = cellPixels();
        EXPECT_TRUE(writePng(p, rgba.data(), 20, 20));
        return p;
    }();
    return path;
}

// Creates an empty label and initialises it in a second step, so the result of initWithString can
// be checked on its own. A refusal is recorded as a failure, but the label is still returned.
LabelAtlas* labelOver(Texture2D* texture, const std::string& text, int itemWidth = 10, int itemHeight = 10,
                      int first = '0')
{
    LabelAtlas* label = LabelAtlas::create();
    EXPECT_TRUE(label->initWithString(text, texture, itemWidth, itemHeight, first));
    return label;
}

struct Cell
{
    int column;
    int row;
};

// The texture rectangle of a quad must be exactly one 10 x 10 cell of a 20 x 20 image.
void expectCell(const V3F_C4B_T2F_Quad& quad, Cell cell)
{
    // A cell covers 10 of 20 pixels, half the texture each way. Column 1, row 0 therefore gives u
    // from 0.5 to 1 and v from 0 to 0.5, with v growing downwards from the top of the image.
    const float left = cell.column * 0.5f;
    const float top = cell.row * 0.5f;
    EXPECT_FLOAT_EQ(quad.tl.texCoords.u, left);
    EXPECT_FLOAT_EQ(quad.tl.texCoords.v, top);
    EXPECT_FLOAT_EQ(quad.tr.texCoords.u, left + 0.5f);
    EXPECT_FLOAT_EQ(quad.tr.texCoords.v, top);
    EXPECT_FLOAT_EQ(quad.bl.texCoords.u, left);
    EXPECT_FLOAT_EQ(quad.bl.texCoords.v, top + 0.5f);
    EXPECT_FLOAT_EQ(quad.br.texCoords.u, left + 0.5f);
    EXPECT_FLOAT_EQ(quad.br.texCoords.v, top + 0.5f);
}

bool sameColour(const Color4B& c, int r, int g, int b, int a)
{
    return c.r == r && c.g == g && c.b == b && c.a == a;
}

class LabelAtlasTest : public OldLabelsGLTest
{
};

TEST_F(LabelAtlasTest, DigitsFromZeroUseTheirCellsAndLineUpLeftToRight)
{
    LabelAtlas* label = labelOver(cellTexture(), "10");
    // An image 20 wide holds two 10-wide cells in a row. This is asserted because the expected
    // columns and rows below depend on it.
    ASSERT_EQ(label->getItemsPerRow(), 2);
    EXPECT_EQ(label->getMapStartChar(), '0');
    EXPECT_EQ(label->getString(), "10");
    EXPECT_EQ(label->getQuadsToDraw(), 2);
    EXPECT_EQ(label->getTextureAtlas()->getTotalQuads(), 2);
    EXPECT_EQ(label->getContentSize(), Size(20, 10));

    V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    // '1' is one past the first character '0', so it takes cell 1: column 1 of row 0. The '0'
    // after it takes cell 0.
    expectCell(quads[0], {1, 0});
    expectCell(quads[1], {0, 0});
    // Second letter: one item width further right, from the baseline up to the item height.
    EXPECT_EQ(quads[1].bl.vertices, Vec3(10, 0, 0));
    EXPECT_EQ(quads[1].br.vertices, Vec3(20, 0, 0));
    EXPECT_EQ(quads[1].tl.vertices, Vec3(10, 10, 0));
    EXPECT_EQ(quads[1].tr.vertices, Vec3(20, 10, 0));
    EXPECT_TRUE(sameColour(quads[0].tl.colors, 255, 255, 255, 255));
}

// The cell number is the character minus the first character, kept to 8 bits, then split by the
// two cells of a row into column (remainder) and row (quotient).
TEST_F(LabelAtlasTest, CellNumbersWrapInEightBits)
{
    struct Case
    {
        std::string text;
        int first;
        std::vector<Cell> cells;
    } cases[] = {
        {"0123", '0', {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {"32", '0', {{1, 1}, {0, 1}}},
        // Only the low 8 bits of the first character count.
        {"1", '0' + 256, {{1, 0}}},
        // '/' is one below '0': cell 255, column 1 of row 127, far below the image.
        {"/", '0', {{1, 127}}},
        {std::string(1, '\0'), 1, {{1, 127}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        LabelAtlas* label = labelOver(cellTexture(), c.text, 10, 10, c.first);
        V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
        for (size_t i = 0; i < c.cells.size(); ++i)
            expectCell(quads[i], c.cells[i]);
    }
}

TEST_F(LabelAtlasTest, LongerTextGrowsTheAtlasShorterTextDrawsFewerQuads)
{
    LabelAtlas* label = labelOver(cellTexture(), "1");
    // The atlas pointer is kept through the changes of text below, so the test also relies on the
    // label growing this atlas rather than replacing it.
    TextureAtlas* atlas = label->getTextureAtlas();
    EXPECT_EQ(atlas->getCapacity(), 1);

    label->setString("12301");
    EXPECT_EQ(atlas->getCapacity(), 5);
    EXPECT_EQ(atlas->getTotalQuads(), 5);
    EXPECT_EQ(label->getQuadsToDraw(), 5);
    EXPECT_EQ(label->getContentSize(), Size(50, 10));
    // Fetched again rather than kept from before, since growing may move the quad array. The fifth
    // character is '1', hence cell 1.
    expectCell(atlas->getQuads()[4], {1, 0});

    label->setString("2");
    // Capacity stays at its high mark of 5; what shrinks is the number of quads to draw.
    EXPECT_EQ(atlas->getCapacity(), 5);
    EXPECT_EQ(label->getQuadsToDraw(), 1);
    EXPECT_EQ(label->getContentSize(), Size(10, 10));
    expectCell(atlas->getQuads()[0], {0, 1});

    label->setString("");
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    // Empty text has no width but keeps the height of one item.
    EXPECT_EQ(label->getContentSize(), Size(0, 10));
}

// The sizes are zero, negative, or wider than the image: 20 / 30 leaves no whole cell in a row.
// Initialisation still succeeds and the text is kept, but there is nothing to draw or measure.
TEST_F(LabelAtlasTest, CellLayoutWithoutCellsKeepsTheLabelEmpty)
{
    struct Case
    {
        int itemWidth;
        int itemHeight;
    } cases[] = {{0, 10}, {10, 0}, {0, 0}, {30, 10}, {-5, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.itemWidth << " x " << c.itemHeight);
        LabelAtlas* label = labelOver(cellTexture(), "0123", c.itemWidth, c.itemHeight);
        EXPECT_EQ(label->getString(), "0123");
        EXPECT_EQ(label->getQuadsToDraw(), 0);
        EXPECT_EQ(label->getContentSize(), Size::ZERO);
        // Text, colour and opacity are all changed here because each of them could touch quads
        // that such a label does not have.
        label->setString("01234567");
        label->setColor(Color3B(10, 20, 30));
        label->setOpacity(100);
        EXPECT_EQ(label->getQuadsToDraw(), 0);
        render(label);
        EXPECT_EQ(pixel(5, 5), 0u);
    }
}

TEST_F(LabelAtlasTest, ColoursFollowOpacityModifiesRGB)
{
    // Premultiplied cells: the atlas node premultiplies its colour and the quads take
    // the displayed colour multiplied by the displayed opacity once more.
    LabelAtlas* label = labelOver(cellTexture(true), "01");
    ASSERT_TRUE(label->isOpacityModifyRGB());
    label->setColor(Color3B(255, 0, 100));
    // This pointer is used until the straight label takes over; the text stays "01" meanwhile, so
    // the atlas has no reason to grow.
    V3F_C4B_T2F_Quad* quads = label->getTextureAtlas()->getQuads();
    EXPECT_TRUE(sameColour(quads[0].bl.colors, 255, 0, 100, 255));
    EXPECT_TRUE(sameColour(quads[1].tr.colors, 255, 0, 100, 255));

    label->setColor(Color3B::WHITE);
    label->setOpacity(128);
    EXPECT_EQ(label->getColor(), Color3B::WHITE);
    // 255 scaled by 128/255 gives 128 per channel.
    EXPECT_EQ(label->getDisplayedColor(), Color3B(128, 128, 128));
    for (const V3F_C4B_T2F* v : {&quads[0].tl, &quads[0].br, &quads[1].bl, &quads[1].tr})
        EXPECT_TRUE(sameColour(v->colors, 64, 64, 64, 128));

    // Straight alpha: colours pass unchanged, opacity only in alpha.
    LabelAtlas* straight = labelOver(cellTexture(false), "01");
    ASSERT_FALSE(straight->isOpacityModifyRGB());
    straight->setColor(Color3B(200, 100, 50));
    straight->setOpacity(128);
    quads = straight->getTextureAtlas()->getQuads();
    EXPECT_TRUE(sameColour(quads[0].tl.colors, 200, 100, 50, 128));
    EXPECT_TRUE(sameColour(quads[1].br.colors, 200, 100, 50, 128));

    // A longer text takes the current colour in its new quads too.
    straight->setString("0123");
    quads = straight->getTextureAtlas()->getQuads();
    // Index 3 did not exist while the text was "01", so its colour must have been set when the
    // text grew.
    EXPECT_TRUE(sameColour(quads[3].tl.colors, 200, 100, 50, 128));
}

TEST_F(LabelAtlasTest, ImageFileFormLoadsThroughTheTextureCache)
{
    LabelAtlas* label = LabelAtlas::create("21", writeCellImage(), 10, 10, '0');
    ASSERT_NE(label, nullptr);
    // '2' is cell 2, the left cell of the lower row; '1' is cell 1, the right cell of the upper
    // row.
    expectCell(label->getTextureAtlas()->getQuads()[0], {0, 1});
    expectCell(label->getTextureAtlas()->getQuads()[1], {1, 0});
    EXPECT_EQ(LabelAtlas::create("21", scratchDir() + "/missing.png", 10, 10, '0'), nullptr);
}

TEST_F(LabelAtlasTest, PropertyListFormReadsCellsInPixels)
{
    // Called for the file it leaves behind: the property list names cells.png without a folder,
    // and both files lie in the scratch folder.
    writeCellImage();
    const std::string plist = scratchDir() + "/digits.plist";
    {
        // The inner block closes the stream, so the whole list is on disk before a label reads it.
        std::ofstream out(plist);
        out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<plist version=\"1.0\"><dict>\n"
               "<key>version</key><integer>1</integer>\n"
               "<key>textureFilename</key><string>cells.png</string>\n"
               "<key>itemWidth</key><integer>20</integer>\n"
               "<key>itemHeight</key><integer>20</integer>\n"
               "<key>firstChar</key><integer>48</integer>\n"
               "</dict></plist>\n";
    }
    Director* director = Director::getInstance();
    // At content scale 2 the 20-pixel cells are 10 points; the 20 x 20 image is 10 x 10 points.
    director->setContentScaleFactor(2.0f);
    LabelAtlas* label = LabelAtlas::create("3", plist);
    // Restored before the assertion below, which would leave the test on failure and pass a scale
    // of 2 on to later tests.
    director->setContentScaleFactor(1.0f);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->getMapStartChar(), '0');
    EXPECT_EQ(label->getContentSize(), Size(10, 10));

    LabelAtlas* plain = LabelAtlas::create("3", plist);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->getContentSize(), Size(20, 20));
    // One cell of 20 pixels spans the whole width: "3" is cell 3, the fourth row.
    ASSERT_EQ(plain->getItemsPerRow(), 1);
    const V3F_C4B_T2F_Quad& q = plain->getTextureAtlas()->getQuads()[0];
    EXPECT_FLOAT_EQ(q.tl.texCoords.u, 0.0f);
    EXPECT_FLOAT_EQ(q.tr.texCoords.u, 1.0f);
    // Row 3 starts at 3 * 20 pixels of a 20-pixel image, so v runs from 3 to 4, past the bottom
    // edge.
    EXPECT_FLOAT_EQ(q.tl.texCoords.v, 3.0f);
    EXPECT_FLOAT_EQ(q.br.texCoords.v, 4.0f);

    // Without keys there is no image to cut: reported as a failure, nothing half made.
    const std::string empty = scratchDir() + "/empty.plist";
    // The temporary stream is destroyed at the end of this statement, which writes and closes the
    // file before the next line reads it.
    std::ofstream(empty) << "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>\n";
    EXPECT_EQ(LabelAtlas::create("3", empty), nullptr);
    EXPECT_EQ(LabelAtlas::create("3", scratchDir() + "/missing.plist"), nullptr);
}

TEST_F(LabelAtlasTest, DescriptionNamesTagAndText)
{
    LabelAtlas* label = labelOver(cellTexture(), "0123");
    label->setTag(7);
    EXPECT_EQ(label->getDescription(), "<LabelAtlas | Tag = 7, Label = '0123'>");
}

TEST_F(LabelAtlasTest, DrawsTheCellsOfItsText)
{
    LabelAtlas* label = labelOver(cellTexture(), "31");
    // The first quad now covers x 10 to 20 and y 20 to 30, the second x 20 to 30. The pixels read
    // are the two centres, one point right of the text and one below it.
    label->setPosition(Vec2(10, 20));
    render(label);
    EXPECT_EQ(pixel(15, 25), 0xffffffffu); // cell 3, white, bottom right of the image
    EXPECT_EQ(pixel(25, 25), 0x00ff00ffu); // cell 1, green
    EXPECT_EQ(pixel(35, 25), 0u);
    EXPECT_EQ(pixel(15, 15), 0u);

    label->setString("2");
    render(label);
    EXPECT_EQ(pixel(15, 25), 0x0000ffffu);
    EXPECT_EQ(pixel(25, 25), 0u); // the old second quad is no longer drawn

    label->setString("0");
    label->setOpacity(0);
    render(label);
    // Cell 0 is opaque red, so an empty pixel here comes from the opacity and not from the image.
    EXPECT_EQ(pixel(15, 25), 0u);
}

// With no texture or cell size set, the label must still accept text and colour, remember the text
// and survive a render.
TEST_F(LabelAtlasTest, LabelWithoutCharacterMapDrawsNothing)
{
    LabelAtlas* label = LabelAtlas::create();
    ASSERT_NE(label, nullptr);
    label->setString("123");
    label->setColor(Color3B::RED);
    EXPECT_EQ(label->getString(), "123");
    EXPECT_EQ(label->getQuadsToDraw(), 0);
    render(label);
    EXPECT_EQ(pixel(5, 5), 0u);
}

} // namespace
} // namespace test
} // namespace talp
