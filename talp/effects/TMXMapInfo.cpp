/*
 * Reads a TMX tile map from a file or a string into lists of layers, tile sets and object groups
 * plus property tables, from which tmx::addMapLayers can build layer nodes. A SAX parser calls
 * startElement, textHandler and endElement in document order, so they share state: _parentElement
 * says where a property goes, and the last entry of a list is the one being filled. Tiles given as
 * XML elements are stored as they arrive, while base64 and CSV text gathers in _currentString
 * until endData decodes it. External tile sets run a nested parser over the same object. The
 * handlers return nothing, so a refusal is kept in _refused and checked after the parse.
 */
#include "talp/effects/TMXMapInfo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <zlib.h>
#include <zstd.h>

#include "talp/foundation/Base64.h"
#include "talp/foundation/Data.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/foundation/ZipUtils.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"

namespace talp {

namespace {

// External tile sets may name further external files; a file naming itself must not
// recurse without end.
constexpr int kMaxExternalDepth = 8;

// A missing attribute gives a shared null Value, so callers can chain conversions or test isNull()
// for a default. The reference points into the map and must not outlive it.
const Value& attribute(const ValueMap& attributes, const char* name)
{
    static const Value none;
    auto it = attributes.find(name);
    return it != attributes.end() ? it->second : none;
}

// GIDs above 2147483647 carry flag bits: keep the 32-bit pattern.
uint32_t gidOf(const Value& value)
{
    // Text is parsed as 64 bits and then cut to the low 32, so "2147483649" becomes 0x80000001:
    // tile 1 with the top flag bit set. An int parse could not hold that number.
    if (value.getType() != Value::Type::STRING) return static_cast<uint32_t>(value.asInt());
    const std::string text = value.asString();
    return static_cast<uint32_t>(std::strtoll(text.c_str(), nullptr, 10));
}

float floatOf(const Value& value)
{
    return value.asFloat();
}

// 67,108,864 cells, which at four bytes a GID is 256 MiB for one layer.
constexpr long long kMaxCells = 1 << 26;

// The cell count of a layer, or -1 when its size can't back a tile array. Checked before
// any cast: a float beyond the int range has no defined conversion.
long long cellCount(const Size& size)
{
    // Written as a negated "all in range" test so that NaN, for which every comparison is false,
    // is turned away too. A size of zero passes and gives 0 cells, which callers tell apart from
    // -1.
    if (!(size.width >= 0 && size.height >= 0 && size.width <= kMaxCells && size.height <= kMaxCells)) return -1;
    // Both sides are at most 2^26 here, so the product is at most 2^52 and can't overflow. A
    // fractional size is cut first: 10.5 x 4 counts 40 cells.
    const long long cells = static_cast<long long>(size.width) * static_cast<long long>(size.height);
    return cells > kMaxCells ? -1 : cells;
}

// GIDs held by all layers of one map together: a small file must not make the reader
// hold many layers at the cap at once.
constexpr long long kMaxMapCells = 2 * kMaxCells;

// Turns little-endian GID bytes into GIDs where they lie.
uint32_t* gidsInPlace(unsigned char* bytes, size_t cells)
{
    auto* gids = reinterpret_cast<uint32_t*>(bytes);
    const uint32_t probe = 1;
    // On a little-endian machine the bytes already are the GIDs, and the array is handed back
    // untouched.
    if (*reinterpret_cast<const unsigned char*>(&probe) == 1) return gids;
    // Each GID is put together from its own four bytes before it is written over them, so no
    // second buffer is needed. The bytes 01 00 00 80 become 0x80000001.
    for (size_t i = 0; i < cells; ++i) {
        const unsigned char* p = bytes + i * 4;
        gids[i] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    return gids;
}

// Toward zero, saturating at the int range; NaN gives 0.
int saturatedInt(double v)
{
    if (!(v == v)) return 0;
    if (v >= 2147483647.0) return 2147483647;
    if (v <= -2147483648.0) return -2147483647 - 1;
    return static_cast<int>(v);
}

// Adds in 64 bits, where two ints can't overflow, then clamps: 2147483647 + 1 stays 2147483647
// instead of wrapping to a negative number.
int saturatedSum(long long a, long long b)
{
    return saturatedInt(static_cast<double>(a + b));
}

float contentScale()
{
    return Director::getInstance()->getContentScaleFactor();
}

} // namespace

// Gives an autoreleased object, which the caller must retain to keep, or null when the map can't
// be read or was refused. A failed object was never autoreleased, so it is deleted directly.
TMXMapInfo* TMXMapInfo::create(const std::string& tmxFile)
{
    auto* info = new TMXMapInfo();
    if (info->initWithTMXFile(tmxFile)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

// Like create(), for TMX text already in memory. With no file name to go by, resourcePath is the
// directory that image and tile-set sources are resolved against.
TMXMapInfo* TMXMapInfo::createWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    auto* info = new TMXMapInfo();
    if (info->initWithXML(tmxString, resourcePath)) {
        info->autorelease();
        return info;
    }
    delete info;
    return nullptr;
}

TMXMapInfo::TMXMapInfo() {}

TMXMapInfo::~TMXMapInfo() {}

// Sets the parse state before the first element arrives. An empty argument leaves its member as it
// was, and -1 in _pendingFirstGid means no external tile set has passed on a first GID.
void TMXMapInfo::internalInit(const std::string& tmxFileName, const std::string& resourcePath)
{
    if (!tmxFileName.empty()) _TMXFileName = FileUtils::getInstance()->fullPathForFilename(tmxFileName);
    if (!resourcePath.empty()) _resourceDirectory = resourcePath;
    _objectGroups.reserve(4);
    _currentString.clear();
    _storingCharacters = false;
    _layerAttribs = TMXLayerAttribNone;
    _parentElement = TMXPropertyNone;
    _pendingFirstGid = -1;
}

bool TMXMapInfo::initWithTMXFile(const std::string& tmxFile)
{
    internalInit(tmxFile, "");
    // A well-formed document can still be refused by a handler, for instance an infinite map, so
    // success needs both the parser's result and the flag, read in this order.
    return parseXMLFile(_TMXFileName) && !_refused;
}

bool TMXMapInfo::initWithXML(const std::string& tmxString, const std::string& resourcePath)
{
    internalInit("", resourcePath);
    return parseXMLString(tmxString) && !_refused;
}

// Serves the map itself and, called again from startTileset while the outer parse is still
// running, external tile sets. Each call has its own parser but the same delegator, so a nested
// file's tile sets land in this map's list. An unreadable file is only logged here, which lets a
// map go on without one of its tile sets.
bool TMXMapInfo::parseXMLFile(const std::string& xmlFilename)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(xmlFilename);
    Data data = FileUtils::getInstance()->getDataFromFile(fullPath);
    if (data.isNull() || data.getSize() == 0) {
        logError("TMXMapInfo: couldn't read '%s'", xmlFilename.c_str());
        return false;
    }
    SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    if (!parser.parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()))) {
        return refuse("TMXMapInfo: '%s' is not a well-formed TMX document", xmlFilename.c_str());
    }
    return true;
}

bool TMXMapInfo::parseXMLString(const std::string& xmlString)
{
    if (xmlString.empty()) {
        return refuse("TMXMapInfo: empty TMX text");
    }
    SAXParser parser;
    parser.init("UTF-8");
    parser.setDelegator(this);
    if (!parser.parse(xmlString.data(), xmlString.size())) {
        return refuse("TMXMapInfo: the TMX text is not a well-formed document");
    }
    return true;
}

// Keeps the trailing slash so that a source can be appended as it is: "maps/cave/level.tmx" gives
// "maps/cave/". It is empty for a map read from text or a bare file name, and callers then turn to
// _resourceDirectory.
std::string TMXMapInfo::directoryOfMap() const
{
    const size_t slash = _TMXFileName.rfind('/');
    return slash == std::string::npos ? std::string() : _TMXFileName.substr(0, slash + 1);
}

// ---- element starts

void TMXMapInfo::startElement(void* /*ctx*/, const char* name, const char** atts)
{
    ValueMap attributes;
    if (atts) {
        // atts alternates names and values and ends with a null. Testing both entries of a pair
        // keeps a name without a value from being read, and emplace keeps the first of two equal
        // names.
        for (int i = 0; atts[i] && atts[i + 1]; i += 2)
            attributes.emplace(atts[i], Value(atts[i + 1]));
    }
    const std::string element = name ? name : "";

    if (element == "map") {
        // A value that matches none of these names leaves _orientation unchanged.
        const std::string orientation = attribute(attributes, "orientation").asString();
        if (orientation == "orthogonal")
            _orientation = TMXOrientationOrtho;
        else if (orientation == "hexagonal")
            _orientation = TMXOrientationHex;
        else if (orientation == "isometric")
            _orientation = TMXOrientationIso;
        else if (orientation == "staggered")
            _orientation = TMXOrientationStaggered;
        _mapSize = Size(floatOf(attribute(attributes, "width")), floatOf(attribute(attributes, "height")));
        _tileSize = Size(floatOf(attribute(attributes, "tilewidth")), floatOf(attribute(attributes, "tileheight")));
        // From here until another element takes over, startProperty files properties under the
        // map.
        _parentElement = TMXPropertyMap;
        if (attribute(attributes, "infinite").asInt() != 0) refuseInfiniteMap();
    } else if (element == "tileset") {
        startTileset(attributes);
    } else if (element == "tile") {
        // The same element name has two meanings: inside a layer it is one cell of unencoded tile
        // data, elsewhere it describes a tile of the current tile set.
        if (_parentElement == TMXPropertyLayer) {
            if (_layers.empty()) return;
            TMXLayerInfo* layer = _layers.back();
            const long long cells = cellCount(layer->_layerSize);
            // The array exists only once startData has allocated it for unencoded data. Cells are
            // filled in document order; elements beyond the layer's cell count are dropped, and
            // cells without an element keep GID 0.
            if (layer->_tiles && _tileCursor < cells)
                layer->_tiles[_tileCursor++] = gidOf(attribute(attributes, "gid"));
        } else {
            if (_tilesets.empty()) return;
            // Stays set until the tile element ends, so that an image nested in it is stored for
            // this tile and not as the tile set's one image.
            _inTilesetTile = true;
            _tileId = attribute(attributes, "id").asInt();
            // A tile of separate images may show a rectangle of its image.
            _tileRect = Rect(floatOf(attribute(attributes, "x")), floatOf(attribute(attributes, "y")),
                             floatOf(attribute(attributes, "width")), floatOf(attribute(attributes, "height")));
            // Tile ids count from 0 within their set, while properties are looked up by map-wide
            // GID: id 5 in a set whose first GID is 101 is filed under 106.
            _parentGID = saturatedSum(_tilesets.back()->_firstGid, _tileId);
            // The empty entry is made even when the tile has no properties, and it replaces one
            // stored earlier for the same GID.
            _tileProperties[_parentGID] = Value(ValueMap());
            _parentElement = TMXPropertyTile;
        }
    } else if (element == "layer") {
        auto* layer = new TMXLayerInfo();
        layer->_name = attribute(attributes, "name").asString();
        layer->_layerSize = Size(floatOf(attribute(attributes, "width")), floatOf(attribute(attributes, "height")));
        const Value& visible = attribute(attributes, "visible");
        // The attributes are optional: a layer that doesn't give them is visible and fully opaque.
        layer->_visible = visible.isNull() ? true : visible.asBool();
        const Value& opacity = attribute(attributes, "opacity");
        // The fraction 0 to 1 becomes a byte, cut toward zero: 0.5 gives 127.5 and so 127.
        layer->_opacity = opacity.isNull() ? 255 : static_cast<uint8_t>(saturatedInt(opacity.asFloat() * 255.0) & 0xFF);
        layer->_offset = Vec2(floatOf(attribute(attributes, "x")), floatOf(attribute(attributes, "y")));
        _layers.pushBack(layer);
        // Drops the reference held since new, so the list's own reference keeps the layer alive.
        // Object groups and tile sets below are handed over in the same way.
        layer->release();
        _parentElement = TMXPropertyLayer;
    } else if (element == "objectgroup") {
        auto* group = new TMXObjectGroup();
        group->setGroupName(attribute(attributes, "name").asString());
        // The file gives a group's offset in tiles. It is turned into pixels with _tileSize, so
        // the map element must have been read before.
        group->setPositionOffset(Vec2(floatOf(attribute(attributes, "x")) * _tileSize.width,
                                      floatOf(attribute(attributes, "y")) * _tileSize.height));
        _objectGroups.pushBack(group);
        group->release();
        _parentElement = TMXPropertyObjectGroup;
    } else if (element == "image") {
        // Images of image layers are no tile set's.
        if (_tilesets.empty() || !_inTileset) return;
        const std::string source = attribute(attributes, "source").asString();
        // Sources are relative to the map's directory, or to _resourceDirectory when there is
        // none. With neither, the source is used as written.
        std::string path = directoryOfMap();
        if (path.empty()) {
            path = _resourceDirectory;
            if (!path.empty()) path += "/";
        }
        if (_inTilesetTile) {
            // A tile set of separate images, or of rectangles of one: the map keeps them,
            // and the layers decide what they can draw.
            _tilesets.back()->_tileImages[_tileId] = TMXTileImage{path + source, _tileRect};
            return;
        }
        _tilesets.back()->_imagePath = path + source;
    } else if (element == "data") {
        startData(attributes);
    } else if (element == "chunk") {
        refuseInfiniteMap();
    } else if (element == "object") {
        startObject(attributes);
    } else if (element == "property") {
        startProperty(attributes);
    } else if (element == "polygon") {
        startPoints(attributes, "points");
    } else if (element == "polyline") {
        startPoints(attributes, "polylinePoints");
    }
}

// Handles two forms. With a source, it notes the first GID and parses that file, whose own tileset
// element comes back here without a source and adds the entry. Without one, it adds the entry at
// once from its attributes.
void TMXMapInfo::startTileset(const ValueMap& attributes)
{
    const std::string source = attribute(attributes, "source").asString();
    if (!source.empty()) {
        std::string path = directoryOfMap();
        path = path.empty() ? _resourceDirectory + "/" + source : path + source;
        path = FileUtils::getInstance()->fullPathForFilename(path);
        const int firstGid = attribute(attributes, "firstgid").asInt();
        // The first GID stands in the map, not in the external file, so it waits here for the
        // nested call. With firstgid="101" on the reference, the set read from the file starts at
        // GID 101.
        _pendingFirstGid = firstGid < 0 ? 0 : firstGid;
        // Tells the nested call to take the waiting number instead of its own attribute.
        // endElement sets it back at the end of the tileset element, also when the file could not
        // be read, so the next inline set reads its own firstgid.
        _firstGidFromAttribute = false;
        if (_externalDepth >= kMaxExternalDepth) {
            refuse("TMXMapInfo: external tile sets nest too deep at '%s'", source.c_str());
            return;
        }
        // Counted around the nested parse, so the limit is on depth, not on how many external sets
        // a map names one after another.
        ++_externalDepth;
        // A tile-set file that can't be read adds no tile set; the map goes on.
        parseXMLFile(path);
        --_externalDepth;
        return;
    }
    _inTilesetTile = false;
    // Lets the image branch of startElement accept images until the tileset element ends.
    _inTileset = true;
    auto* tileset = new TMXTilesetInfo();
    tileset->_name = attribute(attributes, "name").asString();
    if (_firstGidFromAttribute) {
        const int firstGid = attribute(attributes, "firstgid").asInt();
        tileset->_firstGid = firstGid < 0 ? 0 : firstGid;
    } else {
        tileset->_firstGid = _pendingFirstGid < 0 ? 0 : _pendingFirstGid;
        _pendingFirstGid = 0;
    }
    tileset->_spacing = attribute(attributes, "spacing").asInt();
    tileset->_margin = attribute(attributes, "margin").asInt();
    tileset->_tileSize =
        Size(floatOf(attribute(attributes, "tilewidth")), floatOf(attribute(attributes, "tileheight")));
    _tilesets.pushBack(tileset);
    tileset->release();
}

// Chooses how the layer's tiles will be read and readies it: unencoded data gets its array now,
// since tile elements write into it, while for encoded data only text collection is switched on
// and endData allocates.
void TMXMapInfo::startData(const ValueMap& attributes)
{
    const std::string encoding = attribute(attributes, "encoding").asString();
    const std::string compression = attribute(attributes, "compression").asString();
    _dataEncoding = 0;
    // Text may be left over from an earlier layer whose decoding failed, and would otherwise run
    // into this layer's.
    _currentString.clear();
    if (encoding.empty()) {
        _dataEncoding = TMXLayerAttribNone;
        _tileCursor = 0;
        if (_layers.empty()) return;
        TMXLayerInfo* layer = _layers.back();
        const long long cells = cellCount(layer->_layerSize);
        if (cells < 0) {
            refuse("TMXMapInfo: layer '%s' is too large (%g x %g tiles)", layer->_name.c_str(), layer->_layerSize.width,
                   layer->_layerSize.height);
            return;
        }
        if (!roomForTiles(layer, cells)) return;
        // Zeroed, so that cells no element fills are GID 0. At least one entry is asked for
        // because calloc may give null for none. Arrays passed to adoptTiles come from malloc or
        // calloc throughout, and new ones must too.
        layer->adoptTiles(static_cast<uint32_t*>(std::calloc(cells > 0 ? cells : 1, sizeof(uint32_t))));
    } else if (encoding == "base64") {
        _dataEncoding = TMXLayerAttribBase64;
        _storingCharacters = true;
        if (compression == "gzip") {
            _dataEncoding |= TMXLayerAttribGzip;
        } else if (compression == "zlib") {
            _dataEncoding |= TMXLayerAttribZlib;
        } else if (compression == "zstd") {
            _dataEncoding |= TMXLayerAttribZstd;
        } else if (!compression.empty()) {
            // Read as plain tile ids, compressed bytes would become wrong tiles.
            const std::string layer = _layers.empty() ? std::string() : _layers.back()->_name;
            refuseMap("has the layer '" + layer + "' compressed with '" + compression +
                      "'; only zlib, gzip and zstd are read");
        }
    } else if (encoding == "csv") {
        _dataEncoding = TMXLayerAttribCSV;
        _storingCharacters = true;
    } else {
        // _dataEncoding stays 0, so no text is collected and endData does nothing. The layer ends
        // up without tiles, and addMapLayers skips it.
        logError("TMXMapInfo: unsupported tile data encoding '%s'", encoding.c_str());
    }
    // _layerAttribs gathers the flags of every layer read so far; decoding goes by _dataEncoding,
    // which holds the current layer's alone.
    _layerAttribs |= _dataEncoding;
}

void TMXMapInfo::startObject(const ValueMap& attributes)
{
    if (_objectGroups.empty()) return;
    TMXObjectGroup* group = _objectGroups.back();
    ValueMap object;
    // Attributes the object lacks are stored as null Values, so these keys always exist. width and
    // height are overwritten below with scaled numbers.
    for (const char* key : {"name", "type", "width", "height", "gid"})
        object[key] = attribute(attributes, key);

    const int x = attribute(attributes, "x").asInt();
    const int y = attribute(attributes, "y").asInt();
    const int height = attribute(attributes, "height").asInt();
    const int width = attribute(attributes, "width").asInt();
    const Vec2 offset = group->getPositionOffset();
    const float scale = contentScale();
    // The file's y axis points down, the node's up.
    const float px = (offset.x + x) / scale;
    // Gives the object's bottom edge measured from the bottom of the map. With 10 rows of 32
    // pixels, y 64, height 32, no offset and a scale of 2: (320 - 64 - 32) / 2 = 112.
    const float py = (_mapSize.height * _tileSize.height - y - offset.y - height) / scale;
    object["x"] = Value(px);
    object["y"] = Value(py);
    object["width"] = Value(width / scale);
    object["height"] = Value(height / scale);
    // Added before its child elements arrive, because startProperty and startPoints write into the
    // group's last object.
    group->getObjects().push_back(Value(object));
    _parentElement = TMXPropertyObject;
}

// Files a property under whichever element _parentElement names, and always as a string, whatever
// type the map declares. For the map, layers and groups emplace keeps the first of two equal
// names; for objects and tiles the later one wins.
void TMXMapInfo::startProperty(const ValueMap& attributes)
{
    const std::string name = attribute(attributes, "name").asString();
    const Value value(attribute(attributes, "value").asString());
    switch (_parentElement) {
    case TMXPropertyMap:
        _properties.emplace(name, value);
        break;
    case TMXPropertyLayer:
        if (!_layers.empty()) _layers.back()->getProperties().emplace(name, value);
        break;
    case TMXPropertyObjectGroup:
        if (!_objectGroups.empty()) _objectGroups.back()->getProperties().emplace(name, value);
        break;
    case TMXPropertyObject: {
        if (_objectGroups.empty()) break;
        ValueVector& objects = _objectGroups.back()->getObjects();
        if (objects.empty() || objects.back().getType() != Value::Type::MAP) break;
        objects.back().asValueMap()[name] = value;
        break;
    }
    case TMXPropertyTile: {
        Value& entry = _tileProperties[_parentGID];
        // Calling asValueMap() needs an entry that is a map, and operator[] above may just have
        // created a null one.
        if (entry.getType() != Value::Type::MAP) entry = Value(ValueMap());
        entry.asValueMap()[name] = value;
        break;
    }
    default:
        break;
    }
}

// Turns a list such as "0,0 32,16" into a vector of maps with "x" and "y" and stores it in the
// last object under key. The group's offset is added, and the points stay in the file's pixels
// with y pointing down, not scaled or flipped as the object's own position is.
void TMXMapInfo::startPoints(const ValueMap& attributes, const char* key)
{
    if (_objectGroups.empty()) return;
    TMXObjectGroup* group = _objectGroups.back();
    ValueVector& objects = group->getObjects();
    if (objects.empty() || objects.back().getType() != Value::Type::MAP) return;
    const std::string points = attribute(attributes, "points").asString();
    if (points.empty()) return;

    // Goes through saturatedInt because converting a float beyond the int range directly is
    // undefined.
    const int ox = saturatedInt(group->getPositionOffset().x);
    const int oy = saturatedInt(group->getPositionOffset().y);
    ValueVector list;
    list.reserve(10);
    size_t start = 0;
    // Splits at single spaces. For "1,2 3,4" the pairs end at 3 and 7, then start is 8, past the
    // size of 7, and the loop ends. An empty pair, as between two spaces, adds a point with
    // neither coordinate.
    while (start <= points.size()) {
        size_t end = points.find(' ', start);
        if (end == std::string::npos) end = points.size();
        const std::string pair = points.substr(start, end - start);
        ValueMap point;
        if (!pair.empty()) {
            const size_t comma = pair.find(',');
            point["x"] = Value(saturatedSum(std::atoi(pair.substr(0, comma).c_str()), ox));
            if (comma != std::string::npos) {
                // Ends y at a further comma, so "1,2,3" gives 1 and 2. Without one, next is npos
                // and the huge length makes substr take the rest.
                const size_t next = pair.find(',', comma + 1);
                point["y"] = Value(saturatedSum(std::atoi(pair.substr(comma + 1, next - comma - 1).c_str()), oy));
            }
        }
        list.push_back(Value(point));
        start = end + 1;
    }
    objects.back().asValueMap()[key] = Value(list);
}

// ---- element ends and text

void TMXMapInfo::endElement(void* /*ctx*/, const char* name)
{
    const std::string element = name ? name : "";
    if (element == "data") {
        endData();
    } else if (element == "map" || element == "layer" || element == "objectgroup" || element == "object") {
        // Properties that follow directly, before another element sets a parent, belong to nothing
        // and are dropped by startProperty.
        _parentElement = TMXPropertyNone;
    } else if (element == "tileset") {
        _firstGidFromAttribute = true;
        _inTilesetTile = false;
        _inTileset = false;
    } else if (element == "tile") {
        _inTilesetTile = false;
    }
}

void TMXMapInfo::refuseInfiniteMap()
{
    refuseMap("is an infinite map (tile data in chunks); infinite maps are not read");
}

// Marks the whole map as unusable. Only the first reason is logged; the parser carries on through
// the document, and initWithTMXFile or initWithXML reports the failure at the end.
void TMXMapInfo::refuseMap(const std::string& why)
{
    if (_refused) return;
    _refused = true;
    logError("TMXMapInfo: '%s' %s", _TMXFileName.empty() ? "TMX text" : _TMXFileName.c_str(), why.c_str());
}

void TMXMapInfo::endData()
{
    const int encoding = _dataEncoding;
    _dataEncoding = 0;
    // A refused map will not be handed out, so its remaining tile data is dropped without the cost
    // of decoding it.
    if (_refused) {
        _storingCharacters = false;
        _currentString.clear();
        return;
    }
    if (encoding & TMXLayerAttribBase64) {
        _storingCharacters = false;
        if (_layers.empty()) return;
        TMXLayerInfo* layer = _layers.back();
        unsigned char* decoded = nullptr;
        const int decodedLength = base64Decode(reinterpret_cast<const unsigned char*>(_currentString.data()),
                                               static_cast<unsigned int>(_currentString.size()), &decoded);
        if (!decoded || decodedLength <= 0) {
            // The decoded buffer belongs to this method and is released on each path below as
            // well; the store methods only read it. Freeing null does nothing.
            std::free(decoded);
            refuse("TMXMapInfo: layer '%s' holds tile data that isn't valid base64", layer->_name.c_str());
            return;
        }
        if (encoding & (TMXLayerAttribGzip | TMXLayerAttribZlib)) {
            const bool stored = storeInflatedTiles(decoded, static_cast<size_t>(decodedLength));
            std::free(decoded);
            if (!stored) return;
        } else if (encoding & TMXLayerAttribZstd) {
            const bool stored = storeZstdTiles(decoded, static_cast<size_t>(decodedLength));
            std::free(decoded);
            if (!stored) return;
        } else {
            const bool stored = storeTileBytes(decoded, static_cast<size_t>(decodedLength));
            std::free(decoded);
            if (!stored) return;
        }
        _currentString.clear();
    } else if (encoding & TMXLayerAttribCSV) {
        _storingCharacters = false;
        if (storeCsvTiles()) _currentString.clear();
    } else if (encoding & TMXLayerAttribNone) {
        _tileCursor = 0;
    }
}

// Keeps the map's total within kMaxMapCells, counting only layers that already hold an array. The
// layer itself is left out, since its new array takes the place of any old one. Two layers of 2^26
// cells just fit; one more cell in a third is refused.
bool TMXMapInfo::roomForTiles(TMXLayerInfo* layer, long long cells)
{
    long long held = 0;
    for (TMXLayerInfo* other : _layers) {
        // cellCount gives -1 for an unusable size, which must not lower the sum.
        if (other != layer && other->_tiles) held += std::max(0LL, cellCount(other->_layerSize));
    }
    if (held + cells <= kMaxMapCells) return true;
    return refuse(
        "TMXMapInfo: layer '%s' would bring the map's tiles to %lld cells, past the %lld a map may hold; its tiles "
        "are not read",
        layer->_name.c_str(), held + cells, kMaxMapCells);
}

// The check to make before allocating for a layer. Every refusal comes back as 0, whether for a
// bad size, no cells or no room in the map, so callers have one value to test.
long long TMXMapInfo::cellsForTiles(TMXLayerInfo* layer)
{
    const long long cells = cellCount(layer->_layerSize);
    if (cells <= 0) {
        refuse("TMXMapInfo: layer '%s' has no cells for its tile data", layer->_name.c_str());
        return 0;
    }
    return roomForTiles(layer, cells) ? cells : 0;
}

// Stores uncompressed GIDs. Only whole groups of four bytes count and extra ones are ignored: a 10
// x 10 layer needs 400 bytes, and 399 make 99 tiles, which is refused.
bool TMXMapInfo::storeTileBytes(const unsigned char* bytes, size_t length)
{
    TMXLayerInfo* layer = _layers.back();
    const long long cells = cellCount(layer->_layerSize);
    // The layers read width x height GIDs: shorter data would leave them reading past it.
    if (cells <= 0 || length / 4 < static_cast<size_t>(cells)) {
        return refuse("TMXMapInfo: layer '%s' holds %zu tiles of data where %lld are needed", layer->_name.c_str(),
                      length / 4, cells);
    }
    if (!roomForTiles(layer, cells)) return false;
    // A copy of exactly the layer's cells, because endData frees the source buffer as soon as this
    // returns.
    auto* tiles = static_cast<unsigned char*>(std::malloc(static_cast<size_t>(cells) * sizeof(uint32_t)));
    if (!tiles) return false;
    std::memcpy(tiles, bytes, static_cast<size_t>(cells) * sizeof(uint32_t));
    layer->adoptTiles(gidsInPlace(tiles, static_cast<size_t>(cells)));
    return true;
}

bool TMXMapInfo::storeInflatedTiles(const unsigned char* bytes, size_t length)
{
    TMXLayerInfo* layer = _layers.back();
    const long long cells = cellsForTiles(layer);
    if (cells <= 0) return false;
    // Inflated straight into the tile array and no further: what a stream holds past the
    // layer's cells is never drawn, and a small stream may inflate to gigabytes.
    const size_t wanted = static_cast<size_t>(cells) * 4;
    auto* out = static_cast<unsigned char*>(std::malloc(wanted));
    if (!out) return false;
    z_stream stream;
    std::memset(&stream, 0, sizeof(stream));
    // 15 + 32: full window, zlib or gzip header detected automatically.
    if (inflateInit2(&stream, 15 + 32) != Z_OK) {
        std::free(out);
        return false;
    }
    stream.next_out = out;
    size_t consumed = 0;
    bool broken = false;
    for (;;) {
        // zlib counts in 32-bit lengths.
        stream.next_in = const_cast<unsigned char*>(bytes + consumed);
        stream.avail_in = static_cast<uInt>(std::min<size_t>(length - consumed, 1u << 30));
        // Recomputed from total_out on every pass, while zlib itself moves next_out on. The output
        // can therefore never run past the array.
        stream.avail_out = static_cast<uInt>(std::min<size_t>(wanted - stream.total_out, 1u << 30));
        const uInt inBefore = stream.avail_in;
        const int result = inflate(&stream, Z_NO_FLUSH);
        consumed += inBefore - stream.avail_in;
        // A full array ends the loop even if the stream goes on, and a finished stream ends it
        // even if the array isn't full; the size check after the loop tells the two apart.
        if (result == Z_STREAM_END || stream.total_out == wanted) break;
        // Z_BUF_ERROR only means that zlib could make no progress with the buffers it had. It is
        // no damage to the data, and the input test below decides whether to go on.
        if (result != Z_OK && result != Z_BUF_ERROR) {
            broken = true;
            break;
        }
        // Out of input with room left: the stream is cut short.
        if (consumed == length && stream.avail_out != 0) break;
    }
    // Read before inflateEnd, which releases the stream's state.
    const size_t got = stream.total_out;
    inflateEnd(&stream);
    if (broken && got < wanted) {
        std::free(out);
        logError("TMXMapInfo: layer '%s' holds compressed tile data that can't be inflated", layer->_name.c_str());
        return false;
    }
    if (got < wanted) {
        std::free(out);
        return refuse("TMXMapInfo: layer '%s' holds %zu tiles of data where %lld are needed", layer->_name.c_str(),
                      got / 4, cells);
    }
    layer->adoptTiles(gidsInPlace(out, static_cast<size_t>(cells)));
    return true;
}

bool TMXMapInfo::storeZstdTiles(const unsigned char* bytes, size_t length)
{
    TMXLayerInfo* layer = _layers.back();
    const long long cells = cellsForTiles(layer);
    if (cells <= 0) return false;
    // The layer needs exactly its cells' ids; a frame that holds more or less is damaged.
    // It is decompressed straight into the tile array (one byte longer, to see a frame
    // that holds more), never into a copy.
    const size_t wanted = static_cast<size_t>(cells) * 4;
    auto* out = static_cast<unsigned char*>(std::malloc(wanted + 1));
    if (!out) return false;
    // The spare byte makes overlong data show. For a 2 x 2 layer 16 bytes are wanted and 17
    // offered: a frame of 17 returns 17 and fails the size test, and a longer one fails as an
    // error.
    const size_t got = ZSTD_decompress(out, wanted + 1, bytes, length);
    if (ZSTD_isError(got)) {
        // Here and in the branch below _refused is left alone, so the failure alone doesn't stop
        // the map; the layer gets no array from this data.
        logError("TMXMapInfo: layer '%s' holds zstd tile data that can't be decompressed: %s", layer->_name.c_str(),
                 ZSTD_getErrorName(got));
    } else if (got != wanted) {
        logError("TMXMapInfo: layer '%s' holds %zu bytes of zstd tile data where %zu are needed", layer->_name.c_str(),
                 got, wanted);
    } else {
        layer->adoptTiles(gidsInPlace(out, static_cast<size_t>(cells)));
        return true;
    }
    std::free(out);
    return false;
}

// Reads decimal GIDs from the collected text until the layer is full; numbers after that are not
// looked at. Too few numbers, or one that is malformed, stores nothing.
bool TMXMapInfo::storeCsvTiles()
{
    if (_layers.empty()) return false;
    TMXLayerInfo* layer = _layers.back();
    const long long cells = cellsForTiles(layer);
    if (cells <= 0) return false;
    auto* tiles = static_cast<uint32_t*>(std::calloc(static_cast<size_t>(cells), sizeof(uint32_t)));
    if (!tiles) return false;
    long long count = 0;
    const char* p = _currentString.c_str();
    while (*p && count < cells) {
        // A run of commas and white space counts as one separator, so line breaks between rows and
        // a trailing comma add no tiles.
        while (*p == ',' || *p == ' ' || *p == '\n' || *p == '\r' || *p == '\t')
            ++p;
        if (!*p) break;
        char* end = nullptr;
        // strtoull sets errno on overflow but never clears it, so a stale ERANGE would reject a
        // good number.
        errno = 0;
        const unsigned long long value = std::strtoull(p, &end, 10);
        // Rejects text without digits, numbers beyond 32 bits and digits that run into something
        // else, such as "12a". 4294967295 passes and 4294967296 doesn't; "-1" wraps to the largest
        // 64-bit value and fails the same test.
        if (end == p || errno == ERANGE || value > 0xFFFFFFFFull || (*end && *end != ',' && !isspace(*end))) {
            refuse("TMXMapInfo: layer '%s' holds tile data that isn't a list of numbers", layer->_name.c_str());
            std::free(tiles);
            return false;
        }
        tiles[count++] = static_cast<uint32_t>(value);
        p = end;
    }
    if (count < cells) {
        refuse("TMXMapInfo: layer '%s' holds %lld tiles of data where %lld are needed", layer->_name.c_str(), count,
               cells);
        std::free(tiles);
        return false;
    }
    layer->adoptTiles(tiles);
    return true;
}

// Text may arrive in several pieces, even split inside a number, so it is appended and decoded
// only at the end tag. Outside encoded tile data it is ignored, which drops the white space
// between elements.
void TMXMapInfo::textHandler(void* /*ctx*/, const char* ch, int len)
{
    if (_storingCharacters && ch && len > 0) _currentString.append(ch, static_cast<size_t>(len));
}

} // namespace talp
