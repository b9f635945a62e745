/*
 * Keeps sprite frames by name and fills that store from property-list sheets, given as files, as
 * text in memory or as parsed dictionaries. All of these loads end in
 * addSpriteFramesWithDictionary, which reads four sheet formats and leaves names already present
 * alone. Lookups try the frame names first and the aliases second. A set of loaded sheet names
 * makes a repeated file load return early, so the removals that may take frames from unknown
 * sheets clear that set to let the sheets be read again.
 */
#include "talp/scene/SpriteFrameCache.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/FileUtils.h"
#include "talp/render/Texture2D.h"
#include "talp/render/TextureCache.h"

namespace talp {

namespace {

SpriteFrameCache* s_sharedSpriteFrameCache = nullptr;

// A key of a dictionary value; an absent key or a non-dictionary reads as empty.
const Value& entry(const ValueMap& map, const char* key)
{
    // Static because callers keep the returned reference; a local value would be gone by then.
    static const Value empty;
    auto it = map.find(key);
    return it == map.end() ? empty : it->second;
}

// The sheet's full path, or "" with a line naming the sheet when there is no such file: without
// it the image the sheet would name is not looked for, so the log does not blame that image.
std::string sheetPath(FileUtils* files, const std::string& plist)
{
    const std::string fullPath = files->fullPathForFilename(plist);
    // Both cases are tested because a resolved path may come back non-empty and still not name a
    // file.
    if (fullPath.empty() || !files->isFileExist(fullPath)) {
        logError("SpriteFrameCache: cannot load the sheet \"%s\": no such property list", plist.c_str());
        return "";
    }
    return fullPath;
}

} // namespace

// Splits "{12,34}" into "12" and "34". Text outside the braces is ignored, and spaces inside are
// kept in the parts. Returns false with parts empty for missing or nested braces, an empty half,
// or a count other than two, such as "{1,2,3}".
bool splitBracedPair(const std::string& text, std::vector<std::string>& parts)
{
    parts.clear();
    if (text.empty()) return false;
    const size_t open = text.find('{');
    const size_t close = text.find('}');
    if (open == std::string::npos || close == std::string::npos || open > close) return false;
    const std::string inner = text.substr(open + 1, close - open - 1);
    // The first closing brace ends the pair, so "{{1,2}" leaves "{1,2" here and is turned down for
    // its inner brace.
    if (inner.empty() || inner.find_first_of("{}") != std::string::npos) return false;
    size_t start = 0;
    while (true) {
        const size_t comma = inner.find(',', start);
        parts.push_back(inner.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    // Parts already collected are dropped on failure, so a caller never sees half a pair.
    if (parts.size() != 2 || parts[0].empty() || parts[1].empty()) {
        parts.clear();
        return false;
    }
    return true;
}

// "{3,-4}" gives (3, -4); text that is not a pair gives the zero vector, so an absent offset reads
// as no offset.
Vec2 parsePointText(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) return Vec2::ZERO;
    return Vec2(static_cast<float>(utils::atof(parts[0].c_str())), static_cast<float>(utils::atof(parts[1].c_str())));
}

Size parseSizeText(const std::string& text)
{
    std::vector<std::string> parts;
    if (!splitBracedPair(text, parts)) return Size::ZERO;
    return Size(static_cast<float>(utils::atof(parts[0].c_str())), static_cast<float>(utils::atof(parts[1].c_str())));
}

// Reads "{{x,y},{w,h}}". Any text that does not have this shape gives the zero rect rather than an
// error.
Rect parseRectText(const std::string& text)
{
    Rect result = Rect::ZERO;
    if (text.empty()) return result;
    const size_t open = text.find('{');
    size_t close = text.find('}');
    // Steps from the first closing brace to the third, which is the outer one. In
    // "{{2,4},{30,40}}" close moves from 5 to 13 to 14, leaving "{2,4},{30,40}" as the inner text.
    // With fewer than three closing braces it ends as npos and the text is rejected.
    for (int i = 0; i < 2 && close != std::string::npos; ++i)
        close = text.find('}', close + 1);
    if (open == std::string::npos || close == std::string::npos || open > close) return result;
    const std::string inner = text.substr(open + 1, close - open - 1);
    const size_t pointEnd = inner.find('}');
    if (pointEnd == std::string::npos) return result;
    // Searched from the end of the point, since the point has a comma of its own: above, this
    // finds the one at 5 and not the one at 2.
    const size_t comma = inner.find(',', pointEnd);
    if (comma == std::string::npos) return result;
    std::vector<std::string> point, size;
    if (!splitBracedPair(inner.substr(0, comma), point) || !splitBracedPair(inner.substr(comma + 1), size))
        return result;
    return Rect(static_cast<float>(utils::atof(point[0].c_str())), static_cast<float>(utils::atof(point[1].c_str())),
                static_cast<float>(utils::atof(size[0].c_str())), static_cast<float>(utils::atof(size[1].c_str())));
}

SpriteFrameCache* SpriteFrameCache::getInstance()
{
    if (!s_sharedSpriteFrameCache) {
        // Made at the first use. init must follow, because it creates the set of loaded names that
        // the other methods use without a null check.
        s_sharedSpriteFrameCache = new SpriteFrameCache();
        s_sharedSpriteFrameCache->init();
    }
    return s_sharedSpriteFrameCache;
}

void SpriteFrameCache::destroyInstance()
{
    // The pointer is also nulled, so a later getInstance builds a fresh, empty cache.
    TP_SAFE_RELEASE_NULL(s_sharedSpriteFrameCache);
}

SpriteFrameCache::~SpriteFrameCache()
{
    delete _loadedFileNames;
}

bool SpriteFrameCache::init()
{
    _spriteFrames.reserve(20);
    _spriteFramesAliases.reserve(20);
    // Frees the set of an earlier init, so calling it again starts with no sheet marked as loaded
    // and does not leak.
    delete _loadedFileNames;
    _loadedFileNames = new std::set<std::string>();
    return true;
}

// Turns each entry of "frames" into a SpriteFrame on the given texture, in pixels. It does not
// touch the set of loaded names; the callers that know a file name do that.
void SpriteFrameCache::addSpriteFramesWithDictionary(ValueMap& dictionary, Texture2D* texture)
{
    const Value& framesValue = entry(dictionary, "frames");
    if (framesValue.getType() != Value::Type::MAP) return;
    // A sheet without metadata is read as format 0, the one with plain number fields.
    int format = 0;
    const Value& metadata = entry(dictionary, "metadata");
    if (metadata.getType() == Value::Type::MAP) format = entry(metadata.asValueMap(), "format").asInt();
    // Checked before the loop, so an unsupported sheet adds no frames at all.
    if (format < 0 || format > 3) {
        refuse("SpriteFrameCache: unsupported sheet format %d", format);
        return;
    }

    static const ValueMap emptyMap;
    for (const auto& item : framesValue.asValueMap()) {
        const std::string& name = item.first;
        // The first frame under a name wins. Reloading a sheet therefore only fills in the missing
        // names, and code that already uses a frame keeps sharing it with later lookups.
        if (_spriteFrames.find(name) != _spriteFrames.end()) continue;
        // An entry that is not a dictionary is read as one without keys. The empty map is static
        // so that the reference stays valid and the choice makes no copy.
        const ValueMap& fd = item.second.getType() == Value::Type::MAP ? item.second.asValueMap() : emptyMap;
        SpriteFrame* frame = nullptr;
        if (format == 0) {
            const float x = entry(fd, "x").asFloat(), y = entry(fd, "y").asFloat();
            const float w = entry(fd, "width").asFloat(), h = entry(fd, "height").asFloat();
            const Vec2 offset(entry(fd, "offsetX").asFloat(), entry(fd, "offsetY").asFloat());
            // Signs are dropped, so a stored width of -64 counts as 64.
            const int ow = std::abs(entry(fd, "originalWidth").asInt());
            const int oh = std::abs(entry(fd, "originalHeight").asInt());
            frame = SpriteFrame::createWithTexture(texture, Rect(x, y, w, h), false, offset,
                                                   Size(static_cast<float>(ow), static_cast<float>(oh)));
        } else if (format == 1 || format == 2) {
            const Rect rect = parseRectText(entry(fd, "frame").asString());
            // The rotated flag is honoured in format 2 only; a format 1 frame is upright even if
            // the key is there.
            const bool rotated = format == 2 && entry(fd, "rotated").asBool();
            frame =
                SpriteFrame::createWithTexture(texture, rect, rotated, parsePointText(entry(fd, "offset").asString()),
                                               parseSizeText(entry(fd, "sourceSize").asString()));
        } else {
            const Size spriteSize = parseSizeText(entry(fd, "spriteSize").asString());
            const Rect textureRect = parseRectText(entry(fd, "textureRect").asString());
            // The position comes from textureRect but the size from spriteSize, so the size part
            // of textureRect has no effect.
            frame = SpriteFrame::createWithTexture(
                texture, Rect(textureRect.origin.x, textureRect.origin.y, spriteSize.width, spriteSize.height),
                entry(fd, "textureRotated").asBool(), parsePointText(entry(fd, "spriteOffset").asString()),
                parseSizeText(entry(fd, "spriteSourceSize").asString()));
            const Value& aliases = entry(fd, "aliases");
            // Each alias maps to the frame's name, not to the frame, so it resolves through
            // _spriteFrames at lookup. An alias listed by two frames keeps the one read last.
            if (aliases.getType() == Value::Type::VECTOR) {
                for (const Value& alias : aliases.asValueVector())
                    _spriteFramesAliases[alias.asString()] = Value(name);
            }
        }
        _spriteFrames.insert(name, frame);
    }
}

// Text in memory has no file name to remember, so the same content is parsed again on each call,
// though names already present are skipped.
void SpriteFrameCache::addSpriteFramesWithFileContent(const std::string& plistContent, Texture2D* texture)
{
    ValueMap dict =
        FileUtils::getInstance()->getValueMapFromData(plistContent.data(), static_cast<int>(plistContent.size()));
    addSpriteFramesWithDictionary(dict, texture);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, Texture2D* texture)
{
    if (isSpriteFramesWithFileLoaded(plist)) return;
    const std::string fullPath = sheetPath(FileUtils::getInstance(), plist);
    if (fullPath.empty()) return;
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    addSpriteFramesWithDictionary(dict, texture);
    // The name is kept as the caller wrote it, not as the full path, so two spellings of one file
    // count as two sheets.
    _loadedFileNames->insert(plist);
}

void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist, const std::string& textureFileName)
{
    // For a sheet already loaded, the file check is skipped by the short circuit.
    if (!isSpriteFramesWithFileLoaded(plist) && sheetPath(FileUtils::getInstance(), plist).empty()) return;
    Texture2D* texture = spriteTextureCache()->addImage(textureFileName);
    if (texture)
        addSpriteFramesWithFile(plist, texture);
    else
        logError("SpriteFrameCache: couldn't load texture file '%s'", textureFileName.c_str());
}

// Finds the image itself: the name in the metadata, taken relative to the sheet, or else the
// sheet's own name with the extension replaced, so "ui/menu.plist" looks for "ui/menu.png".
void SpriteFrameCache::addSpriteFramesWithFile(const std::string& plist)
{
    if (isSpriteFramesWithFileLoaded(plist)) return;
    FileUtils* files = FileUtils::getInstance();
    const std::string fullPath = sheetPath(files, plist);
    if (fullPath.empty()) return;
    ValueMap dict = files->getValueMapFromFile(fullPath);

    std::string texturePath;
    const Value& metadata = entry(dict, "metadata");
    if (metadata.getType() == Value::Type::MAP) {
        const Value& name = entry(metadata.asValueMap(), "textureFileName");
        if (name.getType() == Value::Type::STRING && !name.asString().empty())
            texturePath = files->fullPathFromRelativeFile(name.asString(), plist);
    }
    if (texturePath.empty()) {
        texturePath = plist;
        const size_t dot = texturePath.find_last_of('.');
        if (dot != std::string::npos) texturePath.erase(dot);
        texturePath += ".png";
    }

    Texture2D* texture = spriteTextureCache()->addImage(texturePath);
    if (!texture) {
        logError("SpriteFrameCache: couldn't load texture '%s' of sheet '%s'", texturePath.c_str(), plist.c_str());
        // Leaves before the sheet is marked as loaded, so a later call tries again once the image
        // can be loaded.
        return;
    }
    addSpriteFramesWithDictionary(dict, texture);
    _loadedFileNames->insert(plist);
}

bool SpriteFrameCache::isSpriteFramesWithFileLoaded(const std::string& plist) const
{
    return _loadedFileNames->find(plist) != _loadedFileNames->end();
}

void SpriteFrameCache::addSpriteFrame(SpriteFrame* frame, const std::string& frameName)
{
    // Unlike sheet loading, this does not look first for a frame of the same name.
    _spriteFrames.insert(frameName, frame);
}

// A real frame name takes precedence over an equal alias. An alias is followed one step only, so
// its target must be a frame name. Returns null, with a log line, when neither leads to a frame.
SpriteFrame* SpriteFrameCache::getSpriteFrameByName(const std::string& name)
{
    SpriteFrame* frame = _spriteFrames.at(name);
    if (frame) return frame;
    // Looked up without inserting, so misses leave no empty alias behind.
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end()) {
        const std::string target = alias->second.asString();
        if (!target.empty()) frame = _spriteFrames.at(target);
    }
    if (!frame) logError("SpriteFrameCache: Frame '%s' isn't found", name.c_str());
    return frame;
}

void SpriteFrameCache::removeSpriteFrames()
{
    _spriteFrames.clear();
    _spriteFramesAliases.clear();
    // Without this, loading a sheet again would return early and its frames would stay missing.
    _loadedFileNames->clear();
}

void SpriteFrameCache::removeUnusedSpriteFrames()
{
    bool removed = false;
    std::vector<std::string> unused;
    for (const auto& item : _spriteFrames) {
        // A count of 1 is taken to be the cache's own reference, so nobody else holds the frame.
        // Names are gathered first because erasing inside the loop would invalidate its iterator.
        if (item.second->getReferenceCount() == 1) unused.push_back(item.first);
    }
    for (const auto& name : unused) {
        _spriteFrames.erase(name);
        removed = true;
    }
    // Frames do not record their sheet, so every sheet is forgotten. Loading one again restores
    // the erased frames and skips those still here.
    if (removed) _loadedFileNames->clear();
}

void SpriteFrameCache::removeSpriteFrameByName(const std::string& name)
{
    if (name.empty()) return;
    std::string target;
    // An alias is resolved first, so removing by alias erases the frame it stands for.
    auto alias = _spriteFramesAliases.find(name);
    if (alias != _spriteFramesAliases.end()) target = alias->second.asString();
    if (!target.empty()) {
        _spriteFrames.erase(target);
        _spriteFramesAliases.erase(target);
    } else {
        _spriteFrames.erase(name);
    }
    // The frame's sheet is not known here either, so all sheets become loadable again.
    _loadedFileNames->clear();
}

void SpriteFrameCache::removeSpriteFramesFromDictionary(ValueMap& dictionary)
{
    const Value& frames = entry(dictionary, "frames");
    if (frames.getType() != Value::Type::MAP) return;
    for (const auto& item : frames.asValueMap()) {
        if (_spriteFrames.find(item.first) != _spriteFrames.end()) _spriteFrames.erase(item.first);
    }
}

// Reads the sheet again to learn which names it holds, so the file must still be there. Frames go
// by name alone, including one that another sheet or addSpriteFrame put in under the same name.
void SpriteFrameCache::removeSpriteFramesFromFile(const std::string& plist)
{
    const std::string fullPath = FileUtils::getInstance()->fullPathForFilename(plist);
    ValueMap dict = FileUtils::getInstance()->getValueMapFromFile(fullPath);
    if (dict.empty()) {
        refuse("SpriteFrameCache: '%s' is not a sprite sheet", plist.c_str());
        return;
    }
    removeSpriteFramesFromDictionary(dict);
    // Here the sheet is known, so only its own mark goes and other sheets stay loaded.
    _loadedFileNames->erase(plist);
}

void SpriteFrameCache::removeSpriteFramesFromFileContent(const std::string& plistContent)
{
    ValueMap dict =
        FileUtils::getInstance()->getValueMapFromData(plistContent.data(), static_cast<int>(plistContent.size()));
    if (dict.empty()) return;
    removeSpriteFramesFromDictionary(dict);
}

void SpriteFrameCache::removeSpriteFramesFromTexture(Texture2D* texture)
{
    std::vector<std::string> names;
    for (auto& item : _spriteFrames) {
        // For a frame that has only a file name, getTexture asks the texture cache, so this
        // comparison can cause an image to be loaded.
        if (item.second->getTexture() == texture) names.push_back(item.first);
    }
    for (const auto& name : names)
        _spriteFrames.erase(name);
}

} // namespace talp
