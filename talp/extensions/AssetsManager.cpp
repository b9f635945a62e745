#include "talp/extensions/AssetsManager.h"

#include "talp/extensions/InstallJournal.h"
#include "talp/extensions/Manifest.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MainThreadQueue.h"
#include "talp/foundation/ThreadStart.h"
#include "talp/network/CurlGlobal.h"
#include "talp/network/HttpBounds.h"
#include "talp/network/TlsShare.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/UserDefault.h"

#include <curl/curl.h>
#include <minizip/unzip.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <new>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace talp {
namespace extension {

namespace {

constexpr size_t BUFFER_SIZE = 8192;
constexpr size_t MAX_FILENAME = 512;

class DelegateProtocolImpl : public AssetsManagerDelegateProtocol
{
public:
    DelegateProtocolImpl(const AssetsManager::ErrorCallback& error, const AssetsManager::ProgressCallback& progress,
                         const AssetsManager::SuccessCallback& success)
        : _error(error), _progress(progress), _success(success)
    {
    }
    void onError(int code) override
    {
        if (_error) _error(code);
    }
    void onProgress(int percent) override
    {
        if (_progress) _progress(percent);
    }
    void onSuccess() override
    {
        if (_success) _success();
    }

private:
    AssetsManager::ErrorCallback _error;
    AssetsManager::ProgressCallback _progress;
    AssetsManager::SuccessCallback _success;
};

// The version file's text, up to the engine's body bound: a write error means that bound.
size_t appendText(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    auto* text = static_cast<std::string*>(userdata);
    if (!network::bodyFits(int64_t(text->size()), size * nmemb)) return 0;
    text->append(static_cast<const char*>(ptr), size * nmemb);
    return size * nmemb;
}

size_t writeFile(void* ptr, size_t size, size_t nmemb, void* userdata)
{
    return fwrite(ptr, size, nmemb, static_cast<FILE*>(userdata));
}

int progress(void* clientp, curl_off_t total, curl_off_t now, curl_off_t, curl_off_t)
{
    return AssetsManager::assetsManagerProgressFunc(clientp, double(total), double(now));
}

} // namespace

AssetsManager::AssetsManager(const char* packageUrl, const char* versionFileUrl, const char* storagePath)
    : _packageUrl(packageUrl ? packageUrl : ""), _versionFileUrl(versionFileUrl ? versionFileUrl : "")
{
    setStoragePath(storagePath);
    network::ensureCurlGlobalInit();
}

AssetsManager::~AssetsManager()
{
    releaseHandle();
    if (_shouldDeleteDelegateWhenExit && _delegate) delete _delegate;
}

AssetsManager* AssetsManager::create(const char* packageUrl, const char* versionFileUrl, const char* storagePath,
                                     const ErrorCallback& errorCallback, const ProgressCallback& progressCallback,
                                     const SuccessCallback& successCallback)
{
    auto* manager = new (std::nothrow) AssetsManager(packageUrl, versionFileUrl, storagePath);
    if (!manager) return nullptr;
    manager->setDelegate(new DelegateProtocolImpl(errorCallback, progressCallback, successCallback));
    manager->_shouldDeleteDelegateWhenExit = true;
    manager->autorelease();
    return manager;
}

void AssetsManager::setStoragePath(const char* path)
{
    _storagePath = path ? path : "";
    if (!_storagePath.empty() && _storagePath.back() != '/') _storagePath += "/";
    // Before anything reads the storage's files: a run that died installing left them mixed.
    if (!_storagePath.empty()) recoverInstall(_storagePath);
}

std::string AssetsManager::versionKey(const char* prefix) const
{
    char buf[64];
    snprintf(buf, sizeof(buf), "%zd", ssize_t(std::hash<std::string>()(_packageUrl)));
    return std::string(prefix) + buf;
}

std::string AssetsManager::getVersion()
{
    return UserDefault::getInstance()->getStringForKey(versionKey(KEY_OF_VERSION).c_str());
}

void AssetsManager::deleteVersion()
{
    UserDefault::getInstance()->setStringForKey(versionKey(KEY_OF_VERSION).c_str(), "");
}

void AssetsManager::releaseHandle()
{
    if (_curl) curl_easy_cleanup(static_cast<CURL*>(_curl));
    _curl = nullptr;
}

void AssetsManager::queue(const std::function<void()>& work)
{
    if (_mainThread)
        _mainThread->post(work);
    else
        MainThreadQueue::current()->post(work);
}

void AssetsManager::reportError(ErrorCode code)
{
    queue([this, code] {
        if (_delegate) _delegate->onError(int(code));
    });
}

bool AssetsManager::checkUpdate()
{
    if (_versionFileUrl.empty()) return false;
    // A handle of an earlier check is not leaked.
    releaseHandle();
    CURL* curl = curl_easy_init();
    if (!curl) return false;
    _curl = curl;
    // The error is heard a frame later: until then the manager is held, as a script often lets
    // go of it once the check has returned.
    auto fail = [this](ErrorCode code) {
        retain();
        reportError(code);
        queue([this] { release(); });
    };
    _version.clear();
    if (!Manifest::isHttpUrl(_versionFileUrl)) {
        logError("AssetsManager: refused version URL %s", _versionFileUrl.c_str());
        fail(ErrorCode::NETWORK_ERROR);
        releaseHandle();
        return false;
    }
    curl_easy_setopt(curl, CURLOPT_URL, _versionFileUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, appendText);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &_version);
    if (_connectionTimeout) curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(_connectionTimeout));
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 5L);
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(curl, CURLOPT_MAXREDIRS, network::kMaxRedirects);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    network::useSharedTls(curl, "");
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    const CURLcode res = curl_easy_perform(curl);
    if (res != CURLE_OK) {
        const std::string bound = network::boundError(res, res == CURLE_WRITE_ERROR);
        logError("AssetsManager: cannot read the version file: %s",
                 bound.empty() ? curl_easy_strerror(res) : bound.c_str());
        _version.clear();
        fail(ErrorCode::NETWORK_ERROR);
        releaseHandle();
        return false;
    }
    if (getVersion() == _version) {
        fail(ErrorCode::VERSION_UNCHANGED);
        addStorageSearchPath();
        releaseHandle();
        return false;
    }
    return true;
}

void AssetsManager::update()
{
    if (_isDownloading.exchange(true)) return;
    if (_versionFileUrl.empty() || _packageUrl.empty() || _packageUrl.find(".zip") == std::string::npos ||
        !Manifest::isHttpUrl(_packageUrl)) {
        _isDownloading = false;
        return;
    }
    if (!checkUpdate()) {
        _isDownloading = false;
        return;
    }
    _downloadedVersion = UserDefault::getInstance()->getStringForKey(versionKey(KEY_OF_DOWNLOADED_VERSION).c_str());
    // Scripts often drop the manager after starting it; the work keeps it alive.
    retain();
    _mainThread = MainThreadQueue::current();
    std::string why;
    std::thread worker = talp::tryStartThread(&why, [this] {
        downloadAndUncompress();
        queue([this] { release(); });
    });
    if (!worker.joinable()) {
        logError("AssetsManager: no thread for the package download: %s", why.c_str());
        releaseHandle();
        _isDownloading = false;
        // Released after the report, which reaches the manager.
        queue([this] {
            if (_delegate) _delegate->onError(int(ErrorCode::NETWORK_ERROR));
            release();
        });
        return;
    }
    worker.detach();
}

void AssetsManager::downloadAndUncompress()
{
    // The package file, its install and the storage's files are another program's while it
    // updates the same storage (a second copy of the game).
    StorageLock lock(_storagePath);
    if (!lock.take(std::chrono::milliseconds(0)) && lock.busy()) {
        log("AssetsManager: another install runs in %s; this update waits for it", _storagePath.c_str());
        lock.take(kInstallLockWait);
    }
    if (!lock.heldOrGoOn("AssetsManager", _storagePath)) {
        logError("AssetsManager: refused update: another install into %s did not end", _storagePath.c_str());
        releaseHandle();
        reportError(ErrorCode::FILE_NOT_CREATED);
        _isDownloading = false;
        return;
    }
    // A package recorded as downloaded but gone from the storage (a run killed after the
    // record, a storage cleared by hand) is downloaded again rather than refused as unreadable.
    struct stat st;
    const bool packageThere = stat((_storagePath + TEMP_PACKAGE_FILE_NAME).c_str(), &st) == 0;
    if (_downloadedVersion != _version || !packageThere) {
        if (!downLoad()) {
            _isDownloading = false;
            return;
        }
        const std::string version = _version;
        queue([this, version] {
            UserDefault::getInstance()->setStringForKey(versionKey(KEY_OF_DOWNLOADED_VERSION).c_str(), version);
            UserDefault::getInstance()->flush();
        });
    }
    const bool installed = unzipPackage();
    // Removed while the lock is held: after it, the name may hold another program's download.
    // A refused package is downloaded again next time, not left in the storage.
    std::remove((_storagePath + TEMP_PACKAGE_FILE_NAME).c_str());
    if (!installed) {
        queue([this] {
            UserDefault::getInstance()->setStringForKey(versionKey(KEY_OF_DOWNLOADED_VERSION).c_str(), "");
            UserDefault::getInstance()->flush();
            if (_delegate) _delegate->onError(int(ErrorCode::UNZIP_FAILED));
        });
    } else {
        const std::string version = _version;
        queue([this, version] {
            UserDefault::getInstance()->setStringForKey(versionKey(KEY_OF_VERSION).c_str(), version);
            UserDefault::getInstance()->setStringForKey(versionKey(KEY_OF_DOWNLOADED_VERSION).c_str(), "");
            UserDefault::getInstance()->flush();
            addStorageSearchPath();
            if (_delegate) _delegate->onSuccess();
        });
    }
    _isDownloading = false;
}

bool AssetsManager::downLoad()
{
    const std::string outFile = _storagePath + TEMP_PACKAGE_FILE_NAME;
    FILE* fp = fopen(outFile.c_str(), "wb");
    if (!fp) {
        logError("AssetsManager: the package cannot be written to the storage folder \"%s\": %s", _storagePath.c_str(),
                 std::strerror(errno));
        reportError(ErrorCode::FILE_NOT_CREATED);
        releaseHandle();
        return false;
    }
    CURL* curl = static_cast<CURL*>(_curl);
    _lastPercent = 0;
    curl_easy_setopt(curl, CURLOPT_URL, _packageUrl.c_str());
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, writeFile);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, fp);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, progress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    const CURLcode res = curl_easy_perform(curl);
    releaseHandle();
    const bool closed = fclose(fp) == 0;
    if (res != CURLE_OK || !closed) {
        const std::string bound = network::boundError(res, false);
        logError("AssetsManager: package download failed: %s", !bound.empty()    ? bound.c_str()
                                                               : res != CURLE_OK ? curl_easy_strerror(res)
                                                                                 : std::strerror(errno));
        // A part of a package is no use to the next attempt, which writes it anew, and on a
        // full disk it holds the space the game needs to save.
        if (std::remove(outFile.c_str()) != 0 && errno != ENOENT)
            logError("AssetsManager: cannot remove the partial package %s: %s", outFile.c_str(), std::strerror(errno));
        reportError(ErrorCode::NETWORK_ERROR);
        return false;
    }
    return true;
}

int AssetsManager::assetsManagerProgressFunc(void* ptr, double total, double downloaded)
{
    auto* manager = static_cast<AssetsManager*>(ptr);
    const int percent = total > 0 ? int(downloaded / total * 100) : 0;
    if (percent != manager->_lastPercent) {
        manager->_lastPercent = percent;
        manager->queue([manager, percent] {
            if (manager->_delegate) manager->_delegate->onProgress(percent);
        });
    }
    return 0;
}

bool AssetsManager::makeDirectory(const std::string& path)
{
    const mode_t old = umask(0);
    const int r = mkdir(path.c_str(), 0777);
    const int error = errno;
    umask(old);
    if (r == 0) return true;
    // A file of that name is no folder.
    struct stat st;
    return error == EEXIST && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool AssetsManager::storageName(const std::string& entry, std::string* name)
{
    name->clear();
    if (!Manifest::isSafeRelativePath(entry)) return false;
    // "a//b" and "./a/b" are the path "a/b": the updater's own names are checked on that.
    for (size_t start = 0; start <= entry.size();) {
        size_t sep = entry.find('/', start);
        if (sep == std::string::npos) sep = entry.size();
        const std::string segment = entry.substr(start, sep - start);
        if (!segment.empty() && segment != ".") {
            if (!name->empty()) *name += '/';
            *name += segment;
        }
        start = sep + 1;
    }
    const std::string unpack(UNPACK_FOLDER, std::strlen(UNPACK_FOLDER) - 1);
    const bool own =
        *name == TEMP_PACKAGE_FILE_NAME || *name == unpack || name->compare(0, unpack.size() + 1, unpack + "/") == 0;
    return !own;
}

// The worker holds the storage's lock.
bool AssetsManager::unzipPackage()
{
    return installHeld(_storagePath);
}

// An install that a dead process left: with a whole journal its moves are put back, so the
// storage holds the old version whole; without one nothing had moved yet, or all had.
bool AssetsManager::recoverInstall(const std::string& storagePath)
{
    struct stat st;
    if (lstat((storagePath + UNPACK_FOLDER).c_str(), &st) != 0) return true;
    // An install that runs now, in this program or another, is no leftover.
    StorageLock lock(storagePath);
    if (!lock.take(std::chrono::milliseconds(0)) && lock.busy()) {
        log("AssetsManager: an install into %s runs; its folder is left to it", storagePath.c_str());
        return true;
    }
    lock.heldOrGoOn("AssetsManager", storagePath);
    return putBackLeftInstall(storagePath);
}

bool AssetsManager::putBackLeftInstall(const std::string& storagePath)
{
    return InstallJournal("AssetsManager", storagePath, storagePath + UNPACK_FOLDER, storageName).recover();
}

bool AssetsManager::installPackage(const std::string& storagePath)
{
    StorageLock lock(storagePath);
    lock.take(kInstallLockWait);
    if (!lock.heldOrGoOn("AssetsManager", storagePath)) {
        logError("AssetsManager: refused install: another one runs in %s", storagePath.c_str());
        return false;
    }
    return installHeld(storagePath);
}

// Unpacks into a folder beside the live files and moves them in only when the whole archive
// unpacked and every one fits, so a refused package leaves the storage as it was.
bool AssetsManager::installHeld(const std::string& storagePath)
{
    const std::string workPath = storagePath + UNPACK_FOLDER;
    const std::string unpackPath = workPath + "files/";
    const std::string savedPath = workPath + "replaced/";
    if (!putBackLeftInstall(storagePath)) return false;
    bool ok = makeDirectory(workPath) && makeDirectory(unpackPath) && makeDirectory(savedPath);
    if (!ok) logError("AssetsManager: cannot make the folder %s", workPath.c_str());
    ok = ok && unzipInto(storagePath + TEMP_PACKAGE_FILE_NAME, unpackPath) &&
         moveIntoStorage(unpackPath, savedPath, storagePath);
    // A journal still there holds originals that could not be put back: the next try does.
    if (!InstallJournal("AssetsManager", storagePath, workPath, storageName).exists())
        FileUtils::getInstance()->removeDirectory(workPath);
    return ok;
}

bool AssetsManager::moveIntoStorage(const std::string& unpackPath, const std::string& savedPath,
                                    const std::string& storagePath)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    InstallPlan plan;
    std::vector<std::string>& files = plan.files;
    // Parents come before what they hold.
    std::vector<std::string> folders;
    for (fs::recursive_directory_iterator it(unpackPath, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::file_status status = it->symlink_status(ec);
        if (ec) break;
        const std::string rel = it->path().string().substr(unpackPath.size());
        if (fs::is_directory(status))
            folders.push_back(rel);
        else if (fs::is_regular_file(status))
            files.push_back(rel);
    }
    if (ec) {
        logError("AssetsManager: cannot read the unpacked package: %s", ec.message().c_str());
        return false;
    }

    // Every target is checked before the first move: a file where the package has a folder
    // (or the reverse) refuses the package while nothing has changed.
    plan.replaces.assign(files.size(), false);
    struct stat st;
    for (const auto& rel : folders) {
        const std::string target = storagePath + rel;
        if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) continue;
        if (lstat(target.c_str(), &st) != 0 && errno == ENOENT) {
            plan.folders.push_back(rel);
            continue;
        }
        logError("AssetsManager: refused package: it makes a folder of the file %s", rel.c_str());
        return false;
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = storagePath + files[i];
        if (lstat(target.c_str(), &st) != 0) {
            if (errno == ENOENT) continue;
            logError("AssetsManager: refused package: cannot read %s: %s", files[i].c_str(), std::strerror(errno));
            return false;
        }
        if (stat(target.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            logError("AssetsManager: refused package: it makes a file of the folder %s", files[i].c_str());
            return false;
        }
        plan.replaces[i] = true;
    }

    // The journal is on the disk before the first change, so a process that dies among the
    // moves is undone by the next one that opens the storage (recoverInstall).
    const InstallJournal journal("AssetsManager", storagePath, storagePath + UNPACK_FOLDER, storageName);
    if (!journal.write(plan)) {
        logError("AssetsManager: cannot write the install journal %s: %s", journal.path().c_str(),
                 std::strerror(errno));
        // Nothing has moved: a journal left would only be put back for nothing.
        journal.discard();
        return false;
    }
    // A move that still fails puts back every one before it: the replaced files were set aside,
    // not removed.
    auto undo = [&] {
        if (journal.rollBack(plan, unpackPath)) journal.discard();
    };
    for (const auto& rel : plan.folders) {
        if (!makeDirectory(storagePath + rel)) {
            logError("AssetsManager: cannot make the folder %s", rel.c_str());
            undo();
            return false;
        }
    }
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string target = storagePath + files[i];
        const std::string saved = savedPath + std::to_string(i);
        if (plan.replaces[i] && std::rename(target.c_str(), saved.c_str()) != 0) {
            logError("AssetsManager: cannot move %s aside: %s", files[i].c_str(), std::strerror(errno));
            undo();
            return false;
        }
        if (std::rename((unpackPath + files[i]).c_str(), target.c_str()) != 0) {
            logError("AssetsManager: cannot move %s into place: %s", files[i].c_str(), std::strerror(errno));
            undo();
            return false;
        }
    }
    // The moves reach the disk before the journal goes: the journal's removal is the point
    // after which the new version stands, and the originals are dropped only after it.
    syncMovedInto(storagePath, files, {savedPath});
    if (!journal.commit()) {
        logError("AssetsManager: cannot end the install journal %s: %s", journal.path().c_str(), std::strerror(errno));
        undo();
        return false;
    }
    return true;
}

bool AssetsManager::unzipInto(const std::string& zipPath, const std::string& destination)
{
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) {
        logError("AssetsManager: cannot open the package %s", zipPath.c_str());
        return false;
    }
    unz_global_info64 info;
    if (unzGetGlobalInfo64(zip, &info) != UNZ_OK) {
        unzClose(zip);
        logError("AssetsManager: cannot read the package %s", zipPath.c_str());
        return false;
    }
    auto fail = [&](const char* why, const std::string& name) {
        logError("AssetsManager: %s %s", why, name.c_str());
        unzClose(zip);
        return false;
    };
    for (uLong i = 0; i < info.number_entry; ++i) {
        unz_file_info64 fileInfo;
        char name[MAX_FILENAME + 1];
        if (unzGetCurrentFileInfo64(zip, &fileInfo, name, MAX_FILENAME, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail("cannot read an entry of", zipPath);
        name[MAX_FILENAME] = '\0';
        const std::string entry = name;
        // A name cut short by the buffer or by a zero byte would unpack under another name.
        if (fileInfo.size_filename != entry.size()) return fail("refused archive entry", entry + "...");
        const bool folder = !entry.empty() && entry.back() == '/';
        std::string rel;
        if (!storageName(folder ? entry.substr(0, entry.size() - 1) : entry, &rel) || (rel.empty() && !folder))
            return fail("refused archive entry", entry);
        const std::string fullPath = destination + rel;
        if (folder) {
            if (!rel.empty() && !makeDirectory(fullPath)) return fail("cannot create", fullPath);
        } else {
            for (size_t sep = rel.find('/'); sep != std::string::npos; sep = rel.find('/', sep + 1)) {
                const std::string dir = destination + rel.substr(0, sep);
                struct stat st;
                if (stat(dir.c_str(), &st) != 0 && !makeDirectory(dir)) return fail("cannot create", dir);
            }
            if (unzOpenCurrentFile(zip) != UNZ_OK) return fail("cannot open entry", entry);
            FILE* out = fopen(fullPath.c_str(), "wb");
            if (!out) {
                unzCloseCurrentFile(zip);
                return fail("cannot create", fullPath);
            }
            unsigned char buf[BUFFER_SIZE];
            int n;
            bool ok = true;
            while ((n = unzReadCurrentFile(zip, buf, sizeof(buf))) > 0) {
                if (fwrite(buf, 1, size_t(n), out) != size_t(n)) {
                    ok = false;
                    break;
                }
            }
            if (fclose(out) != 0) ok = false;
            if (n < 0 || !ok) {
                unzCloseCurrentFile(zip);
                return fail("cannot unpack", entry);
            }
            if (unzCloseCurrentFile(zip) != UNZ_OK) return fail("bad checksum of", entry);
        }
        if (i + 1 < info.number_entry && unzGoToNextFile(zip) != UNZ_OK) return fail("cannot move past", entry);
    }
    unzClose(zip);
    return true;
}

void AssetsManager::addStorageSearchPath()
{
    std::vector<std::string> paths = FileUtils::getInstance()->getSearchPaths();
    paths.insert(paths.begin(), _storagePath);
    FileUtils::getInstance()->setSearchPaths(paths);
}

} // namespace extension
} // namespace talp
