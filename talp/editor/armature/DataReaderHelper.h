// Loads armature configuration files into the data manager: synchronously, or
// with the file read on the caller's thread, decoded on one loader thread and
// handed over on the main thread one result per frame, with batch progress.
#pragma once

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "talp/foundation/Ref.h"
#include "talp/scene/Scheduler.h"

namespace studio {
class StudioLoader;
struct stExpStudioNode;
} // namespace studio

namespace talp {
namespace studio {

using ::studio::stExpStudioNode;
using ::studio::StudioLoader;
class BaseData;
class ArmatureData;
class BoneData;
class DisplayData;
class AnimationData;
class MovementData;
class MovementBoneData;
class FrameData;
class TextureData;
class ContourData;

enum ArmatureFileKind
{
    FILE_KIND_XML = 0,
    FILE_KIND_JSON = 1,
    FILE_KIND_BINARY = 2,
};

struct AsyncLoadRequest
{
    std::string filename;
    std::string fileContent;
    ArmatureFileKind fileKind = FILE_KIND_XML;
    std::string baseFilePath;
    Ref* target = nullptr;
    SEL_SCHEDULE selector = nullptr;
    bool autoLoadSpriteFile = false;
    std::string imagePath;
    std::string plistPath;
};

struct LoadContext
{
    AsyncLoadRequest* request = nullptr;
    std::deque<std::string> sheetQueue;
    float contentScale = 0.0f;
    std::string filename;
    std::string baseFilePath;
    float xmlVersion = 0.0f;
    float dataVersion = 0.0f;
    // Records an asynchronous load decoded, each with the decoder's reference,
    // in decoding order: the hand-over registers them on the main thread, so
    // no reference count is touched from two threads.
    std::vector<std::pair<int, Ref*>> decoded;
};

class DataReaderHelper : public Ref
{
public:
    static DataReaderHelper* getInstance();
    static void destroyInstance();
    ~DataReaderHelper() override;

    void addDataFromFile(const std::string& filePath);
    void addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath, const std::string& filePath,
                              Ref* target, SEL_SCHEDULE selector);
    void removeConfigFile(const std::string& filePath);
    bool isFileLoaded(const std::string& filePath) const;

    // Whole-file decoders; the text forms stop at the first zero byte.
    static void addDataFromXml(const std::string& content, LoadContext* context);
    static void addDataFromJson(const std::string& content, LoadContext* context);
    static void addDataFromBinary(const unsigned char* bytes, size_t size, LoadContext* context);

    // Shared by the three decoders: hand a decoded record (and the decoder's
    // reference) to the data manager, or register a sprite sheet the file names.
    static void registerArmature(ArmatureData* data, LoadContext* context);
    static void registerAnimation(AnimationData* data, LoadContext* context);
    static void registerTexture(TextureData* data, LoadContext* context);
    static void registerSheet(LoadContext* context, const std::string& name);
    // The armature of that name decoded earlier in this load, else the manager's.
    static ArmatureData* findArmature(LoadContext* context, const std::string& name);
    static bool autoLoadSprites(LoadContext* context);

    // The main-thread hand-over, scheduled while asynchronous loads are pending.
    void deliverLoadedData(float dt);

private:
    DataReaderHelper() = default;
    void runLoader();
    // A request read into its decoded data, on the loader or, without one, on the caller.
    static LoadContext* decodeRequest(AsyncLoadRequest* request);

    std::condition_variable _wakeCondition;
    std::unique_ptr<std::thread> _loaderThread;
    std::mutex _requestQueueMutex;
    std::mutex _resultQueueMutex;
    std::mutex _fileReadMutex;
    uint64_t _pendingCount = 0;
    uint64_t _totalCount = 0;
    bool _quitRequested = false;
    std::unique_ptr<std::deque<AsyncLoadRequest*>> _requestQueue;
    std::unique_ptr<std::deque<LoadContext*>> _resultQueue;
};

} // namespace studio
} // namespace talp
