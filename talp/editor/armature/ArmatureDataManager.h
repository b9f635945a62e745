// The process-wide registry of armature, animation and texture data by id,
// with a record per configuration file of what it brought so that a file's
// data can be removed again in one call. Entry point for loading files.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/scene/Scheduler.h"

namespace talp {
namespace studio {

struct LoadedFileRecord
{
    std::vector<std::string> plistFiles;
    std::vector<std::string> armatures;
    std::vector<std::string> animations;
    std::vector<std::string> textures;
};

// The lock that guards the manager's maps and records while the loader thread
// adds to them; taken by every manager operation.
std::recursive_mutex& armatureDataLock();

class ArmatureDataManager : public Ref
{
public:
    static ArmatureDataManager* getInstance();
    static void destroyInstance();

    ~ArmatureDataManager() override;
    virtual bool init();
    virtual void removeArmatureFileInfo(const std::string& configFilePath);

    void addArmatureData(const std::string& id, ArmatureData* data, const std::string& configFilePath = "");
    ArmatureData* getArmatureData(const std::string& id);
    void removeArmatureData(const std::string& id);
    void addAnimationData(const std::string& id, AnimationData* data, const std::string& configFilePath = "");
    AnimationData* getAnimationData(const std::string& id);
    void removeAnimationData(const std::string& id);
    void addTextureData(const std::string& id, TextureData* data, const std::string& configFilePath = "");
    TextureData* getTextureData(const std::string& id);
    void removeTextureData(const std::string& id);

    const Map<std::string, ArmatureData*>& getArmatureDatas() const { return _armatureDatas; }
    const Map<std::string, AnimationData*>& getAnimationDatas() const { return _animationDatas; }
    const Map<std::string, TextureData*>& getTextureDatas() const { return _textureDatas; }
    bool isAutoLoadSpriteFile() const { return _autoLoadSpriteFile; }

    void addArmatureFileInfo(const std::string& configFilePath);
    void addArmatureFileInfo(const std::string& imagePath, const std::string& plistPath,
                             const std::string& configFilePath);
    void addArmatureFileInfoAsync(const std::string& configFilePath, Ref* target, SEL_SCHEDULE selector);
    void addArmatureFileInfoAsync(const std::string& imagePath, const std::string& plistPath,
                                  const std::string& configFilePath, Ref* target, SEL_SCHEDULE selector);
    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath,
                                const std::string& configFilePath = "");
    void addRelativeData(const std::string& configFilePath);
    // Null when no file of that path is recorded.
    const LoadedFileRecord* getRelativeData(const std::string& configFilePath);

private:
    ArmatureDataManager() = default;

    Map<std::string, ArmatureData*> _armatureDatas;
    Map<std::string, AnimationData*> _animationDatas;
    Map<std::string, TextureData*> _textureDatas;
    bool _autoLoadSpriteFile = false;
    std::unordered_map<std::string, LoadedFileRecord> _loadedFiles;
};

// Adds a sprite sheet's frames to the sprite frame cache and keeps them
// retained until the sheet is removed. Main thread only.
class ArmatureFrameCacheHelper
{
public:
    static ArmatureFrameCacheHelper* getInstance();
    static void destroyInstance();
    ~ArmatureFrameCacheHelper();

    void addSpriteFrameFromFile(const std::string& plistPath, const std::string& imagePath);
    void removeSpriteFrameFromFile(const std::string& plistPath);
    void retainSpriteFrames(const std::string& plistPath);
    void releaseSpriteFrames(const std::string& plistPath);

private:
    std::map<std::string, std::vector<Ref*>> _framesByPlist;
};

} // namespace studio
} // namespace talp
