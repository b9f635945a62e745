// Maps image paths to the textures made from them so that every user of a file
// shares one GPU texture; loads at once or decodes on a loader thread and makes
// the texture on the main thread, one per frame.
#pragma once

#include "talp/foundation/Ref.h"
#include "talp/render/Texture2D.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <queue>
#include <string>
#include <thread>
#include <unordered_map>

namespace talp {

class Image;

class TextureCache : public Ref
{
public:
    TextureCache();
    ~TextureCache() override;

    virtual std::string getDescription() const;
    // Calls back with the texture, or with null when the file cannot be loaded.
    virtual void addImageAsync(const std::string& filepath, const std::function<void(Texture2D*)>& callback);
    virtual void unbindImageAsync(const std::string& filename);
    virtual void unbindAllImageAsync();

    // The texture belongs to the cache.
    Texture2D* addImage(const std::string& filepath);
    Texture2D* addImage(Image* image, const std::string& key);

    Texture2D* getTextureForKey(const std::string& key) const;
    bool reloadTexture(const std::string& fileName);
    void removeAllTextures();
    void removeUnusedTextures();
    void removeTexture(Texture2D* texture);
    void removeTextureForKey(const std::string& key);
    std::string getCachedTextureInfo() const;
    // Lets the loader finish what is queued, then joins it.
    void waitForQuit();

    // Files the loader thread has decoded since the program started.
    static unsigned long getBackgroundDecodeCount();

private:
    struct AsyncRequest
    {
        std::string filename;
        std::function<void(Texture2D*)> callback;
        PixelFormat pixelFormat;
    };
    struct LoadedImage
    {
        AsyncRequest* request;
        Image* image;
    };

    void loadImagesInBackground();
    void deliverLoadedImages(float dt);
    // The map is changed only on the main thread, under the lock the loader reads it with.
    void insertTexture(const std::string& key, Texture2D* texture);
    bool isCachedForLoader(const std::string& key);

    std::thread* _loadingThread = nullptr;
    std::queue<AsyncRequest*>* _requestQueue = nullptr;
    std::deque<LoadedImage*>* _resultQueue = nullptr;
    std::mutex _requestMutex;
    std::mutex _resultMutex;
    std::condition_variable _sleepCondition;
    bool _needQuit = false;
    int _asyncRefCount = 0;
    std::unordered_map<std::string, Texture2D*> _textures;
    mutable std::mutex _texturesMutex;
};

} // namespace talp
