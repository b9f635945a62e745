// Fetches files over libcurl into the writable storage: one file on a thread of its
// own, or a batch in groups of 20 on one thread. Data goes to "<path>.temp" and is
// renamed to the storage path only when complete; results reach the owner's
// callbacks on the main thread.
#pragma once

#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

namespace talp {

class MainThreadQueue;

namespace extension {

class Downloader : public std::enable_shared_from_this<Downloader>
{
public:
    enum class ErrorCode
    {
        FILE_CREATE_FAILED = 0,
        DOWNLOAD_INCOMPLETE = 1,
        CURL_MULTI_FAILED = 5,
        CURL_EASY_FAILED = 6,
        INVALID_URL_OR_PATH = 7,
    };

    struct Error
    {
        ErrorCode code;
        int curlm_code;
        int curle_code;
        std::string message;
        std::string customId;
        std::string url;
    };

    struct DownloadUnit
    {
        std::string srcUrl;
        std::string storagePath;
        std::string customId;
        bool resumeDownload = false;
        // Bytes the whole file must have (a manifest's size); 0 when not known.
        double expectedSize = 0;
    };
    typedef std::unordered_map<std::string, DownloadUnit> DownloadUnits;

    struct ProgressData
    {
        std::weak_ptr<Downloader> downloader;
        std::string customId;
        std::string url;
        // Up to and including the last separator of the storage path.
        std::string path;
        std::string name;
        double downloaded = 0;
        double totalToDownload = 0;
    };

    typedef std::function<void(const Error& error)> ErrorCallback;
    typedef std::function<void(double total, double downloaded, const std::string& url, const std::string& customId)>
        ProgressCallback;
    typedef std::function<void(const std::string& url, const std::string& storagePath, const std::string& customId)>
        SuccessCallback;

    // Made as a shared object (std::make_shared) so that threads and deliveries can
    // hold it weakly. Call from the main thread.
    Downloader();
    virtual ~Downloader();

    // Seconds; 0 keeps libcurl's default, negative values are ignored.
    void setConnectionTimeout(int timeout);
    int getConnectionTimeout() const { return _connectionTimeout; }

    void downloadFileAsync(const std::string& srcUrl, const std::string& storagePath, const std::string& customId = "");
    void downloadBatchAsync(const DownloadUnits& units, const std::string& batchId = "");
    // The whole batch on the calling thread.
    void batchDownloadSync(const DownloadUnits& units, const std::string& batchId = "");

    // Assigned by the owner; called on the main thread.
    ErrorCallback onError;
    ProgressCallback onProgress;
    SuccessCallback onSuccess;

    struct FileDescriptor
    {
        FILE* fp = nullptr;
        void* curl = nullptr;
        int result = 0;
        // Bytes the temporary file had before this transfer (a resume), and bytes written since.
        int64_t offset = 0;
        int64_t received = 0;
        double expectedSize = 0;
    };

    // Called from libcurl's progress hooks.
    static int downloadProgressFunc(ProgressData* data, double total, double now);
    static int batchDownloadProgressFunc(ProgressData* data, double total, double now);

private:
    bool openTemporaryFile(const std::string& srcUrl, const std::string& storagePath, const std::string& customId,
                           bool resumeDownload, FileDescriptor* fDesc, ProgressData* pData);
    void download(const std::string& srcUrl, const std::string& customId, FileDescriptor fDesc, ProgressData data);
    void downloadGroup(const DownloadUnits& group);
    bool probeResumeSupport(const std::string& url);
    void notifyError(ErrorCode code, const std::string& message, const std::string& customId = "", int curlCode = 0,
                     int curlmCode = 0);
    void notifySuccess(const std::string& url, const std::string& storagePath, const std::string& customId);

    std::atomic<int> _connectionTimeout{5};
    // Taken on the main thread; workers post to it, and it drops their posts once the director is gone.
    std::shared_ptr<MainThreadQueue> _mainThread;
    std::atomic<bool> _supportResuming{false};
};

} // namespace extension
} // namespace talp
