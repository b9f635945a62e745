// Reading TMX maps into their description: encodings, tile sets, layers, objects,
// properties, path resolution and broken input.
#include <gtest/gtest.h>

#include "TileMapTestSupport.h"
#include "talp/effects/TMXMapInfo.h"
#include "talp/foundation/ReleasePool.h"

using namespace talp;
using talp::test::kH;
using talp::test::kV;
using talp::test::LogCapture;
using talp::test::mapTextWithData;
using talp::test::tileFixtures;
using talp::test::zstdData;

namespace {

// Twelve cells of a 4 x 3 layer, row by row from the top: 1, 2, 0, 3, then 0, 4, 1 flipped
// horizontally, 0, then 3 flipped vertically, 0, 0, 2. Zero is an empty cell. The flipped entries
// at index 6 and 8 use the top bits, so a decoder that loses or masks them fails the comparison.
// The fixture maps loaded below hold the same list, so a change here needs the same change there.
const std::vector<uint32_t> kTiles = {1, 2, 0, 3, 0, 4, 1 | kH, 0, 3 | kV, 0, 0, 2};

// Copies the layer's raw tile array into a vector, so that whole layers compare with one EXPECT_EQ
// and a mismatch prints both lists. A null array gives an empty vector instead of a read through
// null, which is how the tests below recognise a layer whose data was refused.
std::vector<uint32_t> tilesOf(TMXLayerInfo* layer)
{
    // The array carries no length of its own, so the size comes from the layer and the array must
    // hold that many cells. The product has to fit an int; the test with sizes like 1e30 therefore
    // looks at _tiles directly and doesn't call this helper.
    const int cells = static_cast<int>(layer->_layerSize.width * layer->_layerSize.height);
    return layer->_tiles ? std::vector<uint32_t>(layer->_tiles, layer->_tiles + cells) : std::vector<uint32_t>();
}

// The tests keep plain pointers from the create calls and never delete them. TearDown clears the
// current release pool after each test, so a map or layer pointer must not be carried from one
// test into another.
class MapInfoTest : public ::testing::Test
{
protected:
    void TearDown() override { ReleasePoolStack::getInstance()->getCurrentPool()->clear(); }
    // Gives null when the file can't be read or parsed, so callers check the result before using
    // it.
    TMXMapInfo* load(const std::string& name) { return TMXMapInfo::create(tileFixtures() + "/" + name); }
};

TEST_F(MapInfoTest, EveryTileDataEncodingGivesTheSameGids)
{
    // Each row pairs a file with the attribute bits its encoding must leave on the map. Compressed
    // data is also base64 text, so those rows expect two bits together.
    const struct
    {
        const char* file;
        int flag;
    } cases[] = {{"ortho_xml.tmx", TMXLayerAttribNone},
                 {"ortho_csv.tmx", TMXLayerAttribCSV},
                 {"ortho_b64.tmx", TMXLayerAttribBase64},
                 {"ortho_zlib.tmx", TMXLayerAttribBase64 | TMXLayerAttribZlib},
                 {"ortho_gzip.tmx", TMXLayerAttribBase64 | TMXLayerAttribGzip}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        TMXMapInfo* info = load(c.file);
        // A failed ASSERT returns from the whole test body, so it protects the lines below from a
        // null map but also skips the encodings still to come. The trace above names the file that
        // stopped it.
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getOrientation(), TMXOrientationOrtho);
        EXPECT_EQ(info->getMapSize(), Size(4, 3));
        EXPECT_EQ(info->getTileSize(), Size(32, 32));
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), kTiles);
        // Masked with the expected bits, so the check demands that they are set and tolerates
        // others beside them.
        EXPECT_EQ(info->getLayerAttribs() & c.flag, c.flag);
        // The text of a data element is gathered while the parser runs. Once the map is complete
        // the gathering must be off and the buffer drained, or text from one element could leak
        // into the next.
        EXPECT_FALSE(info->isStoringCharacters());
        EXPECT_TRUE(info->getCurrentString().empty());
    }
}

TEST_F(MapInfoTest, PropertiesFollowTheirOwnersAndDuplicatesResolvePerOwner)
{
    // This map repeats names on purpose. Which value survives depends on the kind of owner, so a
    // change to the way properties are stored has to keep both rules apart.
    TMXMapInfo* info = load("ortho_b64.tmx");
    ASSERT_NE(info, nullptr);
    // Map, layer and group keep the first value of a name; objects and tiles the last.
    EXPECT_EQ(info->getProperties().at("title").asString(), "first");
    EXPECT_EQ(info->getLayers().at(0)->getProperties().at("layerprop").asString(), "7");
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    EXPECT_EQ(group->getProperty("groupprop").asString(), "g");
    // An unknown property name yields a null Value, which callers can test, and not an error.
    EXPECT_TRUE(group->getProperty("absent").isNull());
    EXPECT_EQ(group->getObject("spawn").at("hp").asString(), "2");
    // Tile properties are keyed by GID and not by the id written in the file: first GID 1 plus id
    // 1 gives key 2. The entry is confirmed here before it is read on the next line.
    ASSERT_EQ(info->getTileProperties().count(2), 1u); // tile id 1 of a tile set from GID 1
    EXPECT_EQ(info->getTileProperties().at(2).asValueMap().at("kind").asString(), "moss");
}

TEST_F(MapInfoTest, ObjectsFlipToTheUpwardAxisAndPointsKeepTheGroupOffset)
{
    TMXMapInfo* info = load("ortho_csv.tmx");
    ASSERT_NE(info, nullptr);
    // The group's offset of (64, 0) enters the x of its objects and of their points alike, so the
    // expected x values below are all 64 plus the number in the file.
    TMXObjectGroup* group = info->getObjectGroups().at(0);
    EXPECT_EQ(group->getGroupName(), "things");
    EXPECT_EQ(group->getPositionOffset(), Vec2(64, 0));

    ValueMap spawn = group->getObject("spawn");
    EXPECT_FLOAT_EQ(spawn.at("x").asFloat(), 74.0f);        // 64 + 10
    // The file measures y downwards from the top of the map, while the result is the object's
    // lower edge measured upwards: 96 - 20 - 30 = 46. Leaving out the object's height would give
    // 76, its upper edge.
    EXPECT_FLOAT_EQ(spawn.at("y").asFloat(), 96 - 20 - 30); // map height 3 x 32
    EXPECT_FLOAT_EQ(spawn.at("width").asFloat(), 8.0f);
    EXPECT_EQ(spawn.at("type").asString(), "start");
    // A name no object has gives an empty map.
    EXPECT_TRUE(group->getObject("nobody").empty());

    // Kept in a local variable because getObject returns the object by value here and the
    // reference on the next line points inside it. Taking that reference from the temporary would
    // leave it dangling.
    const ValueMap path = group->getObject("path");
    const ValueVector& line = path.at("polylinePoints").asValueVector();
    ASSERT_EQ(line.size(), 3u);
    // The points get the group's 64 on x, but their y isn't turned upwards as an object's is: the
    // last one stays at 32.
    const int xs[] = {64, 96, 96}, ys[] = {0, 0, 32};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(line[i].asValueMap().at("x").asInt(), xs[i]);
        EXPECT_EQ(line[i].asValueMap().at("y").asInt(), ys[i]);
    }
    // "1,2  3": a full pair, an empty pair, a pair lacking its y.
    const ValueMap area = group->getObject("area");
    const ValueVector& polygon = area.at("points").asValueVector();
    ASSERT_EQ(polygon.size(), 3u);
    EXPECT_EQ(polygon[0].asValueMap().at("y").asInt(), 2);
    EXPECT_TRUE(polygon[1].asValueMap().empty());
    // 64 from the group plus the 3 in the text. The lone number counts as x, and no y is made up
    // for it.
    EXPECT_EQ(polygon[2].asValueMap().at("x").asInt(), 67);
    EXPECT_EQ(polygon[2].asValueMap().count("y"), 0u);
}

TEST_F(MapInfoTest, ExternalTileSetsTakeTheReferencingFirstGid)
{
    TMXMapInfo* info = load("external.tmx");
    ASSERT_NE(info, nullptr) << "a missing or self-referencing tile-set file must not stop the map";
    // Only two sets remain in the list, so a reference that couldn't be followed leaves no
    // half-filled entry behind.
    ASSERT_EQ(info->getTilesets().size(), 2);
    TMXTilesetInfo* external = info->getTilesets().at(0);
    EXPECT_EQ(external->_name, "ext");
    // The first GID comes from the element in the map that refers to the outside file, since the
    // same tile-set file may be numbered differently in each map that uses it.
    EXPECT_EQ(external->_firstGid, 1);
    EXPECT_EQ(external->_imagePath, tileFixtures() + "/tiles.png");
    EXPECT_EQ(info->getTilesets().at(1)->_firstGid, 40);
    // The layer is still read in full after the tile-set references, including those that failed.
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), kTiles);
}

TEST_F(MapInfoTest, LayerAttributesAndOrientationWords)
{
    // A printf format with a single %s for the orientation, so a literal percent sign added to
    // this text would have to be doubled. Layers a to d differ in how visibility is written: left
    // out, 0, false, and a word that isn't recognised.
    const char* text =
        "<map orientation=\"%s\" width=\"2\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">"
        "<tileset firstgid=\"-3\" name=\"n\" tilewidth=\"8\" tileheight=\"8\" spacing=\"1\" margin=\"2\">"
        "<image source=\"img.png\"/></tileset>"
        "<layer name=\"a\" width=\"2\" height=\"1\"/>"
        "<layer name=\"b\" width=\"2\" height=\"1\" visible=\"0\" opacity=\"0.5\" x=\"1\" y=\"2\"/>"
        "<layer name=\"c\" width=\"2\" height=\"1\" visible=\"false\"/>"
        "<layer name=\"d\" width=\"2\" height=\"1\" visible=\"no\"/>"
        "</map>";
    // The expected orientations are given as numbers, which also pins the values of the constants.
    // A word that isn't known falls back to 0, the same as orthogonal.
    const struct
    {
        const char* word;
        int orientation;
    } words[] = {{"orthogonal", 0}, {"hexagonal", 1}, {"isometric", 2}, {"staggered", 3}, {"other", 0}};
    for (const auto& w : words) {
        // Must hold the whole template with the longest word filled in. snprintf would cut a
        // longer text at 1023 characters, and the cut XML would then fail to load for a reason
        // unrelated to the orientation.
        char buffer[1024];
        snprintf(buffer, sizeof buffer, text, w.word);
        TMXMapInfo* info = TMXMapInfo::createWithXML(buffer, "");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(info->getOrientation(), w.orientation) << w.word;
    }
    // The two temporary strings are separate copies with the same contents, so the position found
    // in one is valid in the other; the 2 is the length of the placeholder being replaced.
    TMXMapInfo* info =
        TMXMapInfo::createWithXML(std::string(text).replace(std::string(text).find("%s"), 2, "orthogonal"), "");
    ASSERT_NE(info, nullptr);
    auto& layers = info->getLayers();
    ASSERT_EQ(layers.size(), 4);
    EXPECT_TRUE(layers.at(0)->_visible);
    // A missing opacity means fully opaque.
    EXPECT_EQ(layers.at(0)->_opacity, 255);
    EXPECT_FALSE(layers.at(1)->_visible);
    // 0.5 x 255 is 127.5, and the fraction is dropped, not rounded up to 128.
    EXPECT_EQ(layers.at(1)->_opacity, 127);
    // The layer's offset stays in the units of the file; it isn't multiplied by the tile size of 8
    // here.
    EXPECT_EQ(layers.at(1)->_offset, Vec2(1, 2));
    EXPECT_FALSE(layers.at(2)->_visible);
    // Only the values 0 and false in this text hide a layer. The word no does not, so the layer
    // stays visible.
    EXPECT_TRUE(layers.at(3)->_visible);
    EXPECT_EQ(layers.at(0)->_tiles, nullptr) << "a layer without data has no tile array";

    TMXTilesetInfo* tileset = info->getTilesets().at(0);
    // The file says -3. A negative first GID is raised to 0, so it can't wrap round to a huge
    // unsigned number.
    EXPECT_EQ(tileset->_firstGid, 0);
    // Spacing and margin differ in the text, so reading one into the other would show.
    EXPECT_EQ(tileset->_spacing, 1);
    EXPECT_EQ(tileset->_margin, 2);
    EXPECT_EQ(tileset->_imagePath, "img.png") << "text maps with no resource path keep the bare source";
    TMXMapInfo* withPath = TMXMapInfo::createWithXML(talp::test::mapText("orthogonal", 1, 1, 32, 32, {1}), "res");
    ASSERT_NE(withPath, nullptr);
    EXPECT_EQ(withPath->getTilesets().at(0)->_imagePath, "res/tiles.png");
}

TEST_F(MapInfoTest, PlainTileListKeepsTheFirstWidthTimesHeightGids)
{
    // 3221225477 is 0xC0000005, which is more than a signed 32-bit integer can hold, so GIDs have
    // to be read as unsigned. The layer has 2 x 1 cells but three tiles are listed; the third, GID
    // 7, must be dropped and not written past the end of the array.
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        "<map width=\"2\" height=\"1\" tilewidth=\"8\" tileheight=\"8\"><layer name=\"a\" width=\"2\" height=\"1\">"
        "<data><tile gid=\"3221225477\"/><tile gid=\"6\"/><tile gid=\"7\"/></data></layer></map>",
        "");
    ASSERT_NE(info, nullptr);
    // The first GID carries the horizontal and vertical flags over tile 5.
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), (std::vector<uint32_t>{0xC0000005u, 6}));
}

TEST_F(MapInfoTest, TileRectanglesHonourMarginSpacingAndIgnoreFlags)
{
    // Built on the stack with just the fields the rectangle calculation needs, so no file or image
    // takes part.
    TMXTilesetInfo tileset;
    tileset._firstGid = 1;
    tileset._tileSize = Size(32, 32);
    tileset._margin = 2;
    tileset._spacing = 2;
    tileset._imageSize = Size(256, 256);
    // 7 columns; tile index 8 is row 1, column 1.
    EXPECT_EQ(tileset.getRectForGID(9), Rect(36, 36, 32, 32));
    // The top three bits are flip flags. They have to be masked off before the first GID is
    // subtracted, or the index would land far outside the image.
    EXPECT_EQ(tileset.getRectForGID(9 | 0xE0000000u), Rect(36, 36, 32, 32));

    TMXTilesetInfo unloaded;
    unloaded._firstGid = 1;
    unloaded._tileSize = Size(16, 16);
    // Index 5 x 16 = 80. Without an image width there is no column count to divide by, so the row
    // stays 0.
    EXPECT_EQ(unloaded.getRectForGID(6), Rect(80, 0, 16, 16)) << "no image size yet: every tile in row 0";
}

TEST_F(MapInfoTest, UnreadableAndBrokenFilesFailWithoutCrashing)
{
    // A missing file, one that stops early and one that isn't well formed all end the same way: no
    // map at all, not a partly filled one.
    for (const char* name : {"nothere.tmx", "truncated.tmx", "malformed.tmx"}) {
        EXPECT_EQ(load(name), nullptr) << name;
    }
    EXPECT_EQ(TMXMapInfo::createWithXML("", ""), nullptr);
    // The layer is never closed, so the text is refused even though the elements before the error
    // could be read.
    EXPECT_EQ(TMXMapInfo::createWithXML("<map><layer></map>", ""), nullptr);
}

// Unlike broken XML, undecodable data costs only the layer its tiles: the map and the layer's
// description are still there, and a null array marks the loss.
TEST_F(MapInfoTest, UndecodableTileDataLeavesTheLayerWithoutTiles)
{
    for (const char* name : {"bad_base64.tmx", "bad_zlib.tmx", "short_data.tmx"}) {
        SCOPED_TRACE(name);
        TMXMapInfo* info = load(name);
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getLayers().size(), 1);
        EXPECT_EQ(info->getLayers().at(0)->_tiles, nullptr);
        // The gathering of characters has to end on the failing paths too, not only after a
        // successful decode.
        EXPECT_FALSE(info->isStoringCharacters());
    }
}

// zlib and gzip streams are inflated into the layer's cells and no further: one that holds
// more draws the cells it has for them, one that holds fewer leaves the layer without.
TEST_F(MapInfoTest, CompressedStreamsInflateToTheLayersCellsAtMost)
{
    // The first 12 ids equal kTiles and 5000 sevens follow, so a reader that stops at the layer's
    // size gives exactly kTiles, and one that trusts the stream's length would write past the
    // cells.
    std::vector<uint32_t> longer = kTiles;
    longer.resize(kTiles.size() + 5000, 7);
    const struct
    {
        // The complete data element with its attributes, not just the encoded text.
        std::string data;
        bool read;
        const char* logged;
    } cases[] = {
        {talp::test::zlibData(kTiles), true, ""},
        {talp::test::zlibData(longer), true, ""},
        {talp::test::zlibData({1, 2, 3}), false, "holds 3 tiles of data where 12 are needed"},
        {"<data encoding=\"base64\" compression=\"gzip\">" + talp::test::base64Of("\x1f\x8b\x08 not gzip") + "</data>",
         false, "compressed tile data that can't be inflated"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.logged);
        // A new capture for each case, so a message from an earlier one can't satisfy the check
        // below.
        LogCapture log;
        TMXMapInfo* info = TMXMapInfo::createWithXML(mapTextWithData("orthogonal", 4, 3, 32, 32, c.data), "");
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), c.read ? kTiles : std::vector<uint32_t>());
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

// Each layer may hold up to 2^26 cells, a whole map twice that: three layers at the cap
// from a few hundred bytes leave the third without tiles, and say so.
TEST_F(MapInfoTest, AMapsLayersTogetherHoldABoundedNumberOfCells)
{
    // 8192 x 8192 is 2^26 cells, exactly what one layer may hold. The data elements are empty: the
    // declared size alone decides how much is allocated, which is why a short text can ask for so
    // much.
    std::string layers;
    for (const char* name : {"a", "b", "c"})
        layers += std::string("<layer name=\"") + name + "\" width=\"8192\" height=\"8192\"><data/></layer>";
    LogCapture log;
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        "<map orientation=\"orthogonal\" width=\"8192\" height=\"8192\" tilewidth=\"16\" tileheight=\"16\">" + layers +
            "</map>",
        "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getLayers().size(), 3);
    // Both accepted layers really get their arrays. At four bytes a cell that is 256 MiB each, so
    // this test needs far more memory than the others.
    EXPECT_NE(info->getLayers().at(0)->_tiles, nullptr);
    EXPECT_NE(info->getLayers().at(1)->_tiles, nullptr);
    EXPECT_EQ(info->getLayers().at(2)->_tiles, nullptr);
    // The total counts the layers already accepted plus the one refused: 3 x 67108864 = 201326592,
    // against a limit of 2 x 67108864 = 134217728.
    EXPECT_NE(log.text().find("layer 'c' would bring the map's tiles to 201326592 cells, past the 134217728"),
              std::string::npos)
        << log.text();
}

TEST_F(MapInfoTest, ElementsBeforeTheirOwnersAreIgnored)
{
    // An image and a tile without a tile set, an object and a polygon without a group, and data
    // without a layer. Each handler has to cope with finding no owner to write to.
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        "<map width=\"2\" height=\"1\"><property name=\"p\" value=\"v\"/><image source=\"x.png\"/><tile "
        "id=\"3\"/><object name=\"o\"/>"
        "<polygon points=\"1,1\"/><data encoding=\"base64\">AAAA</data><data><tile gid=\"1\"/></data>"
        "<property name=\"q\" value=\"w\"/></map>",
        "");
    ASSERT_NE(info, nullptr);
    EXPECT_TRUE(info->getLayers().empty());
    EXPECT_TRUE(info->getTileProperties().empty());
    // Before any other element has begun, the map itself owns a property, even without an
    // enclosing properties element.
    EXPECT_EQ(info->getProperties().at("p").asString(), "v");
    EXPECT_EQ(info->getProperties().count("q"), 0u) << "after an object ends, properties have no owner";
}

TEST_F(MapInfoTest, OutOfRangeNumbersAreReadWithoutUndefinedCasts)
{
    // From fuzzing: sizes, opacities and offsets beyond the int range reached casts before
    // the size checks.
    TMXMapInfo* info = TMXMapInfo::createWithXML(
        "<map width=\"2\" height=\"1\" tilewidth=\"8\" tileheight=\"8\">"
        "<layer name=\"big\" width=\"1e30\" height=\"-1e30\" opacity=\"1e12\"><data><tile gid=\"1\"/></data></layer>"
        "<layer name=\"nan\" width=\"nan\" height=\"2\"><data encoding=\"csv\">1,2</data></layer>"
        "<objectgroup x=\"3e9\" y=\"-3e9\"><object x=\"1\" y=\"1\"><polygon points=\"2147483647,2147483647 "
        "-2147483648,-5\"/></object></objectgroup></map>",
        "");
    ASSERT_NE(info, nullptr);
    // Layers with impossible sizes stay in the list; they merely have no tiles.
    ASSERT_EQ(info->getLayers().size(), 2);
    EXPECT_EQ(info->getLayers().at(0)->_tiles, nullptr);
    EXPECT_EQ(info->getLayers().at(1)->_tiles, nullptr);
    const ValueMap& object = info->getObjectGroups().at(0)->getObjects().at(0).asValueMap();
    const ValueVector& points = object.at("points").asValueVector();
    ASSERT_EQ(points.size(), 2u);
    // Only the sums whose parts have the same sign are checked. Here the largest int meets a
    // positive group offset, and below -5 meets a large negative one, so both must stop at the end
    // of the range and not wrap.
    EXPECT_EQ(points[0].asValueMap().at("x").asInt(), 2147483647) << "sums saturate";
    // Written as a subtraction because 2147483648 doesn't fit an int, so negating that literal
    // would give a wider type.
    EXPECT_EQ(points[1].asValueMap().at("y").asInt(), -2147483647 - 1);
}

TEST_F(MapInfoTest, InfiniteMapsAreRefused)
{
    // Chunked layers used to load as CSV with the wrong tiles.
    const std::string chunked = "<map width=\"2\" height=\"1\"%s><layer name=\"l\" width=\"2\" height=\"1\">"
                                "<data encoding=\"csv\"><chunk x=\"0\" y=\"0\" width=\"2\" height=\"1\">1,2</chunk>"
                                "</data></layer></map>";
    // The chunk element is enough to refuse the map, whether or not the map also declares itself
    // infinite.
    for (const char* attribute : {"", " infinite=\"1\""}) {
        char xml[512];
        snprintf(xml, sizeof(xml), chunked.c_str(), attribute);
        EXPECT_EQ(TMXMapInfo::createWithXML(xml, ""), nullptr) << attribute;
    }
    // The value of the attribute matters, not its presence: infinite="0" with plain data has to
    // load.
    EXPECT_NE(TMXMapInfo::createWithXML("<map width=\"2\" height=\"1\" infinite=\"0\"><layer name=\"l\" width=\"2\" "
                                        "height=\"1\"><data encoding=\"csv\">1,2</data></layer></map>",
                                        ""),
              nullptr);
}

TEST_F(MapInfoTest, ZstdLayersAreReadLikeZlibOnes)
{
    // The same cells as in the zlib test, but the rules for wrong lengths differ: a zlib stream
    // that is too long is cut to the layer's size, a zstd frame that is too long is refused.
    TMXMapInfo* info = TMXMapInfo::createWithXML(mapTextWithData("orthogonal", 4, 3, 32, 32, zstdData(kTiles)), "");
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getLayers().size(), 1);
    EXPECT_EQ(tilesOf(info->getLayers().at(0)), kTiles);
    EXPECT_EQ(info->getLayerAttribs() & (TMXLayerAttribBase64 | TMXLayerAttribZstd),
              TMXLayerAttribBase64 | TMXLayerAttribZstd);

    // Damaged or short frames leave the layer without tiles and say so.
    const struct
    {
        std::string data;
        const char* logged;
    } bad[] = {
        {"<data encoding=\"base64\" compression=\"zstd\">" + talp::test::base64Of("not a zstd frame") + "</data>",
         "zstd tile data that can't be decompressed"},
        {zstdData({1, 2, 3}), "holds 12 bytes of zstd tile data where 48 are needed"},
        {zstdData(std::vector<uint32_t>(40, 1)), "zstd tile data that can't be decompressed"},
        // One byte or four bytes more than the cells' ids.
        {talp::test::zstdDataOfBytes(talp::test::littleEndian(kTiles) + '\x01'),
         "holds 49 bytes of zstd tile data where 48 are needed"},
        {zstdData(std::vector<uint32_t>(13, 1)), "zstd tile data that can't be decompressed"},
    };
    // The layer needs 12 cells x 4 bytes = 48. Three ids give 12 bytes and the odd extra byte
    // gives 49, both reported with their count. Frames of 13 ids (52 bytes) and 40 ids (160 bytes)
    // don't fit the room given to the decompressor and are reported as failures to decompress.
    for (const auto& c : bad) {
        SCOPED_TRACE(c.logged);
        LogCapture log;
        TMXMapInfo* damaged = TMXMapInfo::createWithXML(mapTextWithData("orthogonal", 4, 3, 32, 32, c.data), "");
        // Bad data never costs the map, only the layer's tiles.
        ASSERT_NE(damaged, nullptr);
        EXPECT_EQ(damaged->getLayers().at(0)->_tiles, nullptr);
        EXPECT_NE(log.text().find(c.logged), std::string::npos) << log.text();
    }
}

TEST_F(MapInfoTest, UnknownCompressionsRefuseTheMapNamingThem)
{
    LogCapture log;
    const std::string data = "<data encoding=\"base64\" compression=\"lz4\">AQAAAAIAAAA=</data>";
    // An unsupported compression refuses the whole map, where damaged data of a known kind only
    // empties its layer. The log has to name both the layer and the compression, since the null
    // result says nothing about the cause.
    EXPECT_EQ(TMXMapInfo::createWithXML(mapTextWithData("orthogonal", 2, 1, 32, 32, data), ""), nullptr);
    EXPECT_NE(log.text().find("layer 'ground' compressed with 'lz4'"), std::string::npos) << log.text();
}

TEST_F(MapInfoTest, TileSetsOfSeparateImagesAreReadWithEveryTile)
{
    // GIDs 1 and 3 are tile ids 0 and 2. Id 1 doesn't exist in the sets below although they count
    // two tiles, so ids can't be taken for positions in a list.
    const std::string layer =
        "<layer name=\"ground\" width=\"2\" height=\"1\"><data encoding=\"csv\">1,3</data></layer>";
    const struct
    {
        const char* what;
        std::string tileset;
        // The rectangle expected for tile id 2: zero where the tile element gives none, otherwise
        // the part of the image it names.
        Rect second;
    } cases[] = {
        {"collection of images",
         "<tileset firstgid=\"1\" name=\"props\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"2\" columns=\"0\">"
         "<grid orientation=\"orthogonal\" width=\"1\" height=\"1\"/>"
         "<tile id=\"0\"><image width=\"32\" height=\"32\" source=\"tiles.png\"/></tile>"
         "<tile id=\"2\"><image width=\"16\" height=\"8\" source=\"other.png\"/></tile></tileset>",
         Rect::ZERO},
        {"rectangles of one image",
         "<tileset firstgid=\"1\" name=\"props\" tilewidth=\"32\" tileheight=\"32\" tilecount=\"2\" columns=\"0\">"
         "<tile id=\"0\" x=\"0\" y=\"0\" width=\"32\" height=\"32\"><image source=\"tiles.png\"/></tile>"
         "<tile id=\"2\" x=\"40\" y=\"4\" width=\"24\" height=\"28\"><image source=\"other.png\"/></tile></tileset>",
         Rect(40, 4, 24, 28)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The image layer comes last on purpose: its image element follows a finished tile set,
        // which must not adopt it.
        const std::string xml = "<map width=\"2\" height=\"1\" tilewidth=\"32\" tileheight=\"32\">" + c.tileset +
                                layer + "<imagelayer name=\"sky\"><image source=\"sky.png\"/></imagelayer></map>";
        TMXMapInfo* info = TMXMapInfo::createWithXML(xml, "res");
        ASSERT_NE(info, nullptr);
        ASSERT_EQ(info->getTilesets().size(), 1);
        TMXTilesetInfo* set = info->getTilesets().at(0);
        EXPECT_TRUE(set->hasSeparateImages()) << "the image layer's image is not the tile set's";
        EXPECT_EQ(set->_imagePath, "");
        // Keyed by the tile's id within the set, not by GID: id 2 is found under 2, although the
        // layer refers to it as 3.
        ASSERT_EQ(set->_tileImages.size(), 2u);
        EXPECT_EQ(set->_tileImages.at(0).imagePath, "res/tiles.png");
        EXPECT_EQ(set->_tileImages.at(2).imagePath, "res/other.png");
        EXPECT_EQ(set->_tileImages.at(2).rect, c.second);
        EXPECT_EQ(tilesOf(info->getLayers().at(0)), (std::vector<uint32_t>{1, 3}));
    }

    // Tiles with only properties keep their grid image, and a later set's image is its own.
    const std::string grid =
        "<map width=\"2\" height=\"1\" tilewidth=\"32\" tileheight=\"32\">"
        "<tileset firstgid=\"1\" name=\"a\" tilewidth=\"32\" tileheight=\"32\"><image source=\"tiles.png\"/>"
        "<tile id=\"0\"><properties><property name=\"k\" value=\"v\"/></properties></tile></tileset>"
        "<tileset firstgid=\"5\" name=\"b\" tilewidth=\"32\" tileheight=\"32\"><image "
        "source=\"tiles.png\"/></tileset>" +
        layer + "</map>";
    // The first set ends with a tile that has no image of its own. If the parser still held that
    // tile when the second set began, the second image would be filed under it and the set's own
    // path would stay empty.
    TMXMapInfo* info = TMXMapInfo::createWithXML(grid, tileFixtures());
    ASSERT_NE(info, nullptr);
    ASSERT_EQ(info->getTilesets().size(), 2);
    EXPECT_FALSE(info->getTilesets().at(1)->_imagePath.empty());
}

} // namespace
