// Keeps the updatable scripts and assets current from manifests on an update
// server. Assets are downloaded into a staging folder, verified, unpacked and only
// then moved into the storage folder together with their manifest, so the search
// paths never see half an update.
#pragma once

#include "talp/extensions/EventAssetsManagerEx.h"
#include "talp/extensions/Manifest.h"
#include "talp/foundation/Ref.h"
#include "talp/network/Downloader.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace talp {

class EventDispatcher;
class FileUtils;

namespace extension {

class AssetsManagerEx : public Ref
{
public:
    enum class State
    {
        INITIAL = 0,
        VERSION_PENDING = 1,
        VERSION_DOWNLOADING = 2,
        VERSION_READY = 3,
        MANIFEST_PENDING = 4,
        MANIFEST_DOWNLOADING = 5,
        MANIFEST_READY = 6,
        UPDATE_NEEDED = 7,
        DOWNLOADING_ASSETS = 8,
        CURRENT = 9,
        INCOMPLETE = 10,
    };

    static constexpr const char* VERSION_ID = "@version";
    static constexpr const char* MANIFEST_ID = "@manifest";
    static constexpr const char* BATCH_UPDATE_ID = "@batch_update";
    static constexpr const char* VERSION_FILENAME = "version.manifest";
    static constexpr const char* MANIFEST_FILENAME = "project.manifest";
    static constexpr const char* TEMP_MANIFEST_FILENAME = "project.manifest.temp";
    // Inside the storage folder: where assets wait until the whole update is verified.
    static constexpr const char* STAGING_FOLDER = ".staging/";
    // Files unpacked from compressed assets, one relative path a line.
    static constexpr const char* UNPACKED_LIST_FILENAME = "project.unpacked";

    static AssetsManagerEx* create(const std::string& manifestUrl, const std::string& storagePath);

    void checkUpdate();
    void update();
    void downloadFailedAssets();

    State getState() const { return _updateState; }
    const std::string& getStoragePath() const { return _storagePath; }
    const Manifest* getLocalManifest() const { return _localManifest; }
    const Manifest* getRemoteManifest() const { return _remoteManifest; }
    std::vector<std::string> getDownloadingFilenames() const;
    double getDownloadingSize() const;

    const std::string& getEventName() const { return _eventName; }

    virtual void onError(const Downloader::Error& error);
    virtual void onProgress(double total, double downloaded, const std::string& url, const std::string& customId);
    virtual void onSuccess(const std::string& srcUrl, const std::string& storagePath, const std::string& customId);

    // Unpacks a zip next to itself; false on any failure or on an entry that would
    // leave that folder. The relative names written are appended to written.
    static bool unzipAsset(const std::string& zipPath, std::vector<std::string>* written = nullptr);
    static std::string directoryOf(const std::string& path);
    // The MD5 of a file as 32 lower-case hexadecimal digits; empty when unreadable.
    static std::string fileMD5(const std::string& path);

protected:
    AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath);
    ~AssetsManagerEx() override;

private:
    void prepareStorage(const std::string& storagePath);
    void setUpManifests();
    void chooseLocalManifest(bool mayRemove);
    void activateLocalManifest();
    void removeOwnFiles(const Manifest* cached);
    void recoverInterruptedCommit();
    bool commitStaged(const Manifest* previous);
    void postEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId = "",
                   const std::string& message = "", int curleCode = 0, int curlmCode = 0);
    void fetchVersionFile();
    void fetchManifestFile();
    void handleVersionFile();
    void handleManifestFile();
    void beginAssetDownload();
    void downloadUnits(const Downloader::DownloadUnits& units);
    void finishUpdate();
    bool unzipCompressedAssets();
    void assetFailed(const std::string& customId, const std::string& message, int curle, int curlm);

    std::string _eventName;
    EventDispatcher* _eventDispatcher;
    FileUtils* _fileUtils;
    State _updateState = State::INITIAL;
    std::shared_ptr<Downloader> _downloader;
    // Cleared by the destructor, so reports still queued reach no manager.
    std::shared_ptr<AssetsManagerEx*> _alive;
    const std::unordered_map<std::string, Manifest::AssetEntry>* _assets = nullptr;
    std::string _storagePath;
    std::string _stagingPath;
    std::string _cacheVersionPath;
    std::string _cacheManifestPath;
    std::string _tempManifestPath;
    std::string _manifestUrl;
    Manifest* _localManifest = nullptr;
    Manifest* _tempManifest = nullptr;
    Manifest* _remoteManifest = nullptr;
    bool _waitToUpdate = false;
    Downloader::DownloadUnits _downloadUnits;
    Downloader::DownloadUnits _failedUnits;
    // Asset key and staged path of each finished compressed asset.
    std::vector<std::pair<std::string, std::string>> _compressedFiles;
    float _percent = 0;
    float _percentByFile = 0;
    bool _totalEnabled = false;
    double _totalSize = 0;
    std::unordered_map<std::string, double> _downloadedSize;
    int _totalToDownload = 0;
    int _totalWaitToDownload = 0;
    bool _inited = false;
};

} // namespace extension
} // namespace talp
