/*
 * Resolves a path to its full name, looks that up in the map, and on a miss decodes the file and
 * makes a texture that the map then owns. The asynchronous path splits this: a request goes
 * through one queue to the loader thread, which only decodes, and returns through a second queue
 * to a per-frame tick that makes the texture and runs the callback. Each queue has its own mutex,
 * and a third guards the map. The main thread reads the map without that lock because no other
 * thread changes it. After waitForQuit the queues are gone, and the next asynchronous request
 * builds them anew.
 */
#include "talp/render/TextureCache.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MemoryPolicy.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/RenderHost.h"

#include <cstdio>
#include <vector>

namespace talp {

namespace {
// Atomic because the loader thread increments it while other threads may read it.
std::atomic<unsigned long> s_backgroundDecodes{0};

// Gives an empty string when there is no FileUtils or no path; the loading methods take an empty
// result as a failed load.
std::string fullPathOf(const std::string& path)
{
    FileUtils* files = FileUtils::getInstance();
    if (!files || path.empty()) return std::string();
    return files->fullPathForFilename(path);
}

// An image larger than the driver's textures is refused here rather than by the texture, so
// that the one line about it names the file.
bool fitsTexture(Image* image, const std::string& path)
{
    const int maxSize = Configuration::getInstance()->getMaxTextureSize();
    // A limit of 0 or below lets any size through. With a limit of 4096, 4096 x 100 passes and
    // 4097 x 100 is refused, since each side is tested by itself.
    if (maxSize <= 0 || (image->getWidth() <= maxSize && image->getHeight() <= maxSize)) return true;
    char reason[128];
    snprintf(reason, sizeof reason, "%d x %d pixels, more than the %d x %d a texture may have", image->getWidth(),
             image->getHeight(), maxSize, maxSize);
    Image::reportLoadFailure(path, reason);
    return false;
}
} // namespace

unsigned long TextureCache::getBackgroundDecodeCount()
{
    return s_backgroundDecodes.load();
}

TextureCache::TextureCache()
{
    _textures.max_load_factor(1.0f);
}

TextureCache::~TextureCache()
{
    // The owner should have called waitForQuit; never leave a running thread behind.
    if (_loadingThread && _loadingThread->joinable()) waitForQuit();
    delete _loadingThread;
    // Gives back the one reference the cache holds on each texture; a texture retained elsewhere
    // lives on.
    for (auto& entry : _textures) {
        if (entry.second) entry.second->release();
    }
}

std::string TextureCache::getDescription() const
{
    char buf[128];
    snprintf(buf, sizeof(buf), "<TextureCache | Number of textures = %d>", (int)_textures.size());
    return buf;
}

// Takes over the caller's reference instead of retaining, so a texture fresh from new must not be
// released by the caller once it is in the map.
void TextureCache::insertTexture(const std::string& key, Texture2D* texture)
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    _textures[key] = texture;
}

// Runs on the loader thread, hence the lock around the look-up. A key with a null texture counts
// as not cached.
bool TextureCache::isCachedForLoader(const std::string& key)
{
    std::lock_guard<std::mutex> lock(_texturesMutex);
    auto it = _textures.find(key);
    return it != _textures.end() && it->second;
}

Texture2D* TextureCache::addImage(const std::string& path)
{
    // A full path names its texture as it is: a loaded one is found without copying the name.
    FileUtils* files = FileUtils::getInstance();
    if (files && files->isAbsolutePath(path)) {
        auto it = _textures.find(path);
        if (it != _textures.end() && it->second) return it->second;
    }
    const std::string fullpath = fullPathOf(path);
    if (fullpath.empty()) return nullptr;
    // The map is keyed by full path, so a relative name can only be matched after it has been
    // resolved.
    auto it = _textures.find(fullpath);
    if (it != _textures.end() && it->second) return it->second;

    Image* image = new Image();
    if (!image->initWithImageFile(fullpath) || !fitsTexture(image, fullpath)) {
        image->release();
        return nullptr;
    }
    Texture2D* texture = new Texture2D();
    if (texture->initWithImage(image)) {
        insertTexture(fullpath, texture);
    } else {
        // Nothing was inserted, so a later call for the same path tries the file again.
        texture->release();
        texture = nullptr;
    }
    image->release();
    return texture;
}

// The key is used exactly as given, with no path resolution. A texture already under it wins and
// the image is then ignored, so a null image fails only when the key is not cached.
Texture2D* TextureCache::addImage(Image* image, const std::string& key)
{
    auto it = _textures.find(key);
    if (it != _textures.end() && it->second) return it->second;
    if (!image) return nullptr;
    Texture2D* texture = new Texture2D();
    texture->initWithImage(image);
    insertTexture(key, texture);
    return texture;
}

// The callback runs before this returns when the texture is cached, the path resolves to nothing
// or no thread can be started; otherwise it runs from a later frame's tick. Callers must be ready
// for both orders.
void TextureCache::addImageAsync(const std::string& path, const std::function<void(Texture2D*)>& callback)
{
    const std::string fullpath = fullPathOf(path);
    auto it = _textures.find(fullpath);
    if (it != _textures.end() && it->second) {
        if (callback) callback(it->second);
        return;
    }
    if (fullpath.empty()) {
        if (callback) callback(nullptr);
        return;
    }

    if (!_requestQueue) {
        // Both queues must exist before the thread starts, as the loader uses them at once.
        _requestQueue = new std::queue<AsyncRequest*>();
        _resultQueue = new std::deque<LoadedImage*>();
        // An earlier waitForQuit leaves this true, which would make a new loader exit as soon as
        // it found its queue empty.
        _needQuit = false;
        delete _loadingThread;
        _loadingThread = nullptr;
        std::string why;
        std::thread loader = talp::tryStartThread(&why, &TextureCache::loadImagesInBackground, this);
        if (!loader.joinable()) {
            // Loaded here instead, as a texture already cached is answered here.
            delete _requestQueue;
            delete _resultQueue;
            _requestQueue = nullptr;
            _resultQueue = nullptr;
            log("TextureCache: no loading thread (%s); %s loads here", why.c_str(), path.c_str());
            Texture2D* texture = addImage(path);
            if (callback) callback(texture);
            return;
        }
        _loadingThread = new std::thread(std::move(loader));
    }

    // The count covers requests not yet delivered. The tick is scheduled when it leaves 0 and
    // unscheduled when it returns there, so an idle cache costs nothing per frame.
    if (_asyncRefCount == 0) {
        RenderHost::get()->scheduleEveryFrame(this, static_cast<FrameTick>(&TextureCache::deliverLoadedImages));
    }
    ++_asyncRefCount;

    // The pixel format is recorded now, so changing the default before delivery does not affect
    // this request. The request belongs to the queue, then to its LoadedImage, and is deleted
    // after delivery or in waitForQuit.
    AsyncRequest* request = new AsyncRequest{fullpath, callback, Texture2D::getDefaultAlphaPixelFormat()};
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        _requestQueue->push(request);
    }
    _sleepCondition.notify_one();
}

void TextureCache::loadImagesInBackground()
{
    for (;;) {
        AsyncRequest* request = nullptr;
        {
            // The emptiness check and the wait share the request lock, so no wake-up is lost.
            std::unique_lock<std::mutex> lock(_requestMutex);
            _sleepCondition.wait(lock, [this] { return !_requestQueue->empty() || _needQuit; });
            // Reached with an empty queue only when quitting, so requests queued before the quit
            // are still decoded.
            if (_requestQueue->empty()) break;
            request = _requestQueue->front();
            _requestQueue->pop();
        }

        // Decoding is skipped when the texture is cached or an earlier result for the same file
        // still waits with its image. Results are delivered in order, so that earlier one has had
        // its turn at filling the map before this one looks there.
        bool needDecode = !isCachedForLoader(request->filename);
        if (needDecode) {
            std::lock_guard<std::mutex> lock(_resultMutex);
            for (LoadedImage* waiting : *_resultQueue) {
                if (waiting->image && waiting->request->filename == request->filename) {
                    needDecode = false;
                    break;
                }
            }
        }

        Image* image = nullptr;
        if (needDecode) {
            image = new Image();
            // Counted before the attempt, so a file that fails to decode counts too.
            ++s_backgroundDecodes;
            if (!image->initWithFullPath(request->filename)) {
                image->release();
                image = nullptr;
            }
        }
        std::lock_guard<std::mutex> lock(_resultMutex);
        // Queued even without an image: the request still needs its callback and its place in
        // _asyncRefCount settled on the main thread.
        _resultQueue->push_back(new LoadedImage{request, image});
    }
}

// Handles one result per call, which spreads the cost of making textures over frames. The result
// lock is held only while taking the entry, so the loader can go on adding results.
void TextureCache::deliverLoadedImages(float /*dt*/)
{
    LoadedImage* loaded = nullptr;
    {
        std::lock_guard<std::mutex> lock(_resultMutex);
        if (!_resultQueue || _resultQueue->empty()) return;
        loaded = _resultQueue->front();
        _resultQueue->pop_front();
    }
    AsyncRequest* request = loaded->request;
    Texture2D* texture = nullptr;
    auto it = _textures.find(request->filename);
    if (it != _textures.end() && it->second) {
        // A synchronous load may have filled the key meanwhile: keep that texture.
        texture = it->second;
    } else if (loaded->image && fitsTexture(loaded->image, request->filename)) {
        texture = new Texture2D();
        if (texture->initWithImage(loaded->image, request->pixelFormat)) {
            insertTexture(request->filename, texture);
        } else {
            texture->release();
            texture = nullptr;
        }
    }
    // No lock is held here, so the callback may itself call the cache, for instance to unbind
    // other requests.
    if (request->callback) request->callback(texture);

    if (loaded->image) loaded->image->release();
    delete request;
    delete loaded;

    // Lowered only after the callback. If the callback of the last request asks for another image,
    // the count goes from 1 to 2 and back to 1, and the tick stays scheduled without being added
    // twice.
    if (--_asyncRefCount == 0) {
        RenderHost::get()->unscheduleEveryFrame(this, static_cast<FrameTick>(&TextureCache::deliverLoadedImages));
    }
}

// Clears the callback of a decoded result that waits for delivery. The result stays queued, so its
// texture is still made and cached.
void TextureCache::unbindImageAsync(const std::string& filename)
{
    std::lock_guard<std::mutex> lock(_resultMutex);
    if (!_resultQueue || _resultQueue->empty()) return;
    const std::string fullpath = fullPathOf(filename);
    for (LoadedImage* loaded : *_resultQueue) {
        if (loaded->request->filename == fullpath) {
            loaded->request->callback = nullptr;
            break;
        }
    }
}

void TextureCache::unbindAllImageAsync()
{
    std::lock_guard<std::mutex> lock(_resultMutex);
    if (!_resultQueue) return;
    for (LoadedImage* loaded : *_resultQueue)
        loaded->request->callback = nullptr;
}

void TextureCache::waitForQuit()
{
    {
        std::lock_guard<std::mutex> lock(_requestMutex);
        // Set under the request lock, so the loader cannot miss it between testing its condition
        // and going to sleep.
        _needQuit = true;
    }
    _sleepCondition.notify_one();
    // After the join no other thread touches the queues, so they are emptied below without their
    // locks. The thread object itself is kept and is deleted by the next addImageAsync that starts
    // a loader, or by the destructor.
    if (_loadingThread && _loadingThread->joinable()) _loadingThread->join();
    // Results decoded but not delivered are dropped with the queues.
    if (_resultQueue) {
        for (LoadedImage* loaded : *_resultQueue) {
            if (loaded->image) loaded->image->release();
            delete loaded->request;
            delete loaded;
        }
        delete _resultQueue;
        _resultQueue = nullptr;
    }
    if (_requestQueue) {
        delete _requestQueue;
        _requestQueue = nullptr;
    }
    if (_asyncRefCount > 0) {
        _asyncRefCount = 0;
        RenderHost::get()->unscheduleEveryFrame(this, static_cast<FrameTick>(&TextureCache::deliverLoadedImages));
    }
}

Texture2D* TextureCache::getTextureForKey(const std::string& key) const
{
    auto it = _textures.find(key);
    // The key is tried as given first, because textures added from an Image may have keys that are
    // not paths. The result is not retained for the caller.
    if (it == _textures.end()) it = _textures.find(fullPathOf(key));
    return it == _textures.end() ? nullptr : it->second;
}

bool TextureCache::reloadTexture(const std::string& fileName)
{
    const std::string fullpath = fullPathOf(fileName);
    if (fullpath.empty()) return false;
    auto it = _textures.find(fullpath);
    if (it == _textures.end() || !it->second) return addImage(fullpath) != nullptr;
    Image* image = new Image();
    bool ok = image->initWithImageFile(fullpath);
    // Refills the existing texture object, so those who hold a pointer to it need not fetch it
    // again.
    if (ok) ok = it->second->initWithImage(image);
    image->release();
    return ok;
}

namespace {

// Pixel bytes of a texture that its release is about to free (the cache holds the last
// reference), 0 otherwise.
size_t bytesFreedByRelease(const Texture2D* texture)
{
    if (!texture || texture->getReferenceCount() != 1) return 0;
    // The division comes last: 256 x 128 pixels at 16 bits are 524,288 bits, or 65,536 bytes.
    return size_t(texture->getPixelsWide()) * size_t(texture->getPixelsHigh()) * texture->getBitsPerPixelForFormat() /
           8;
}

} // namespace

void TextureCache::removeAllTextures()
{
    size_t freed = 0;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        for (auto& entry : _textures) {
            // Measured before the release, since the texture may no longer exist afterwards. One
            // still retained elsewhere adds 0.
            freed += bytesFreedByRelease(entry.second);
            if (entry.second) entry.second->release();
        }
        _textures.clear();
    }
    MemoryPolicy::texturesPurged(freed);
}

void TextureCache::removeUnusedTextures()
{
    size_t freed = 0;
    {
        std::lock_guard<std::mutex> lock(_texturesMutex);
        for (auto it = _textures.begin(); it != _textures.end();) {
            // A count of 1 means that only the cache holds the texture.
            if (it->second && it->second->getReferenceCount() == 1) {
                freed += bytesFreedByRelease(it->second);
                it->second->release();
                // Erasing invalidates the iterator, so the loop goes on from the one erase
                // returns.
                it = _textures.erase(it);
            } else {
                ++it;
            }
        }
    }
    MemoryPolicy::texturesPurged(freed);
}

// Searches by value, as the map is keyed by name; the pointer is only compared until it is found.
// A texture not in the cache is left alone.
void TextureCache::removeTexture(Texture2D* texture)
{
    if (!texture) return;
    std::lock_guard<std::mutex> lock(_texturesMutex);
    for (auto it = _textures.begin(); it != _textures.end(); ++it) {
        if (it->second == texture) {
            texture->release();
            _textures.erase(it);
            return;
        }
    }
}

void TextureCache::removeTextureForKey(const std::string& key)
{
    auto it = _textures.find(key);
    if (it == _textures.end()) it = _textures.find(fullPathOf(key));
    if (it == _textures.end()) return;
    // The look-up above needs no lock on the main thread; only the change has to be kept from the
    // loader's reads.
    std::lock_guard<std::mutex> lock(_texturesMutex);
    if (it->second) it->second->release();
    _textures.erase(it);
}

std::string TextureCache::getCachedTextureInfo() const
{
    std::string out;
    char line[4096];
    unsigned long count = 0, totalBytes = 0;
    for (const auto& entry : _textures) {
        Texture2D* t = entry.second;
        if (!t) continue;
        const unsigned int bpp = t->getBitsPerPixelForFormat();
        // For example, 512 x 512 at 32 bits gives 1,048,576 bytes, listed as 1024 KB.
        const uint32_t bytes = (uint32_t)t->getPixelsWide() * (uint32_t)t->getPixelsHigh() * bpp / 8;
        totalBytes += bytes;
        ++count;
        snprintf(line, sizeof(line), "\"%s\" rc=%lu id=%lu %lu x %lu @ %ld bpp => %lu KB\n", entry.first.c_str(),
                 (unsigned long)t->getReferenceCount(), (unsigned long)t->getName(), (unsigned long)t->getPixelsWide(),
                 (unsigned long)t->getPixelsHigh(), (long)bpp, (unsigned long)(bytes / 1024));
        out += line;
    }
    snprintf(line, sizeof(line), "TextureCache dumpDebugInfo: %ld textures, for %lu KB (%.2f MB)\n", (long)count,
             totalBytes / 1024, totalBytes / (1024.0 * 1024.0));
    out += line;
    return out;
}

} // namespace talp
