/*
 * Keeps armature, animation and texture data in three maps by id and remembers, per configuration
 * file, which ids and sprite sheets came with it. A load creates the file's record and sets the
 * auto-load flag, then hands the path to DataReaderHelper; the add methods fill a map and the
 * record together under one recursive lock. Removing a file walks its record to undo this. Sprite
 * sheets go on to ArmatureFrameCacheHelper, which holds references to their frames outside that
 * lock.
 */
#include "talp/editor/armature/ArmatureDataManager.h"

#include <algorithm>

#include "talp/editor/armature/DataReaderHelper.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/SpriteFrame.h"
#include "talp/scene/SpriteFrameCache.h"

namespace talp {
namespace studio {

namespace {
ArmatureDataManager* s_manager = nullptr;
ArmatureFrameCacheHelper* s_frameHelper = nullptr;
} // namespace

// A function-local static is built on the first call, so the lock is ready whatever the order of
// global setup. It is recursive because removeArmatureFileInfo holds it while calling the
// single-id remove methods, which take it again on the same thread.
std::recursive_mutex& armatureDataLock()
{
    static std::recursive_mutex lock;
    return lock;
}

// Returns null when allocation or init fails and leaves the pointer null, so the next call tries
// again. The lock does not cover creation: the first call has to finish before a second thread
// asks for the instance.
ArmatureDataManager* ArmatureDataManager::getInstance()
{
    if (!s_manager) {
        s_manager = new (std::nothrow) ArmatureDataManager();
        if (s_manager && !s_manager->init()) {
            delete s_manager;
            s_manager = nullptr;
        }
    }
    return s_manager;
}

// The registry goes last, after the reader that fills it. It is released, not deleted, so an owner
// that retained it keeps it alive; a later getInstance builds a fresh one.
void ArmatureDataManager::destroyInstance()
{
    ArmatureFrameCacheHelper::destroyInstance();
    DataReaderHelper::destroyInstance();
    if (s_manager) {
        s_manager->release();
        s_manager = nullptr;
    }
}

ArmatureDataManager::~ArmatureDataManager()
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _animationDatas.clear();
    _armatureDatas.clear();
    _textureDatas.clear();
    _loadedFiles.clear();
}

bool ArmatureDataManager::init()
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _armatureDatas.clear();
    _animationDatas.clear();
    _textureDatas.clear();
    return true;
}

// Lists the id and stores the data under one lock, so a removal on another thread cannot see one
// without the other.
void ArmatureDataManager::addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _loadedFiles[configFilePath].armatures.push_back(id);
    _armatureDatas.insert(id, data);
}

ArmatureData* ArmatureDataManager::getArmatureData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    return _armatureDatas.at(id);
}

void ArmatureDataManager::removeArmatureData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _armatureDatas.erase(id);
}

void ArmatureDataManager::addAnimationData(const std::string& id, AnimationData* data,
                                           const std::string& configFilePath)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _loadedFiles[configFilePath].animations.push_back(id);
    _animationDatas.insert(id, data);
}

AnimationData* ArmatureDataManager::getAnimationData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    return _animationDatas.at(id);
}

void ArmatureDataManager::removeAnimationData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _animationDatas.erase(id);
}

void ArmatureDataManager::addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _loadedFiles[configFilePath].textures.push_back(id);
    _textureDatas.insert(id, data);
}

TextureData* ArmatureDataManager::getTextureData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    return _textureDatas.at(id);
}

void ArmatureDataManager::removeTextureData(const std::string& id)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    _textureDatas.erase(id);
}

void ArmatureDataManager::addRelativeData(const std::string& configFilePath)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    // Indexing alone creates an empty record for a new path and leaves an existing one untouched,
    // so loading a file again keeps the ids already listed.
    _loadedFiles[configFilePath];
}

// The pointer leads into the map itself: it survives the adding of other files but not the removal
// of this one. A caller reading the lists while a load may add to them must hold armatureDataLock
// itself.
const LoadedFileRecord* ArmatureDataManager::getRelativeData(const std::string& configFilePath)
{
    std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
    auto it = _loadedFiles.find(configFilePath);
    return it == _loadedFiles.end() ? nullptr : &it->second;
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    // One flag serves the whole manager and each load overwrites it, so it is set before the
    // reader starts and answers for the latest load, not for a given file.
    _autoLoadSpriteFile = true;
    DataReaderHelper::getInstance()->addDataFromFile(configFilePath);
}

void ArmatureDataManager::addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                                              const std::string& configFilePath)
{
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = false;
    DataReaderHelper::getInstance()->addDataFromFile(configFilePath);
    addSpriteFrameFromFile(plistPath, imagePath, configFilePath);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = true;
    DataReaderHelper::getInstance()->addDataFromFileAsync("", "", configFilePath, target, selector);
}

void ArmatureDataManager::addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                                   const std::string& configFilePath, Ref* target,
                                                   SEL_SCHEDULE selector)
{
    addRelativeData(configFilePath);
    _autoLoadSpriteFile = false;
    DataReaderHelper::getInstance()->addDataFromFileAsync(imagePath, plistPath, configFilePath, target, selector);
    // Runs at once on the calling thread, so the sheet is recorded and its frames are looked up by
    // the time this returns.
    addSpriteFrameFromFile(plistPath, imagePath, configFilePath);
}

void ArmatureDataManager::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                                 const std::string& configFilePath)
{
    {
        // The lock covers just the record; its scope ends before the helper reads the plist, so a
        // loader thread does not wait on file access.
        std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
        _loadedFiles[configFilePath].plistFiles.push_back(plistPath);
    }
    ArmatureFrameCacheHelper::getInstance()->addSpriteFrameFromFile(plistPath, imagePath);
}

void ArmatureDataManager::removeArmatureFileInfo(const std::string& configFilePath)
{
    LoadedFileRecord record;
    {
        std::lock_guard<std::recursive_mutex> lock(armatureDataLock());
        auto it = _loadedFiles.find(configFilePath);
        if (it != _loadedFiles.end()) {
            // Moved out and erased before the ownership check, so the file's own lists cannot
            // count as another owner. If files A and B both list "hero", removing A finds it in B
            // and keeps it; removing B later finds no other owner and erases it.
            record = std::move(it->second);
            _loadedFiles.erase(it);
        }
        // An id that another file has replaced since belongs to that file now: keep it.
        auto ownedElsewhere = [&](const std::string& id, std::vector<std::string> LoadedFileRecord::*list) {
            for (auto& entry : _loadedFiles) {
                const auto& ids = entry.second.*list;
                if (std::find(ids.begin(), ids.end(), id) != ids.end()) return true;
            }
            return false;
        };
        for (const auto& id : record.armatures)
            if (!ownedElsewhere(id, &LoadedFileRecord::armatures)) removeArmatureData(id);
        for (const auto& id : record.animations)
            if (!ownedElsewhere(id, &LoadedFileRecord::animations)) removeAnimationData(id);
        for (const auto& id : record.textures)
            if (!ownedElsewhere(id, &LoadedFileRecord::textures)) removeTextureData(id);
    }
    // For a path with no record these lists are empty, yet the reader still gets the
    // removeConfigFile call.
    for (const auto& plist : record.plistFiles)
        ArmatureFrameCacheHelper::getInstance()->removeSpriteFrameFromFile(plist);
    DataReaderHelper::getInstance()->removeConfigFile(configFilePath);
}

ArmatureFrameCacheHelper* ArmatureFrameCacheHelper::getInstance()
{
    if (!s_frameHelper) s_frameHelper = new (std::nothrow) ArmatureFrameCacheHelper();
    return s_frameHelper;
}

void ArmatureFrameCacheHelper::destroyInstance()
{
    delete s_frameHelper;
    s_frameHelper = nullptr;
}

ArmatureFrameCacheHelper::~ArmatureFrameCacheHelper()
{
    // Each pass ends in releaseSpriteFrames, which erases the entry just named, so the map shrinks
    // until the loop stops.
    while (!_framesByPlist.empty())
        removeSpriteFrameFromFile(_framesByPlist.begin()->first);
}

void ArmatureFrameCacheHelper::addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath)
{
    // The cache has to be filled first, since retainSpriteFrames looks up each frame there by
    // name.
    SpriteFrameCache::getInstance()->addSpriteFramesWithFile(plistPath, imagePath);
    retainSpriteFrames(plistPath);
}

void ArmatureFrameCacheHelper::removeSpriteFrameFromFile(const std::string& plistPath)
{
    SpriteFrameCache::getInstance()->removeSpriteFramesFromFile(plistPath);
    releaseSpriteFrames(plistPath);
}

void ArmatureFrameCacheHelper::retainSpriteFrames(const std::string& plistPath)
{
    // One retain per frame and sheet: adding a sheet again must not stack references, as a single
    // removal releases each just once.
    if (_framesByPlist.count(plistPath)) return;
    std::vector<Ref*> frames;
    ValueMap dict =
        FileUtils::getInstance()->getValueMapFromFile(FileUtils::getInstance()->fullPathForFilename(plistPath));
    auto it = dict.find("frames");
    if (it != dict.end() && it->second.getType() == Value::Type::MAP) {
        for (auto& entry : it->second.asValueMap()) {
            // The keys of "frames" are the frame names. One missing from the cache is stored as
            // null, which releaseSpriteFrames skips.
            SpriteFrame* frame = SpriteFrameCache::getInstance()->getSpriteFrameByName(entry.first);
            if (frame) frame->retain();
            frames.push_back(frame);
        }
    }
    _framesByPlist[plistPath] = std::move(frames);
}

void ArmatureFrameCacheHelper::releaseSpriteFrames(const std::string& plistPath)
{
    auto it = _framesByPlist.find(plistPath);
    if (it == _framesByPlist.end()) return;
    for (Ref* frame : it->second)
        if (frame) frame->release();
    _framesByPlist.erase(it);
}

} // namespace studio
} // namespace talp
