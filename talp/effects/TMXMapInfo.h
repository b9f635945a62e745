// The description of a TMX map read from its XML: map size and orientation, tile layers,
// tile sets (inline or in external files), object groups and properties. Built by a
// streaming parse; the tile-map nodes take the layers' tile arrays over afterwards.
#pragma once

#include <string>

#include "talp/effects/TMXLayerInfo.h"
#include "talp/effects/TMXObjectGroup.h"
#include "talp/effects/TMXTilesetInfo.h"
#include "talp/foundation/Geometry.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"
#include "talp/foundation/Vector.h"
#include "talp/platform/SAXParser.h"

namespace talp {

enum
{
    TMXLayerAttribNone = 1 << 0,
    TMXLayerAttribBase64 = 1 << 1,
    TMXLayerAttribGzip = 1 << 2,
    TMXLayerAttribZlib = 1 << 3,
    TMXLayerAttribCSV = 1 << 4,
    TMXLayerAttribZstd = 1 << 5,
};

// Owner of the properties being read.
enum
{
    TMXPropertyNone,
    TMXPropertyMap,
    TMXPropertyLayer,
    TMXPropertyObjectGroup,
    TMXPropertyObject,
    TMXPropertyTile,
};

enum
{
    TMXOrientationOrtho = 0,
    TMXOrientationHex = 1,
    TMXOrientationIso = 2,
    TMXOrientationStaggered = 3,
};

class TMXMapInfo : public Ref, public SAXDelegator
{
public:
    static TMXMapInfo* create(const std::string& tmxFile);
    static TMXMapInfo* createWithXML(const std::string& tmxString, const std::string& resourcePath);

    TMXMapInfo();
    ~TMXMapInfo() override;

    bool initWithTMXFile(const std::string& tmxFile);
    bool initWithXML(const std::string& tmxString, const std::string& resourcePath);
    // False (logged) when the file can't be read or is not well-formed XML.
    bool parseXMLFile(const std::string& xmlFilename);
    bool parseXMLString(const std::string& xmlString);

    void startElement(void* ctx, const char* name, const char** atts) override;
    void endElement(void* ctx, const char* name) override;
    void textHandler(void* ctx, const char* ch, int len) override;

    int getOrientation() const { return _orientation; }
    void setOrientation(int orientation) { _orientation = orientation; }
    const Size& getMapSize() const { return _mapSize; }
    void setMapSize(const Size& mapSize) { _mapSize = mapSize; }
    const Size& getTileSize() const { return _tileSize; }
    void setTileSize(const Size& tileSize) { _tileSize = tileSize; }
    Vector<TMXLayerInfo*>& getLayers() { return _layers; }
    void setLayers(const Vector<TMXLayerInfo*>& layers) { _layers = layers; }
    Vector<TMXTilesetInfo*>& getTilesets() { return _tilesets; }
    void setTilesets(const Vector<TMXTilesetInfo*>& tilesets) { _tilesets = tilesets; }
    Vector<TMXObjectGroup*>& getObjectGroups() { return _objectGroups; }
    void setObjectGroups(const Vector<TMXObjectGroup*>& groups) { _objectGroups = groups; }
    int getParentElement() const { return _parentElement; }
    void setParentElement(int element) { _parentElement = element; }
    int getParentGID() const { return _parentGID; }
    void setParentGID(int gid) { _parentGID = gid; }
    int getLayerAttribs() const { return _layerAttribs; }
    void setLayerAttribs(int attribs) { _layerAttribs = attribs; }
    bool isStoringCharacters() const { return _storingCharacters; }
    void setStoringCharacters(bool storing) { _storingCharacters = storing; }
    ValueMap& getProperties() { return _properties; }
    void setProperties(const ValueMap& properties) { _properties = properties; }
    ValueMapIntKey& getTileProperties() { return _tileProperties; }
    void setTileProperties(const ValueMapIntKey& properties) { _tileProperties = properties; }
    const std::string& getCurrentString() const { return _currentString; }
    void setCurrentString(const std::string& text) { _currentString = text; }
    const std::string& getTMXFileName() const { return _TMXFileName; }
    void setTMXFileName(const std::string& fileName) { _TMXFileName = fileName; }

protected:
    void internalInit(const std::string& tmxFileName, const std::string& resourcePath);
    void startTileset(const ValueMap& attributes);
    void startData(const ValueMap& attributes);
    void startObject(const ValueMap& attributes);
    void startProperty(const ValueMap& attributes);
    void startPoints(const ValueMap& attributes, const char* key);
    void endData();
    // Stores decoded little-endian GIDs as the last layer's tiles; false when too few.
    bool storeTileBytes(const unsigned char* bytes, size_t length);
    // Decompresses one zstd frame of GIDs and stores them as above.
    bool storeZstdTiles(const unsigned char* bytes, size_t length);
    // Inflates a zlib or gzip stream of GIDs and stores them as above.
    bool storeInflatedTiles(const unsigned char* bytes, size_t length);
    // Whether the map may hold cells more GIDs for the layer; logs when not.
    bool roomForTiles(TMXLayerInfo* layer, long long cells);
    // The layer's cell count when tile data may be stored for it, else 0 (logged).
    long long cellsForTiles(TMXLayerInfo* layer);
    bool storeCsvTiles();
    void refuseInfiniteMap();
    // Marks the map as refused (its init fails) and says why in one log line, once.
    void refuseMap(const std::string& why);
    std::string directoryOfMap() const;

    int _orientation = TMXOrientationOrtho;
    Size _mapSize;
    Size _tileSize;
    Vector<TMXLayerInfo*> _layers;
    Vector<TMXTilesetInfo*> _tilesets;
    Vector<TMXObjectGroup*> _objectGroups;
    int _parentElement = TMXPropertyNone;
    int _parentGID = 0;
    int _layerAttribs = 0;
    bool _storingCharacters = false;
    ValueMap _properties;
    ValueMapIntKey _tileProperties;
    std::string _currentString;
    std::string _TMXFileName;
    std::string _resourceDirectory;
    int _tileCursor = 0;
    int _pendingFirstGid = -1;
    bool _firstGidFromAttribute = true;
    // Encoding flags of the data element being read: the map-wide flags only ever grow,
    // so a map mixing encodings is decoded by each element's own.
    int _dataEncoding = 0;
    int _externalDepth = 0;
    // Set by data this reader can't draw (chunked layers, unknown compressions): such
    // maps are refused, not drawn with wrong tiles.
    bool _refused = false;
    // Inside a tile set, and inside one of its <tile> elements (not a layer's).
    bool _inTileset = false;
    bool _inTilesetTile = false;
    // Id and rectangle attributes of the tile set's tile being read.
    int _tileId = 0;
    Rect _tileRect;
};

} // namespace talp
