/*
 * Loads armature files, either wholly on the calling thread or with decoding moved to a loader
 * thread, and passes their records to ArmatureDataManager. A LoadContext travels through the
 * decoders: with a request attached it collects records and sheet names, without one they go to
 * the manager at once. An asynchronous load reads the file in the calling thread, runLoader
 * decodes it, and deliverLoadedData hands over one finished file per call. Each queue has its own
 * mutex; the pending and total counts are not touched by the loader thread.
 */
#include "talp/editor/armature/DataReaderHelper.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "talp/editor/armature/ArmatureDataManager.h"
#include "talp/editor/armature/ArmatureDatas.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"

namespace talp {
namespace studio {

namespace {
// Holds the creation reference, which destroyInstance releases.
DataReaderHelper* s_reader = nullptr;
// Every path given to a load, until it is removed or the reader destroyed.
std::vector<std::string> s_loadedFileList;

bool listed(const std::string& path)
{
    return std::find(s_loadedFileList.begin(), s_loadedFileList.end(), path) != s_loadedFileList.end();
}

// Keeps the trailing slash so that file names can be appended directly: "arm/hero/hero.json" gives
// "arm/hero/", and a bare file name gives an empty string.
std::string basePathOf(const std::string& path)
{
    auto slash = path.find_last_of('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The dot is part of the result, and the callers compare it with case: "hero.v2.csb" gives ".csb".
std::string extensionOf(const std::string& path)
{
    auto dot = path.find_last_of('.');
    return dot == std::string::npos ? std::string() : path.substr(dot);
}

// Returns an empty string when nothing could be read, so callers cannot tell a failed read from an
// empty file. The buffer is copied and freed here on both paths.
std::string readWhole(const std::string& path, const char* mode)
{
    ssize_t size = 0;
    unsigned char* bytes = FileUtils::getInstance()->getFileData(path, mode, &size);
    std::string content;
    if (bytes && size > 0) content.assign(reinterpret_cast<const char*>(bytes), size_t(size));
    free(bytes);
    return content;
}

// The text forms end at the first zero byte.
std::string asText(const std::string& content)
{
    return std::string(content.c_str());
}

void decode(ArmatureFileKind kind, const std::string& content, LoadContext* context)
{
    switch (kind) {
    case FILE_KIND_XML:
        DataReaderHelper::addDataFromXml(asText(content), context);
        break;
    case FILE_KIND_JSON:
        DataReaderHelper::addDataFromJson(asText(content), context);
        break;
    case FILE_KIND_BINARY:
        DataReaderHelper::addDataFromBinary(reinterpret_cast<const unsigned char*>(content.data()), content.size(),
                                            context);
        break;
    }
}

enum RecordKind
{
    RECORD_ARMATURE,
    RECORD_ANIMATION,
    RECORD_TEXTURE,
};

// Uses up the caller's reference: the record lives on only through what the manager holds. It
// therefore must not be used after this call unless looked up again.
void addToManager(int kind, Ref* record, const std::string& filename)
{
    auto* manager = ArmatureDataManager::getInstance();
    switch (kind) {
    case RECORD_ARMATURE: {
        auto* data = static_cast<ArmatureData*>(record);
        manager->addArmatureData(data->name, data, filename);
        break;
    }
    case RECORD_ANIMATION: {
        auto* data = static_cast<AnimationData*>(record);
        manager->addAnimationData(data->name, data, filename);
        break;
    }
    default: {
        auto* data = static_cast<TextureData*>(record);
        manager->addTextureData(data->name, data, filename);
        break;
    }
    }
    record->release();
}

// Ends a load that will not be delivered. It releases what deliverLoadedData would otherwise have
// used up: the decoded records, the reference on the target, the request and the context itself.
void dropContext(LoadContext* context)
{
    for (auto& entry : context->decoded)
        entry.second->release();
    if (context->request && context->request->target) context->request->target->release();
    delete context->request;
    delete context;
}

float batchProgress(uint64_t pending, uint64_t total)
{
    // With no batch running the progress is complete, which also avoids dividing by zero. With 4
    // files in the batch and 1 still pending the result is 0.75.
    if (total == 0) return 1.0f;
    return static_cast<float>(total - pending) / static_cast<float>(total);
}
} // namespace

DataReaderHelper* DataReaderHelper::getInstance()
{
    if (!s_reader) s_reader = new (std::nothrow) DataReaderHelper();
    return s_reader;
}

// The path list is cleared even when no reader exists, so files can be loaded afresh afterwards.
void DataReaderHelper::destroyInstance()
{
    s_loadedFileList.clear();
    if (s_reader) {
        s_reader->release();
        s_reader = nullptr;
    }
}

// The loader must be joined before the results are dropped, as it may still be adding to them. It
// leaves its loop only when the request queue is empty, so requests still waiting are decoded
// first and the destructor waits for that.
DataReaderHelper::~DataReaderHelper()
{
    if (_loaderThread) {
        {
            // Setting the flag under the lock keeps it from slipping between the loader's test of
            // the condition and its going to sleep, where the notification would be lost.
            std::lock_guard<std::mutex> lock(_requestQueueMutex);
            _quitRequested = true;
        }
        _wakeCondition.notify_one();
        _loaderThread->join();
        _loaderThread.reset();
    }
    // Results not yet handed over are dropped; their targets are let go.
    if (_resultQueue) {
        for (LoadContext* context : *_resultQueue)
            dropContext(context);
    }
    // With nothing pending, deliverLoadedData has already unscheduled itself.
    if (_pendingCount > 0 && Director::getInstance())
        Director::getInstance()->getScheduler()->unschedule(
            static_cast<SEL_SCHEDULE>(&DataReaderHelper::deliverLoadedData), this);
}

bool DataReaderHelper::isFileLoaded(const std::string& filePath) const
{
    return listed(filePath);
}

// Only forgets the path so that a later load reads the file again; records already with the
// manager are not touched here.
void DataReaderHelper::removeConfigFile(const std::string& filePath)
{
    auto it = std::find(s_loadedFileList.begin(), s_loadedFileList.end(), filePath);
    if (it != s_loadedFileList.end()) s_loadedFileList.erase(it);
}

void DataReaderHelper::addDataFromFile(const std::string& filePath)
{
    if (listed(filePath)) return;
    // Listed before the read, so a second call for the same path returns at once whatever came of
    // the first.
    s_loadedFileList.push_back(filePath);

    std::string ext = extensionOf(filePath);
    const char* mode = ext == ".csb" ? "rb" : "r";
    std::string content;
    {
        std::lock_guard<std::mutex> lock(_fileReadMutex);
        content = readWhole(filePath, mode);
    }
    // No request is attached, which makes the register functions pass each record to the manager
    // directly during decoding.
    LoadContext context;
    context.filename = filePath;
    context.baseFilePath = basePathOf(filePath);
    if (ext == ".xml")
        decode(FILE_KIND_XML, content, &context);
    else if (ext == ".json" || ext == ".ExportJson")
        decode(FILE_KIND_JSON, content, &context);
    else if (ext == ".csb")
        decode(FILE_KIND_BINARY, content, &context);
}

void DataReaderHelper::addDataFromFileAsync(const std::string& imagePath, const std::string& plistPath,
                                            const std::string& filePath, Ref* target, SEL_SCHEDULE selector)
{
    // A file already listed calls back at once with the progress of the current batch, or 1 when
    // none is running. It may itself still be waiting in that batch.
    if (listed(filePath)) {
        if (target && selector) (target->*selector)(batchProgress(_pendingCount, _totalCount));
        return;
    }
    s_loadedFileList.push_back(filePath);

    // The queues must exist before the thread starts, because runLoader looks into _requestQueue
    // straight away.
    if (!_requestQueue) {
        _requestQueue.reset(new std::deque<AsyncLoadRequest*>());
        _resultQueue.reset(new std::deque<LoadContext*>());
        _quitRequested = false;
    }
    // If an earlier call could not start the thread, each further call tries again.
    if (!_loaderThread) {
        std::string why;
        std::thread loader = talp::tryStartThread(&why, &DataReaderHelper::runLoader, this);
        if (loader.joinable())
            _loaderThread.reset(new std::thread(std::move(loader)));
        else
            log("DataReaderHelper: no loader thread (%s); %s is read here", why.c_str(), filePath.c_str());
    }
    // Scheduled only by the first pending load; deliverLoadedData stays scheduled until the count
    // is back at zero.
    if (_pendingCount == 0)
        Director::getInstance()->getScheduler()->schedule(
            static_cast<SEL_SCHEDULE>(&DataReaderHelper::deliverLoadedData), this, 0, false);
    ++_pendingCount;
    ++_totalCount;
    // The target must survive until its callback; deliverLoadedData or dropContext releases it.
    if (target) target->retain();

    auto* request = new AsyncLoadRequest();
    request->filename = filePath;
    request->baseFilePath = basePathOf(filePath);
    request->target = target;
    request->selector = selector;
    // Copied now so that autoLoadSprites can answer on the loader thread from the request instead
    // of asking the manager.
    request->autoLoadSpriteFile = ArmatureDataManager::getInstance()->isAutoLoadSpriteFile();
    request->imagePath = imagePath;
    request->plistPath = plistPath;

    std::string ext = extensionOf(filePath);
    const char* mode = ext == ".csb" ? "rb" : "r";
    std::string fullPath = FileUtils::getInstance()->fullPathForFilename(filePath);
    {
        // The read happens in the calling thread, so only the decoding is taken off it.
        std::lock_guard<std::mutex> lock(_fileReadMutex);
        request->fileContent = readWhole(fullPath, mode);
    }
    if (ext == ".json" || ext == ".ExportJson")
        request->fileKind = FILE_KIND_JSON;
    else if (ext == ".csb")
        request->fileKind = FILE_KIND_BINARY;
    else
        request->fileKind = FILE_KIND_XML;

    if (!_loaderThread) {
        // Without a loader the file is decoded here; the result is still handed over in a frame.
        LoadContext* context = decodeRequest(request);
        std::lock_guard<std::mutex> lock(_resultQueueMutex);
        _resultQueue->push_back(context);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(_requestQueueMutex);
        _requestQueue->push_back(request);
    }
    _wakeCondition.notify_one();
}

// Runs on the loader thread, or on the caller's when there is none. The context takes over the
// request, and the file's text is dropped as soon as it is decoded.
LoadContext* DataReaderHelper::decodeRequest(AsyncLoadRequest* request)
{
    auto* context = new LoadContext();
    context->request = request;
    context->filename = request->filename;
    context->baseFilePath = request->baseFilePath;
    decode(request->fileKind, request->fileContent, context);
    request->fileContent.clear();
    return context;
}

void DataReaderHelper::runLoader()
{
    for (;;) {
        AsyncLoadRequest* request = nullptr;
        {
            std::unique_lock<std::mutex> lock(_requestQueueMutex);
            _wakeCondition.wait(lock, [this] { return !_requestQueue->empty() || _quitRequested; });
            // Tested after the wait so that a quit request ends the loop only once the queue is
            // drained. One thread takes requests from the front, so its results come out in the
            // order they were asked for.
            if (_requestQueue->empty()) break;
            request = _requestQueue->front();
            _requestQueue->pop_front();
        }
        LoadContext* context = decodeRequest(request);
        std::lock_guard<std::mutex> lock(_resultQueueMutex);
        _resultQueue->push_back(context);
    }
}

// Handles one result per call, which spreads a large batch over several frames.
void DataReaderHelper::deliverLoadedData(float)
{
    LoadContext* context = nullptr;
    {
        std::lock_guard<std::mutex> lock(_resultQueueMutex);
        if (!_resultQueue || _resultQueue->empty()) return;
        context = _resultQueue->front();
        _resultQueue->pop_front();
    }
    AsyncLoadRequest* request = context->request;
    auto* manager = ArmatureDataManager::getInstance();
    for (auto& entry : context->decoded)
        addToManager(entry.first, entry.second, context->filename);
    // addToManager has used up each reference, so the entries now point to records this context no
    // longer owns.
    context->decoded.clear();
    // Runs only when both paths were given to the load.
    if (!request->imagePath.empty() && !request->plistPath.empty()) {
        std::lock_guard<std::mutex> lock(_fileReadMutex);
        manager->addSpriteFrameFromFile(request->plistPath, request->imagePath, request->filename);
    }
    while (!context->sheetQueue.empty()) {
        // This refers into the queue, so the entry may be popped only after both paths have been
        // built and used.
        const std::string& name = context->sheetQueue.front();
        {
            std::lock_guard<std::mutex> lock(_fileReadMutex);
            manager->addSpriteFrameFromFile(request->baseFilePath + name + ".plist",
                                            request->baseFilePath + name + ".png", request->filename);
        }
        context->sheetQueue.pop_front();
    }
    // Counted down before the callback, so the progress it receives includes this file and the
    // last one reports 1.
    --_pendingCount;
    // Keep this reader alive through the callback, which may destroy the manager.
    RefHold self(this);
    if (request->target) {
        if (request->selector) (request->target->*request->selector)(batchProgress(_pendingCount, _totalCount));
        request->target->release();
    }
    delete request;
    delete context;
    // The callback may have asked for another load, in which case the count is above zero and the
    // batch goes on. Clearing the total lets the next batch start its progress from the beginning.
    if (_pendingCount == 0) {
        _totalCount = 0;
        Director::getInstance()->getScheduler()->unschedule(
            static_cast<SEL_SCHEDULE>(&DataReaderHelper::deliverLoadedData), this);
    }
}

bool DataReaderHelper::autoLoadSprites(LoadContext* context)
{
    return context->request ? context->request->autoLoadSpriteFile
                            : ArmatureDataManager::getInstance()->isAutoLoadSpriteFile();
}

// Cuts the extension and derives both files from the rest: "hero0.plist" gives hero0.plist and
// hero0.png beside the armature file. In an asynchronous load only the base name is queued, and
// deliverLoadedData adds the folder and extensions.
void DataReaderHelper::registerSheet(LoadContext* context, const std::string& name)
{
    std::string base = name;
    auto dot = base.find_last_of('.');
    if (dot != std::string::npos) base.erase(dot);
    if (context->request)
        context->sheetQueue.push_back(base);
    else
        ArmatureDataManager::getInstance()->addSpriteFrameFromFile(
            context->baseFilePath + base + ".plist", context->baseFilePath + base + ".png", context->filename);
}

namespace {
void registerRecord(int kind, Ref* record, LoadContext* context)
{
    if (context->request)
        context->decoded.emplace_back(kind, record);
    else
        addToManager(kind, record, context->filename);
}
} // namespace

namespace {
// The first bone whose parent chain leads back to itself, or null. An armature builds each
// parent before its children, by recursion that such a chain would never end.
const BoneData* boneInParentCycle(ArmatureData* data)
{
    enum State
    {
        kWalking = 1,
        kDone = 2
    };
    // A bone marked kWalking belongs to the chain being followed, and one marked kDone is known to
    // end. Each bone is thus walked once, however many chains share it.
    std::unordered_map<const BoneData*, int> state;
    std::vector<const BoneData*> path;
    for (const auto& entry : data->bones) {
        path.clear();
        const BoneData* bone = entry.second;
        while (bone && !state.count(bone)) {
            state[bone] = kWalking;
            path.push_back(bone);
            bone = bone->parentName.empty() ? nullptr : data->getBoneData(bone->parentName);
        }
        // Meeting a bone of the current chain again proves the cycle. With C under A, A under B
        // and B under A, a walk from C returns A, not C. Meeting a kDone bone or running out of
        // parents ends the walk without a cycle.
        if (bone && state[bone] == kWalking) return bone;
        for (const BoneData* walked : path)
            state[walked] = kDone;
    }
    return nullptr;
}
} // namespace

// Takes over the caller's reference in either case: a refused armature is released here, an
// accepted one is passed on. The check comes before registration, so no part of a refused armature
// reaches the context or the manager.
void DataReaderHelper::registerArmature(ArmatureData* data, LoadContext* context)
{
    if (const BoneData* bone = boneInParentCycle(data)) {
        logError("DataReaderHelper: armature '%s' refused: the parents of bone '%s' lead back to it",
                 data->name.c_str(), bone->name.c_str());
        data->release();
        return;
    }
    registerRecord(RECORD_ARMATURE, data, context);
}

void DataReaderHelper::registerAnimation(AnimationData* data, LoadContext* context)
{
    registerRecord(RECORD_ANIMATION, data, context);
}

void DataReaderHelper::registerTexture(TextureData* data, LoadContext* context)
{
    registerRecord(RECORD_TEXTURE, data, context);
}

ArmatureData* DataReaderHelper::findArmature(LoadContext* context, const std::string& name)
{
    // Searches from the newest record, so of two armatures with one name in the same file the
    // later wins. In a synchronous load the list is empty, as records went straight to the
    // manager, which is asked next.
    for (auto it = context->decoded.rbegin(); it != context->decoded.rend(); ++it)
        if (it->first == RECORD_ARMATURE && static_cast<ArmatureData*>(it->second)->name == name)
            return static_cast<ArmatureData*>(it->second);
    return ArmatureDataManager::getInstance()->getArmatureData(name);
}

} // namespace studio
} // namespace talp
