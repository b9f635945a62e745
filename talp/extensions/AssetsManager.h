// The simpler updater: one published version text and one zip package holding
// the whole update, unpacked into a storage folder that then leads the search paths.
#pragma once

#include "talp/scene/Node.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

namespace talp {

class MainThreadQueue;

namespace extension {

class AssetsManagerDelegateProtocol
{
public:
    virtual ~AssetsManagerDelegateProtocol() = default;
    virtual void onError(int /*errorCode*/) {}
    virtual void onProgress(int /*percent*/) {}
    virtual void onSuccess() {}
};

class AssetsManager : public Node
{
public:
    enum class ErrorCode
    {
        FILE_NOT_CREATED = 0,
        NETWORK_ERROR = 1,
        VERSION_UNCHANGED = 2,
        UNZIP_FAILED = 3,
    };

    typedef std::function<void(int)> ErrorCallback;
    typedef std::function<void(int)> ProgressCallback;
    typedef std::function<void()> SuccessCallback;

    AssetsManager(const char* packageUrl = nullptr, const char* versionFileUrl = nullptr,
                  const char* storagePath = nullptr);
    ~AssetsManager() override;

    static AssetsManager* create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                 const ErrorCallback& errorCallback, const ProgressCallback& progressCallback,
                                 const SuccessCallback& successCallback);

    virtual bool checkUpdate();
    // Starts the download; the node's per-frame update(float) is another function.
    using Node::update;
    virtual void update();

    const char* getPackageUrl() const { return _packageUrl.c_str(); }
    void setPackageUrl(const char* url) { _packageUrl = url ? url : ""; }
    const char* getStoragePath() const { return _storagePath.c_str(); }
    void setStoragePath(const char* path);
    const char* getVersionFileUrl() const { return _versionFileUrl.c_str(); }
    void setVersionFileUrl(const char* url) { _versionFileUrl = url ? url : ""; }
    std::string getVersion();
    void deleteVersion();
    void setDelegate(AssetsManagerDelegateProtocol* delegate) { _delegate = delegate; }
    AssetsManagerDelegateProtocol* getDelegate() const { return _delegate; }
    void setConnectionTimeout(unsigned int timeout) { _connectionTimeout = timeout; }
    unsigned int getConnectionTimeout() const { return _connectionTimeout; }

    // "<prefix><hash of the package URL>", the user-default keys of this package.
    std::string versionKey(const char* prefix) const;

    static constexpr const char* KEY_OF_VERSION = "current-version-code";
    static constexpr const char* KEY_OF_DOWNLOADED_VERSION = "downloaded-version-code";
    static constexpr const char* TEMP_PACKAGE_FILE_NAME = "talp-update-temp-package.zip";
    static constexpr const char* UNPACK_FOLDER = ".unpack/";

    // Unpacks the package file of the storage and moves it in whole; false, logged, when the
    // package is refused, and the storage is then as it was. Entries that leave the storage or
    // take the updater's own names (the package file, the unpack folder) are refused. Waits
    // (a minute at most) while another install or recovery, of any program, holds the storage.
    static bool installPackage(const std::string& storagePath);
    // Puts back the moves of an install that a dead process began in the storage (its journal
    // in the unpack folder says which); false, logged, when some could not be put back or the
    // journal is damaged while originals are set aside (they are then kept). An install that
    // runs now, in any program, is left to it.
    static bool recoverInstall(const std::string& storagePath);

    // Called from libcurl on the worker.
    static int assetsManagerProgressFunc(void* manager, double total, double downloaded);

private:
    void downloadAndUncompress();
    bool downLoad();
    bool unzipPackage();
    static bool unzipInto(const std::string& zipPath, const std::string& destination);
    // The work of installPackage and of recoverInstall, for a caller that holds the storage's lock.
    static bool installHeld(const std::string& storagePath);
    static bool putBackLeftInstall(const std::string& storagePath);
    static bool moveIntoStorage(const std::string& unpackPath, const std::string& savedPath,
                                const std::string& storagePath);
    // The storage path an archive entry stands for; false for a name that leaves the storage
    // or is one of the updater's own.
    static bool storageName(const std::string& entry, std::string* name);
    void addStorageSearchPath();
    static bool makeDirectory(const std::string& path);
    void releaseHandle();
    void queue(const std::function<void()>& work);
    void reportError(ErrorCode code);

    std::string _storagePath;
    std::string _version;
    std::string _packageUrl;
    std::string _versionFileUrl;
    std::string _downloadedVersion;
    void* _curl = nullptr;
    unsigned int _connectionTimeout = 0;
    AssetsManagerDelegateProtocol* _delegate = nullptr;
    std::atomic<bool> _isDownloading{false};
    bool _shouldDeleteDelegateWhenExit = false;
    int _lastPercent = 0;
    // Taken when the work starts: the worker may still run after the director is gone.
    std::shared_ptr<MainThreadQueue> _mainThread;
};

} // namespace extension
} // namespace talp
