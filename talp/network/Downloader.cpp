/*
 * Fetches files over HTTP or HTTPS on detached worker threads, one file per worker or a batch in
 * groups sharing a curl multi handle. A transfer writes to a temporary file beside its target,
 * which is synced, checked by size and only then renamed. Results and progress travel as closures
 * posted to the queue taken in the constructor, and the handlers run there if the downloader still
 * exists. Workers hold a shared_ptr to the downloader, so a shared_ptr must own it. Only batches
 * resume old temporary files, and batchDownloadSync must settle _supportResuming before its groups
 * open any.
 */
#include "talp/network/Downloader.h"

#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/TlsShare.h"

#include <curl/curl.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace talp {
namespace extension {

namespace {

constexpr const char* TEMP_EXT = ".temp";
// Upper bound on the transfers put on one multi handle, and so on the temporary files a batch has
// open at once.
constexpr size_t GROUP_SIZE = 20;
constexpr int MULTI_WAIT_MS = 30000;

// Text beyond 1023 characters is cut off, as vsnprintf always leaves room for the terminator.
std::string format(const char* fmt, ...)
{
    char buf[1024];
    va_list args;
    va_start(args, fmt);
    vsnprintf(buf, sizeof(buf), fmt, args);
    va_end(args);
    return buf;
}

// The workers touch files with these, not FileUtils: a transfer may outlive the director
// and FileUtils with it.
bool pathExists(const std::string& path)
{
    return access(path.c_str(), F_OK) == 0;
}

// The search starts at index 1 so that a leading slash gives no empty name: "/a/b/" makes "/a",
// then "/a/b". The results are ignored because an existing directory fails too; a directory that
// is really missing shows up when the file is opened.
void makeDirectories(const std::string& path)
{
    for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1))
        mkdir(path.substr(0, slash).c_str(), 0777);
    mkdir(path.c_str(), 0777);
}

// The folder is put in front without a separator, so it must end in one. Both names lie in the
// same folder, so the rename stays within one file system and replaces an existing target in one
// step.
bool renameIn(const std::string& folder, const std::string& from, const std::string& to)
{
    return std::rename((folder + from).c_str(), (folder + to).c_str()) == 0;
}

long long sizeOfFile(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? (long long)st.st_size : -1;
}

// curl's write callback. The element size given to fwrite is 1, so the result counts bytes;
// returning fewer than curl offered makes it abort the transfer with a write error. The running
// sum in `received` is what checkTemporaryFile later compares with the disk.
size_t writeToFile(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* fDesc = static_cast<Downloader::FileDescriptor*>(userdata);
    const size_t written = fwrite(ptr, 1, size * nmemb, fDesc->fp);
    fDesc->received += int64_t(written);
    return written;
}

// Adapts curl's integer progress callback to the double-based one and drops the upload counts. The
// result goes back to curl, where a nonzero value would abort the transfer.
int singleProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    return Downloader::downloadProgressFunc(static_cast<Downloader::ProgressData*>(clientp), double(dltotal),
                                            double(dlnow));
}

int batchProgress(void* clientp, curl_off_t dltotal, curl_off_t dlnow, curl_off_t, curl_off_t)
{
    return Downloader::batchDownloadProgressFunc(static_cast<Downloader::ProgressData*>(clientp), double(dltotal),
                                                 double(dlnow));
}

// The options every transfer of the downloader shares.
void setCommonOptions(CURL* curl, const std::string& url, Downloader::FileDescriptor* fDesc, int connectionTimeout)
{
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeToFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, fDesc);
    // curl leaves the progress callback uncalled unless this is switched off.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    // An answer of 400 or above becomes a curl error, so the server's error page does not end up
    // as the file.
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    if (connectionTimeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(connectionTimeout));
    // Transfers run on worker threads, where curl must not use signals for its timeouts.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // Together with the next option: a transfer below 1 byte per second for 5 seconds is aborted.
    // There is no limit on the total time, so a large file may take as long as it needs while data
    // flows.
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    network::useSharedTls(curl, "");
    // Update sources come from downloaded manifests: nothing but the web, also after redirects.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
}

// Flushes and forces the file to storage, then closes it. On a full disk the last buffered
// bytes fail only here, so every step counts; false with the cause in `why`.
bool syncAndClose(FILE* fp, std::string* why)
{
    const char* failed = nullptr;
    int err = 0;
    // The stream remembers an error from an earlier fwrite, but errno may have changed since, so
    // EIO is reported in its place.
    if (ferror(fp)) {
        failed = "write";
        err = EIO;
    } else if (fflush(fp) != 0) {
        failed = "flush";
        err = errno;
    } else if (fsync(fileno(fp)) != 0) {
        failed = "fsync";
        err = errno;
    }
    // Runs whatever failed before, so the stream is closed on every path and the caller must not
    // touch it again. The first failure keeps its cause.
    if (fclose(fp) != 0 && !failed) {
        failed = "close";
        err = errno;
    }
    if (failed) *why = format("%s failed: %s", failed, strerror(err));
    return !failed;
}

// The finished temporary file holds what it had, every byte received, and the size the
// caller expects when it knows one; false with the cause in `why`.
bool checkTemporaryFile(const std::string& tempPath, const Downloader::FileDescriptor& fDesc, std::string* why)
{
    struct stat st;
    if (stat(tempPath.c_str(), &st) != 0) {
        *why = format("cannot read back: %s", strerror(errno));
        return false;
    }
    const int64_t onDisk = int64_t(st.st_size);
    // The offset is what the file held when it was opened. A file resumed at 1000 bytes that then
    // received 500 must measure 1500.
    if (onDisk != fDesc.offset + fDesc.received) {
        *why =
            format("%lld bytes on disk, %lld received", (long long)onDisk, (long long)(fDesc.offset + fDesc.received));
        return false;
    }
    // An expected size of zero or less means the caller knows none, and the check is skipped.
    if (fDesc.expectedSize > 0 && double(onDisk) != fDesc.expectedSize) {
        *why = format("%lld bytes, the manifest says %.0f", (long long)onDisk, fDesc.expectedSize);
        return false;
    }
    return true;
}

// Claims every byte as consumed so that the probe goes on; without a callback curl would write the
// headers to standard output.
size_t discardBody(void*, size_t size, size_t nmemb, void*)
{
    return size * nmemb;
}

} // namespace

// The queue that is current here receives all later notifications, so the constructing thread
// decides where the handlers run.
Downloader::Downloader() : _mainThread(MainThreadQueue::current())
{
    network::ensureCurlGlobalInit();
}

// A running worker owns a reference, so this cannot run during a transfer, but it may run on a
// worker thread when that one lets go last.
Downloader::~Downloader() = default;

// In seconds. Negative values are ignored, and 0 leaves curl's own default in place, since the
// option is set only for values above zero. A change reaches only transfers whose options are set
// afterwards.
void Downloader::setConnectionTimeout(int timeout)
{
    if (timeout >= 0) _connectionTimeout = timeout;
}

// Callable from any worker. The closure holds a weak pointer, so a waiting message does not keep
// the downloader alive and is dropped once it is gone; `onError` is read only when the closure
// runs. The two curl codes enter Error in the reverse order of the parameters.
void Downloader::notifyError(ErrorCode code, const std::string& message, const std::string& customId, int curlCode,
                             int curlmCode)
{
    std::weak_ptr<Downloader> weak = weak_from_this();
    Error err{code, curlmCode, curlCode, message, customId, ""};
    _mainThread->post([weak, err] {
        auto self = weak.lock();
        if (self && self->onError) self->onError(err);
    });
}

void Downloader::notifySuccess(const std::string& url, const std::string& storagePath, const std::string& customId)
{
    std::weak_ptr<Downloader> weak = weak_from_this();
    _mainThread->post([weak, url, storagePath, customId] {
        auto self = weak.lock();
        if (self && self->onSuccess) self->onSuccess(url, storagePath, customId);
    });
}

// Fills both structures and opens the temporary file; on false the error has been posted and no
// file is open. On true the caller owns `fp` and must close it.
bool Downloader::openTemporaryFile(const std::string& srcUrl, const std::string& storagePath,
                                   const std::string& customId, bool resumeDownload, FileDescriptor* fDesc,
                                   ProgressData* pData)
{
    pData->customId = customId;
    pData->url = srcUrl;
    pData->downloader = weak_from_this();
    pData->downloaded = 0;
    pData->totalToDownload = 0;
    fDesc->fp = nullptr;
    fDesc->curl = nullptr;

    const size_t found = storagePath.find_last_of("/\\");
    if (found == std::string::npos) {
        notifyError(ErrorCode::INVALID_URL_OR_PATH, "Invalid url or filename not exist error: " + srcUrl, customId);
        return false;
    }
    // "a/b.zip" gives the path "a/", the name "b.zip" and the temporary file "a/b.zip.temp".
    pData->path = storagePath.substr(0, found + 1);
    pData->name = storagePath.substr(found + 1);
    const std::string outFileName = storagePath + TEMP_EXT;

    // Appending needs a server known to resume, a unit that asks for it and a file left from
    // before. Otherwise "wb" empties whatever is there, so stale bytes cannot precede a full
    // download.
    if (_supportResuming && resumeDownload && pathExists(outFileName)) {
        fDesc->fp = fopen(outFileName.c_str(), "ab");
    } else {
        makeDirectories(pData->path);
        fDesc->fp = fopen(outFileName.c_str(), "wb");
    }
    if (!fDesc->fp) {
        notifyError(ErrorCode::FILE_CREATE_FAILED,
                    format("Can not create file %s: errno %d", outFileName.c_str(), errno), customId);
        return false;
    }
    struct stat st;
    // Zero after "wb", the number of bytes already present after "ab".
    fDesc->offset = fstat(fileno(fDesc->fp), &st) == 0 ? int64_t(st.st_size) : 0;
    fDesc->received = 0;
    return true;
}

void Downloader::downloadFileAsync(const std::string& srcUrl, const std::string& storagePath,
                                   const std::string& customId)
{
    FileDescriptor fDesc;
    ProgressData data;
    if (!openTemporaryFile(srcUrl, storagePath, customId, false, &fDesc, &data)) return;
    // The worker keeps the downloader alive, so an owner may let go of it mid-transfer.
    std::string why;
    // Copies of `fDesc` and `data` go to the worker, and with them the duty to close `fp`. If no
    // thread starts, that duty stays here, and the code below closes and removes the file.
    std::thread worker = talp::tryStartThread(&why, [self = shared_from_this(), srcUrl, customId, fDesc, data] {
        self->download(srcUrl, customId, fDesc, data);
    });
    if (worker.joinable()) {
        worker.detach();
        return;
    }
    fclose(fDesc.fp);
    std::remove((storagePath + TEMP_EXT).c_str());
    logError("Downloader: cannot start the download of %s: %s", srcUrl.c_str(), why.c_str());
    notifyError(ErrorCode::CURL_EASY_FAILED, "Can not start the download: " + why, customId);
}

// Runs on the worker. Both structures are taken by value because curl keeps pointers to them until
// the handle is cleaned up. Every failure removes the temporary file, as single downloads do not
// resume.
void Downloader::download(const std::string& srcUrl, const std::string& customId, FileDescriptor fDesc,
                          ProgressData data)
{
    const std::string tempPath = data.path + data.name + TEMP_EXT;
    CURL* curl = curl_easy_init();
    if (!curl) {
        fclose(fDesc.fp);
        std::remove(tempPath.c_str());
        notifyError(ErrorCode::CURL_EASY_FAILED, "Can not init curl with curl_easy_init", customId);
        return;
    }
    setCommonOptions(curl, srcUrl, &fDesc, _connectionTimeout);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, singleProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &data);

    CURLcode res = curl_easy_perform(curl);
    std::string curlText = curl_easy_strerror(res);
    long code = 0;
    // Redirects are not followed, so a 3xx answer would leave its own page as the file.
    if (res == CURLE_OK && curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code >= 300 &&
        code < 400) {
        // Sends a 302, for instance, down the same failure path as a curl error.
        res = CURLE_HTTP_RETURNED_ERROR;
        curlText = curl_easy_strerror(res);
    }
    curl_easy_cleanup(curl);
    if (res != CURLE_OK) {
        fclose(fDesc.fp);
        std::remove(tempPath.c_str());
        notifyError(ErrorCode::CURL_EASY_FAILED, format("Unable to download file: [curl error]%s", curlText.c_str()),
                    customId, res);
        return;
    }
    std::string why;
    // The order matters: the size on disk is complete only once the buffer has been flushed by
    // syncAndClose.
    if (!syncAndClose(fDesc.fp, &why) || !checkTemporaryFile(tempPath, fDesc, &why)) {
        std::remove(tempPath.c_str());
        notifyError(ErrorCode::FILE_CREATE_FAILED, format("Can not write file %s: %s", tempPath.c_str(), why.c_str()),
                    customId);
        return;
    }

    // A file that cannot take its final name is not reported as downloaded.
    if (!renameIn(data.path, data.name + TEMP_EXT, data.name)) {
        // Saved first, because std::remove may overwrite errno.
        const int err = errno;
        std::remove(tempPath.c_str());
        notifyError(ErrorCode::FILE_CREATE_FAILED,
                    format("Can not create file %s: errno %d", (data.path + data.name).c_str(), err), customId);
        return;
    }
    notifySuccess(srcUrl, data.path + data.name, customId);
}

void Downloader::downloadBatchAsync(const DownloadUnits& units, const std::string& batchId)
{
    std::string why;
    std::thread worker = talp::tryStartThread(
        &why, [self = shared_from_this(), units, batchId] { self->batchDownloadSync(units, batchId); });
    if (worker.joinable()) {
        worker.detach();
        return;
    }
    logError("Downloader: cannot start the batch %s: %s", batchId.c_str(), why.c_str());
    notifyError(ErrorCode::CURL_MULTI_FAILED, "Can not start the download: " + why, batchId);
}

// A range request for the whole file: a server that can resume answers 206.
bool Downloader::probeResumeSupport(const std::string& url)
{
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    curl_easy_setopt(curl, CURLOPT_HEADER, 1L);
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);
    curl_easy_setopt(curl, CURLOPT_RANGE, "0-");
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, discardBody);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (_connectionTimeout > 0) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(_connectionTimeout.load()));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    network::useSharedTls(curl, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    long code = 0;
    // A server that ignores the range answers 200, which counts as no support, as does a redirect,
    // since the probe follows none.
    bool ok = curl_easy_perform(curl) == CURLE_OK &&
              curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &code) == CURLE_OK && code == 206;
    curl_easy_cleanup(curl);
    return ok;
}

// Only the first unit's server is probed, and its answer holds for the whole batch. Groups run one
// after the other: 45 units make groups of 20, 20 and 5.
void Downloader::batchDownloadSync(const DownloadUnits& units, const std::string& batchId)
{
    if (!units.empty()) {
        _supportResuming = false;
        if (probeResumeSupport(units.begin()->second.srcUrl)) _supportResuming = true;

        DownloadUnits group;
        for (const auto& entry : units) {
            if (group.size() == GROUP_SIZE) {
                downloadGroup(group);
                group.clear();
            }
            group.emplace(entry.first, entry.second);
        }
        if (!group.empty()) downloadGroup(group);
    }
    // Marks the end of the batch, with empty url and path and the batch id. It is posted after the
    // units' own results, also when units failed or the batch was empty, so it does not mean that
    // every file arrived.
    notifySuccess("", "", batchId);
    _supportResuming = false;
}

void Downloader::downloadGroup(const DownloadUnits& group)
{
    CURLM* multi = curl_multi_init();
    if (!multi) {
        notifyError(ErrorCode::CURL_MULTI_FAILED, "Unable to continue the download process: [curl error]out of memory");
        return;
    }
    // The two vectors run in parallel: index i is the same transfer in both, and a unit that fails
    // during setup enters neither. curl holds raw pointers to the elements, so they live on the
    // heap and stay put as the vectors grow.
    std::vector<std::unique_ptr<FileDescriptor>> files;
    std::vector<std::unique_ptr<ProgressData>> progresses;

    for (const auto& entry : group) {
        const DownloadUnit& unit = entry.second;
        auto fDesc = std::make_unique<FileDescriptor>();
        auto data = std::make_unique<ProgressData>();
        if (!openTemporaryFile(unit.srcUrl, unit.storagePath, unit.customId, unit.resumeDownload, fDesc.get(),
                               data.get()))
            continue;
        CURL* curl = curl_easy_init();
        if (!curl) {
            fclose(fDesc->fp);
            notifyError(ErrorCode::CURL_EASY_FAILED, "Can not init curl with curl_easy_init", unit.customId);
            continue;
        }
        fDesc->expectedSize = unit.expectedSize;
        setCommonOptions(curl, unit.srcUrl, fDesc.get(), _connectionTimeout);
        curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, batchProgress);
        curl_easy_setopt(curl, CURLOPT_XFERINFODATA, data.get());
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
        curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 2L);
        curl_easy_setopt(curl, CURLOPT_PRIVATE, fDesc.get());
        if (_supportResuming && unit.resumeDownload) {
            // Nothing has been written since the file was opened for appending, so this equals
            // `offset`. With 1000 bytes present curl asks for the rest from byte 1000 and
            // writeToFile appends it.
            const long long size = sizeOfFile(unit.storagePath + TEMP_EXT);
            if (size != -1) curl_easy_setopt(curl, CURLOPT_RESUME_FROM_LARGE, curl_off_t(size));
        }
        const CURLMcode mres = curl_multi_add_handle(multi, curl);
        if (mres != CURLM_OK) {
            fclose(fDesc->fp);
            curl_easy_cleanup(curl);
            notifyError(ErrorCode::CURL_MULTI_FAILED,
                        format("Unable to add curl handler for %s: [curl error]%s", unit.customId.c_str(),
                               curl_multi_strerror(mres)),
                        unit.customId, 0, mres);
            continue;
        }
        fDesc->curl = curl;
        files.push_back(std::move(fDesc));
        progresses.push_back(std::move(data));
    }

    // A failure here concerns the whole group, so it is reported without a unit's id, and its code
    // ends the loop below.
    auto performAll = [&](int* running) {
        CURLMcode code;
        do {
            code = curl_multi_perform(multi, running);
        } while (code == CURLM_CALL_MULTI_PERFORM);
        if (code != CURLM_OK) {
            notifyError(ErrorCode::CURL_MULTI_FAILED,
                        format("Unable to continue the download process: [curl error]%s", curl_multi_strerror(code)),
                        "", 0, code);
        }
        return code;
    };
    // The result is copied into the descriptor found through CURLOPT_PRIVATE, because curl's
    // message does not outlive the removal of its handle.
    auto collectResults = [&] {
        int left = 0;
        while (CURLMsg* msg = curl_multi_info_read(multi, &left)) {
            if (msg->msg != CURLMSG_DONE) continue;
            FileDescriptor* fd = nullptr;
            curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &fd);
            if (fd) fd->result = msg->data.result;
        }
    };

    int running = 0;
    if (!files.empty()) {
        CURLMcode code = performAll(&running);
        collectResults();
        while (running > 0 && code == CURLM_OK) {
            // Sleeps until a socket is ready or the time is up, which keeps the loop from
            // spinning.
            curl_multi_wait(multi, nullptr, 0, MULTI_WAIT_MS, nullptr);
            code = performAll(&running);
            collectResults();
        }
    }

    // Text at an index is the only sign the reporting loop below gets that closing failed, so a
    // failure must not leave it empty.
    std::vector<std::string> closeFailures(files.size());
    for (size_t i = 0; i < files.size(); ++i) {
        FileDescriptor& fDesc = *files[i];
        if (!syncAndClose(fDesc.fp, &closeFailures[i]) && closeFailures[i].empty()) closeFailures[i] = "close failed";
        // Each easy handle leaves the multi handle before it is cleaned up, and the multi handle
        // goes last, the order curl asks for.
        curl_multi_remove_handle(multi, fDesc.curl);
        curl_easy_cleanup(fDesc.curl);
    }
    curl_multi_cleanup(multi);

    for (size_t i = 0; i < progresses.size(); ++i) {
        ProgressData* data = progresses[i].get();
        const FileDescriptor& fDesc = *files[i];
        const int result = fDesc.result;
        const std::string tempPath = data->path + data->name + TEMP_EXT;
        // A failed transfer stays a failure whatever its byte counts say; its
        // temporary file is kept for a later resume. An empty or close-delimited
        // body that curl ended well is whole.
        if (result != CURLE_OK || data->downloaded < data->totalToDownload) {
            // With 400 of 1000 bytes counted the unit lands here, even if curl reported no error.
            notifyError(ErrorCode::DOWNLOAD_INCOMPLETE, "Unable to download file", data->customId, result);
            continue;
        }
        std::string why = closeFailures[i];
        if (!why.empty() || !checkTemporaryFile(tempPath, fDesc, &why)) {
            // What is on disk is not what was sent: nothing to resume from.
            std::remove(tempPath.c_str());
            notifyError(ErrorCode::FILE_CREATE_FAILED,
                        format("Can not write file %s: %s", tempPath.c_str(), why.c_str()), data->customId);
            continue;
        }
        if (!renameIn(data->path, data->name + TEMP_EXT, data->name)) {
            notifyError(ErrorCode::FILE_CREATE_FAILED,
                        format("Can not create file %s: errno %d", (data->path + data->name).c_str(), errno),
                        data->customId);
            continue;
        }
        notifySuccess(data->url, data->path + data->name, data->customId);
    }
}

// Called repeatedly by curl on the worker. The total is 0 until curl knows the size, and the first
// other value is kept. Only a changed byte count is posted: (0, 0) posts nothing, (1000, 400)
// posts once, and a second (1000, 400) nothing.
int Downloader::downloadProgressFunc(ProgressData* data, double total, double now)
{
    if (data->totalToDownload == 0) data->totalToDownload = total;
    if (now != data->downloaded) {
        data->downloaded = now;
        // The closure may run after the transfer has ended and its ProgressData is gone, so it
        // carries a copy of its own.
        ProgressData copy = *data;
        auto self = copy.downloader.lock();
        if (!self) return 0;
        self->_mainThread->post([copy] {
            auto owner = copy.downloader.lock();
            if (owner && owner->onProgress)
                owner->onProgress(copy.totalToDownload, copy.downloaded, copy.url, copy.customId);
        });
    }
    return 0;
}

int Downloader::batchDownloadProgressFunc(ProgressData* data, double total, double now)
{
    // The unit's success is reported once its file has its final name, after the group.
    return downloadProgressFunc(data, total, now);
}

} // namespace extension
} // namespace talp
