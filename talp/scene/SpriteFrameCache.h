// The process-wide registry of sprite frames by name, filled from sprite-sheet
// property lists (formats 0 to 3) with aliases and a record of loaded sheets;
// also the parsers of the {x,y}, {w,h} and {{x,y},{w,h}} texts the sheets use.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Map.h"
#include "talp/foundation/Ref.h"
#include "talp/foundation/Value.h"
#include "talp/scene/SpriteFrame.h"

namespace talp {

class Texture2D;

bool splitBracedPair(const std::string& text, std::vector<std::string>& parts);
Vec2 parsePointText(const std::string& text);
Size parseSizeText(const std::string& text);
Rect parseRectText(const std::string& text);

class SpriteFrameCache : public Ref
{
public:
    static SpriteFrameCache* getInstance();
    static void destroyInstance();

    ~SpriteFrameCache() override;
    bool init();

    void addSpriteFramesWithFile(const std::string& plist);
    void addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName);
    void addSpriteFramesWithFile(const std::string& plist, Texture2D* texture);
    void addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture);
    void addSpriteFrame(SpriteFrame* frame, const std::string& frameName);
    bool isSpriteFramesWithFileLoaded(const std::string& plist) const;

    // Null, with a log line, for a name that is neither a frame nor an alias.
    SpriteFrame* getSpriteFrameByName(const std::string& name);

    void removeSpriteFrames();
    void removeUnusedSpriteFrames();
    void removeSpriteFrameByName(const std::string& name);
    void removeSpriteFramesFromFile(const std::string& plist);
    void removeSpriteFramesFromFileContent(const std::string& plistContent);
    void removeSpriteFramesFromTexture(Texture2D* texture);

    ssize_t getSpriteFrameCount() const { return _spriteFrames.size(); }
    ssize_t getAliasCount() const { return static_cast<ssize_t>(_spriteFramesAliases.size()); }

protected:
    SpriteFrameCache() = default;
    void addSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture);
    void removeSpriteFramesFromDictionary(ValueMap& dictionary);

    Map<std::string, SpriteFrame*> _spriteFrames;
    ValueMap _spriteFramesAliases;
    std::set<std::string>* _loadedFileNames = nullptr;
};

} // namespace talp
