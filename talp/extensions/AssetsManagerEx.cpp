/*
 * Updates game content in steps: it compares manifests, downloads changed assets into a staging
 * folder, verifies and unpacks them there, then moves the set into the storage folder.
 * _updateState drives the work: checkUpdate and update start it, the downloader's callbacks
 * advance it through version file, manifest and asset batch, and finishUpdate commits. The state
 * must be set before the next step is called, because the fetch and handle methods return at once
 * in a state they do not expect. Staged files outlive a stopped run, so a later start can resume
 * the download or complete a commit. Events report the results, and their handlers may call back
 * in.
 */
#include "talp/extensions/AssetsManagerEx.h"

#include "talp/extensions/EventListenerAssetsManagerEx.h"
#include "talp/extensions/InstallJournal.h"
#include "talp/foundation/Log.h"
#include "talp/foundation/MD5.h"
#include "talp/foundation/RefHold.h"
#include "talp/platform/FileUtils.h"
#include "talp/scene/Director.h"
#include "talp/scene/EventDispatcher.h"

#include <minizip/unzip.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <new>
#include <strings.h>

namespace talp {
namespace extension {

namespace {

constexpr size_t UNZIP_BUFFER_SIZE = 8192;
// Length limit for an archive entry's name; unzipAsset adds one byte for the terminator.
constexpr size_t UNZIP_MAX_FILENAME = 512;

bool moveFile(const std::string& from, const std::string& to)
{
    // On POSIX, rename replaces an existing target in one step but fails between file systems. The
    // staging folder lies below the storage folder, so a commit normally stays within one.
    if (std::rename(from.c_str(), to.c_str()) == 0) return true;
    logError("AssetsManagerEx: cannot move %s to %s", from.c_str(), to.c_str());
    return false;
}

// Adds one path per line to the end of a list, so the names recorded by earlier updates stay in
// it.
bool appendLines(const std::string& path, const std::vector<std::string>& lines)
{
    // With nothing to add the file is not even opened. An update without archives may reach this
    // point with no staging folder on disk, and opening a file there would fail.
    if (lines.empty()) return true;
    FILE* f = fopen(path.c_str(), "ab");
    if (!f) return false;
    for (const auto& l : lines)
        fprintf(f, "%s\n", l.c_str());
    // Buffered text may reach the file only at the flush, so a full disk can show up here rather
    // than in the writes.
    const bool ok = fflush(f) == 0;
    fclose(f);
    return ok;
}

// Gives an empty list for a file that is missing or cannot be opened, since the first getline then
// fails. Blank lines are dropped.
std::vector<std::string> readLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty()) lines.push_back(line);
    }
    return lines;
}

} // namespace

// Returns null when memory runs out. The object goes to the autorelease pool, so a caller that
// wants to keep it must retain it.
AssetsManagerEx* AssetsManagerEx::create(const std::string& manifestUrl, const std::string& storagePath)
{
    auto* ret = new (std::nothrow) AssetsManagerEx(manifestUrl, storagePath);
    if (ret) ret->autorelease();
    return ret;
}

AssetsManagerEx::AssetsManagerEx(const std::string& manifestUrl, const std::string& storagePath)
    : _eventName(EventListenerAssetsManagerEx::nameFor(this)),
      _eventDispatcher(Director::getInstance()->getEventDispatcher()), _fileUtils(FileUtils::getInstance()),
      _alive(std::make_shared<AssetsManagerEx*>(this)), _manifestUrl(manifestUrl)
{
    _downloader = std::make_shared<Downloader>();
    _downloader->setConnectionTimeout(8);
    // The callbacks hold only a weak reference to the shared cell that contains this pointer, so a
    // download still running does not keep the manager alive. After the destructor the lock fails,
    // or, if a callback holds the cell at that moment, it finds null inside. Either way the late
    // result is dropped.
    std::weak_ptr<AssetsManagerEx*> alive = _alive;
    _downloader->onError = [alive](const Downloader::Error& e) {
        auto self = alive.lock();
        if (self && *self) (*self)->onError(e);
    };
    _downloader->onProgress = [alive](double total, double now, const std::string& url, const std::string& id) {
        auto self = alive.lock();
        if (self && *self) (*self)->onProgress(total, now, url, id);
    };
    _downloader->onSuccess = [alive](const std::string& url, const std::string& path, const std::string& id) {
        auto self = alive.lock();
        if (self && *self) (*self)->onSuccess(url, path, id);
    };

    // The paths below are built from _storagePath, which prepareStorage ends with a slash, and
    // setUpManifests reads files through those paths. This order must stay.
    prepareStorage(storagePath);
    _cacheVersionPath = _storagePath + VERSION_FILENAME;
    _cacheManifestPath = _storagePath + MANIFEST_FILENAME;
    _tempManifestPath = _storagePath + TEMP_MANIFEST_FILENAME;
    _stagingPath = _storagePath + STAGING_FOLDER;
    setUpManifests();
}

AssetsManagerEx::~AssetsManagerEx()
{
    *_alive = nullptr;
    // After a fresh download has begun, _tempManifest is the same object as _remoteManifest, and
    // after the commit the same as _localManifest. Releasing it without these comparisons would
    // give up one reference twice.
    if (_tempManifest && _tempManifest != _localManifest && _tempManifest != _remoteManifest) _tempManifest->release();
    if (_localManifest) _localManifest->release();
    if (_remoteManifest) _remoteManifest->release();
}

// Ends a non-empty path with a slash, because file names are appended directly: "/data/upd"
// becomes "/data/upd/", and a path that has the slash is kept as it is.
void AssetsManagerEx::prepareStorage(const std::string& storagePath)
{
    _storagePath = storagePath;
    if (!_storagePath.empty() && _storagePath.back() != '/') _storagePath += "/";
    _fileUtils->createDirectory(_storagePath);
}

// Loads the three manifests in a fixed order. An interrupted commit is finished first, since it
// replaces the cached manifest that chooseLocalManifest reads next.
void AssetsManagerEx::setUpManifests()
{
    _inited = true;
    // While another copy of the game puts its update in place, its staged files and the
    // storage's are its own: this start reads them and removes nothing.
    StorageLock lock(_storagePath);
    // A zero wait keeps startup from blocking. Failing to get the lock counts as busy only when
    // the lock itself says so; other failures are left to heldOrGoOn.
    const bool busy = !lock.take(std::chrono::milliseconds(0)) && lock.busy();
    if (busy)
        log("AssetsManagerEx: an update of %s is being put in place; it is left to finish", _storagePath.c_str());
    else if (lock.heldOrGoOn("AssetsManagerEx", _storagePath))
        recoverInterruptedCommit();
    _localManifest = new (std::nothrow) Manifest();
    // While another program is busy the choice of manifest is still made, but files found stale
    // stay on disk.
    if (_localManifest) chooseLocalManifest(!busy);
    _tempManifest = new (std::nothrow) Manifest();
    if (_tempManifest) {
        // This is the manifest of a download that an earlier run left unfinished. It is read now
        // because fetchManifestFile later downloads over the same file, while beginAssetDownload
        // still needs the old content to decide whether to resume.
        _tempManifest->loadFromFile(_tempManifestPath);
        if (!_tempManifest->isLoaded() && !busy) {
            _fileUtils->removeFile(_tempManifestPath);
            // Staged files belong to the temporary manifest; without it they are stale.
            _fileUtils->removeDirectory(_stagingPath);
        }
    }
    _remoteManifest = new (std::nothrow) Manifest();
    // All three or none: when one allocation fails the others are released and _inited turns
    // false. The public entry points test _inited before they touch _localManifest, which is null
    // from then on.
    if (!_localManifest || !_tempManifest || !_remoteManifest) {
        _inited = false;
        if (_localManifest) _localManifest->release();
        if (_tempManifest) _tempManifest->release();
        if (_remoteManifest) _remoteManifest->release();
        _localManifest = _tempManifest = _remoteManifest = nullptr;
    }
}

// A commit that an earlier run began (its manifest already moved into the staging
// folder) is carried to its end before anything reads the storage folder.
void AssetsManagerEx::recoverInterruptedCommit()
{
    const std::string marker = _stagingPath + MANIFEST_FILENAME;
    if (!_fileUtils->isFileExist(marker)) return;
    Manifest pending(marker);
    // With an unreadable marker nobody can tell which version was staged, so the staged files are
    // dropped and the storage keeps its present manifest.
    if (!pending.isLoaded()) {
        _fileUtils->removeDirectory(_stagingPath);
        return;
    }
    // commitStaged needs the outgoing version to find assets that were dropped. That is the cached
    // manifest, or the one at _manifestUrl when no update has been committed before or the cached
    // one cannot be read.
    Manifest previous;
    if (_fileUtils->isFileExist(_cacheManifestPath)) previous.loadFromFile(_cacheManifestPath);
    if (!previous.isLoaded()) previous.loadFromFile(_manifestUrl);
    log("AssetsManagerEx: completing the update to version %s", pending.getVersion().c_str());
    commitStaged(&previous);
}

// Picks the newer of the manifest at _manifestUrl and the one cached by the last update. With
// mayRemove false nothing is deleted, though the choice comes out the same.
void AssetsManagerEx::chooseLocalManifest(bool mayRemove)
{
    Manifest* cached = nullptr;
    if (_fileUtils->isFileExist(_cacheManifestPath)) {
        cached = new (std::nothrow) Manifest(_cacheManifestPath);
        if (cached && !cached->isLoaded()) {
            if (mayRemove) _fileUtils->removeFile(_cacheManifestPath);
            cached->release();
            cached = nullptr;
        }
    }
    // The manifest at _manifestUrl has to load in any case; a cached one alone does not make the
    // manager usable and is released further down.
    _localManifest->loadFromFile(_manifestUrl);
    if (_localManifest->isLoaded() && cached) {
        // On equal versions the cached manifest wins, as only a result above zero discards it.
        // With 1.2 at _manifestUrl and 1.2 cached, the updated files stay in use.
        if (Manifest::compareVersions(_localManifest->getVersion(), cached->getVersion()) > 0) {
            // The application brought newer content than the last update.
            if (mayRemove) removeOwnFiles(cached);
            cached->release();
        } else {
            // The reference held by cached passes to _localManifest. Setting cached to null
            // afterwards prevents a second release at the end.
            _localManifest->release();
            _localManifest = cached;
        }
        cached = nullptr;
    }
    if (_localManifest->isLoaded()) {
        activateLocalManifest();
    } else {
        if (cached) cached->release();
        postEvent(EventAssetsManagerEx::EventCode::LOCAL_MANIFEST_MISSING);
    }
}

// Only what updates wrote: the storage folder may be shared with other files.
void AssetsManagerEx::removeOwnFiles(const Manifest* cached)
{
    for (const auto& entry : cached->getAssetMap())
        _fileUtils->removeFile(_storagePath + entry.second.path);
    // Files that came out of archives do not appear in the asset map under their own names, so
    // this list is the record of them.
    const std::string unpacked = _storagePath + UNPACKED_LIST_FILENAME;
    for (const auto& path : readLines(unpacked)) {
        // The list is plain text on disk. Each line is checked again, so that a damaged one cannot
        // lead the deletion outside the storage folder.
        if (Manifest::isSafeRelativePath(path)) _fileUtils->removeFile(_storagePath + path);
    }
    _fileUtils->removeFile(unpacked);
    _fileUtils->removeFile(_cacheManifestPath);
    _fileUtils->removeFile(_cacheVersionPath);
    // A half-finished download goes as well, so the next update compares against the newer content
    // instead of resuming.
    _fileUtils->removeFile(_tempManifestPath);
    _fileUtils->removeDirectory(_stagingPath);
}

// _assets points into the map of _localManifest and does not own it. Whoever replaces
// _localManifest must call this again before _assets is used.
void AssetsManagerEx::activateLocalManifest()
{
    _assets = &_localManifest->getAssetMap();
    _localManifest->applySearchPaths();
}

void AssetsManagerEx::postEvent(EventAssetsManagerEx::EventCode code, const std::string& assetId,
                                const std::string& message, int curleCode, int curlmCode)
{
    // The event lives on the stack and is gone when this method returns, so a handler must copy
    // what it needs instead of keeping the pointer.
    EventAssetsManagerEx event(_eventName, this, code, _percent, _percentByFile, assetId, message, curleCode,
                               curlmCode);
    _eventDispatcher->dispatchEvent(&event);
}

// Only finds out whether an update exists. Once the answer is known it is posted again without a
// new download.
void AssetsManagerEx::checkUpdate()
{
    // The order of the tests matters: _localManifest is null when _inited is false.
    if (!_inited || !_localManifest->isLoaded()) {
        postEvent(EventAssetsManagerEx::EventCode::LOCAL_MANIFEST_MISSING);
        return;
    }
    // A handler may drop its last reference to the manager while an event is being dispatched. The
    // hold keeps the object valid until this method has finished; the downloader callbacks below
    // do the same.
    RefHold self(this);
    switch (_updateState) {
    case State::INITIAL:
    case State::VERSION_PENDING:
        fetchVersionFile();
        break;
    case State::UPDATE_NEEDED:
    case State::INCOMPLETE:
        postEvent(EventAssetsManagerEx::EventCode::UPDATE_AVAILABLE);
        break;
    case State::CURRENT:
        postEvent(EventAssetsManagerEx::EventCode::ALREADY_CURRENT);
        break;
    // A step is already running here and will post its own result.
    default:
        break;
    }
}

// Picks up the work at whatever state it has reached and lets it run on into the asset download,
// which checkUpdate alone does not start.
void AssetsManagerEx::update()
{
    if (!_inited || !_localManifest->isLoaded()) {
        postEvent(EventAssetsManagerEx::EventCode::LOCAL_MANIFEST_MISSING);
        return;
    }
    RefHold self(this);
    // Set before the switch, because the handle methods called from it read the flag to decide
    // whether to go on after UPDATE_AVAILABLE.
    _waitToUpdate = true;
    switch (_updateState) {
    case State::INITIAL:
        // The state moves on before the call, which marks the version check as pending for
        // fetchVersionFile.
        _updateState = State::VERSION_PENDING;
        fetchVersionFile();
        break;
    case State::VERSION_PENDING:
        fetchVersionFile();
        break;
    case State::VERSION_READY:
        handleVersionFile();
        break;
    case State::MANIFEST_PENDING:
        fetchManifestFile();
        break;
    case State::MANIFEST_READY:
        handleManifestFile();
        break;
    case State::UPDATE_NEEDED:
    case State::INCOMPLETE:
        if (_remoteManifest && _remoteManifest->isLoaded()) {
            beginAssetDownload();
        } else {
            // When only the version file has been read, the list of assets is still unknown, so
            // the manifest is fetched first. fetchManifestFile does nothing unless the state is
            // MANIFEST_PENDING.
            _updateState = State::MANIFEST_PENDING;
            fetchManifestFile();
        }
        break;
    case State::DOWNLOADING_ASSETS:
    case State::CURRENT:
        // The request is already being served or has nothing to do. The flag is cleared so that it
        // does not set off a download after some later check.
        _waitToUpdate = false;
        break;
    // While the version file or the manifest is on its way the flag stays set, and the running
    // check turns into an update when its file arrives.
    default:
        break;
    }
}

// The version file is a shortcut that can spare the larger manifest. If its URL is empty or not
// http(s), the manifest is fetched directly and gives the same answer.
void AssetsManagerEx::fetchVersionFile()
{
    if (_updateState != State::INITIAL && _updateState != State::VERSION_PENDING) return;
    const std::string& url = _localManifest->getVersionFileUrl();
    if (!url.empty() && Manifest::isHttpUrl(url)) {
        _updateState = State::VERSION_DOWNLOADING;
        _downloader->downloadFileAsync(url, _cacheVersionPath, VERSION_ID);
    } else {
        if (!url.empty()) logError("AssetsManagerEx: refused version URL %s", url.c_str());
        _updateState = State::MANIFEST_PENDING;
        fetchManifestFile();
    }
}

void AssetsManagerEx::fetchManifestFile()
{
    if (_updateState != State::MANIFEST_PENDING) return;
    const std::string& url = _localManifest->getManifestFileUrl();
    if (url.empty()) {
        _updateState = State::INITIAL;
        return;
    }
    if (!Manifest::isHttpUrl(url)) {
        // The state goes back before the event is posted, so a handler that calls update() starts
        // afresh.
        _updateState = State::INITIAL;
        postEvent(EventAssetsManagerEx::EventCode::MANIFEST_DOWNLOAD_FAILED, MANIFEST_ID,
                  "Only http and https manifest URLs are fetched: " + url);
        return;
    }
    _updateState = State::MANIFEST_DOWNLOADING;
    // The file is written over the temporary manifest on disk; _tempManifest in memory still holds
    // what setUpManifests read.
    _downloader->downloadFileAsync(url, _tempManifestPath, MANIFEST_ID);
}

void AssetsManagerEx::handleVersionFile()
{
    if (_updateState != State::VERSION_READY) return;
    _remoteManifest->loadVersionFromFile(_cacheVersionPath);
    // An unreadable version file does not end the check, since the manifest carries the version
    // too.
    if (!_remoteManifest->isVersionLoaded()) {
        _updateState = State::MANIFEST_PENDING;
        fetchManifestFile();
        return;
    }
    if (_localManifest->sameVersionAs(_remoteManifest)) {
        _updateState = State::CURRENT;
        postEvent(EventAssetsManagerEx::EventCode::ALREADY_CURRENT);
        return;
    }
    _updateState = State::UPDATE_NEEDED;
    postEvent(EventAssetsManagerEx::EventCode::UPDATE_AVAILABLE);
    // A handler that called update() has started the manifest download already.
    if (_updateState != State::UPDATE_NEEDED) return;
    if (_waitToUpdate) {
        _updateState = State::MANIFEST_PENDING;
        fetchManifestFile();
    }
}

// Has the full asset list, unlike handleVersionFile, and so can go straight to the download.
void AssetsManagerEx::handleManifestFile()
{
    if (_updateState != State::MANIFEST_READY) return;
    _remoteManifest->loadFromFile(_tempManifestPath);
    if (!_remoteManifest->isLoaded()) {
        postEvent(EventAssetsManagerEx::EventCode::MANIFEST_PARSE_FAILED);
        _updateState = State::INITIAL;
        return;
    }
    // Tested again because this point can be reached without a usable version file.
    if (_localManifest->sameVersionAs(_remoteManifest)) {
        _updateState = State::CURRENT;
        postEvent(EventAssetsManagerEx::EventCode::ALREADY_CURRENT);
        return;
    }
    _updateState = State::UPDATE_NEEDED;
    postEvent(EventAssetsManagerEx::EventCode::UPDATE_AVAILABLE);
    // A handler may already have called update() and started the download. The state is then no
    // longer UPDATE_NEEDED, and beginAssetDownload returns without starting a second batch.
    if (_waitToUpdate) beginAssetDownload();
}

// Takes one of two ways: it resumes the batch of an earlier run if that run was fetching this same
// version, or compares the manifests and starts a new batch. Both end in finishUpdate directly
// when no file is left to fetch.
void AssetsManagerEx::beginAssetDownload()
{
    if (_updateState != State::UPDATE_NEEDED) return;
    _updateState = State::DOWNLOADING_ASSETS;
    _failedUnits.clear();
    _downloadUnits.clear();
    _compressedFiles.clear();
    _totalWaitToDownload = _totalToDownload = 0;
    _percent = _percentByFile = 0;
    _totalSize = 0;
    _downloadedSize.clear();
    _totalEnabled = false;

    if (_tempManifest->isLoaded() && _tempManifest->sameVersionAs(_remoteManifest)) {
        _tempManifest->collectResumeUnits(_downloadUnits);
        const auto& assets = _tempManifest->getAssetMap();
        for (auto it = _downloadUnits.begin(); it != _downloadUnits.end();) {
            // at() throws for an unknown key, so the collected units must have keys from this same
            // asset map.
            const Manifest::AssetEntry& entry = assets.at(it->first);
            it->second.storagePath = _stagingPath + entry.path;
            // A file that an earlier run staged and that still verifies is kept.
            if (!entry.compressed && !entry.md5.empty() && _fileUtils->isFileExist(it->second.storagePath) &&
                strcasecmp(fileMD5(it->second.storagePath).c_str(), entry.md5.c_str()) == 0) {
                _tempManifest->setAssetState(it->first, Manifest::AssetState::DONE);
                // erase returns the next element, which is why the loop advances the iterator only
                // in the other branch.
                it = _downloadUnits.erase(it);
            } else {
                // A partial file left by the interrupted run is continued where the server allows.
                if (_fileUtils->isFileExist(it->second.storagePath + ".temp")) it->second.resumeDownload = true;
                _fileUtils->createDirectory(directoryOf(it->second.storagePath));
                ++it;
            }
        }
        _totalWaitToDownload = _totalToDownload = int(_downloadUnits.size());
        for (const auto& unit : _downloadUnits)
            _totalSize += _tempManifest->getAssetSize(unit.first);
        // Set once _totalSize is complete; onProgress works out the overall percentage only while
        // this flag is on.
        _totalEnabled = true;
        if (_downloadUnits.empty()) {
            finishUpdate();
        } else {
            _downloader->downloadBatchAsync(_downloadUnits, BATCH_UPDATE_ID);
            char msg[128];
            snprintf(msg, sizeof(msg), "Resuming from previous unfinished update, %d files remains to be finished.",
                     _totalToDownload);
            postEvent(EventAssetsManagerEx::EventCode::PROGRESS, "", msg);
        }
    } else {
        // From here both names mean one object, so asset states set through _tempManifest land in
        // the remote manifest. The old object is released first unless another member holds it.
        if (_tempManifest != _localManifest && _tempManifest != _remoteManifest) _tempManifest->release();
        _tempManifest = _remoteManifest;
        // Whatever was staged belongs to another version.
        _fileUtils->removeDirectory(_stagingPath);

        const auto changes = _localManifest->diffAgainst(_remoteManifest);
        if (changes.empty()) {
            // The versions differ but the assets do not. The commit still runs, because it puts
            // the new manifest in place and so moves the version forward.
            finishUpdate();
        } else {
            const std::string& packageUrl = _remoteManifest->getPackageUrl();
            for (const auto& change : changes) {
                const Manifest::AssetEntry& entry = change.second.entry;
                // Removals wait for the commit, so the live content stays whole.
                if (change.second.kind == Manifest::ChangeKind::REMOVED) continue;
                Downloader::DownloadUnit unit;
                unit.srcUrl = packageUrl + entry.path;
                unit.storagePath = _stagingPath + entry.path;
                unit.customId = change.first;
                unit.resumeDownload = false;
                unit.expectedSize = entry.size;
                _fileUtils->createDirectory(directoryOf(unit.storagePath));
                _downloadUnits.emplace(unit.customId, unit);
                _totalSize += entry.size;
            }
            for (const auto& asset : _remoteManifest->getAssetMap()) {
                // Assets missing from the changes are already present in the right version and
                // count as done.
                if (changes.find(asset.first) == changes.end())
                    _tempManifest->setAssetState(asset.first, Manifest::AssetState::DONE);
            }
            _totalWaitToDownload = _totalToDownload = int(_downloadUnits.size());
            _totalEnabled = true;
            // Happens when the update only removes assets: they make no download units, and
            // commitStaged deletes their files.
            if (_downloadUnits.empty()) {
                finishUpdate();
            } else {
                _downloader->downloadBatchAsync(_downloadUnits, BATCH_UPDATE_ID);
                char msg[128];
                snprintf(msg, sizeof(msg), "Start to update %d files from remote package.", _totalToDownload);
                postEvent(EventAssetsManagerEx::EventCode::PROGRESS, "", msg);
            }
        }
    }
    _waitToUpdate = false;
}

// Moves one asset from the waiting units to the failed ones and closes the batch if it was the
// last. With three units where the second fails, the count goes 3, 2, 1, 0; if a success brings it
// to 0, onSuccess closes the batch instead.
void AssetsManagerEx::assetFailed(const std::string& customId, const std::string& message, int curle, int curlm)
{
    if (_updateState == State::CURRENT) return;
    auto unit = _downloadUnits.find(customId);
    if (unit != _downloadUnits.end()) {
        // emplace leaves an existing entry alone, so an asset that fails again during a retry is
        // still listed once.
        _failedUnits.emplace(customId, unit->second);
        _downloadUnits.erase(unit);
        // Its bytes leave the sum that onProgress uses, since they have to be fetched again.
        _downloadedSize.erase(customId);
        --_totalWaitToDownload;
    }
    postEvent(EventAssetsManagerEx::EventCode::ASSET_FAILED, customId, message, curle, curlm);
    if (_totalWaitToDownload <= 0 && !_failedUnits.empty() && _updateState != State::INCOMPLETE) {
        _updateState = State::INCOMPLETE;
        postEvent(EventAssetsManagerEx::EventCode::UPDATE_INCOMPLETE);
    }
}

void AssetsManagerEx::onError(const Downloader::Error& error)
{
    RefHold self(this);
    if (error.customId == VERSION_ID) {
        // Of a download no longer waited for: another one has taken its place.
        if (_updateState == State::VERSION_DOWNLOADING) {
            // Losing the version file is not fatal; the manifest answers the same question.
            _updateState = State::MANIFEST_PENDING;
            fetchManifestFile();
        }
    } else if (error.customId == MANIFEST_ID) {
        if (_updateState != State::MANIFEST_DOWNLOADING) {
            log("AssetsManagerEx: ignored the error of a superseded manifest download: %s", error.message.c_str());
            return;
        }
        // Back to the start, so that a later check or update tries again.
        _updateState = State::INITIAL;
        postEvent(EventAssetsManagerEx::EventCode::MANIFEST_DOWNLOAD_FAILED, MANIFEST_ID, error.message,
                  error.curle_code, error.curlm_code);
    } else {
        assetFailed(error.customId, error.message, error.curle_code, error.curlm_code);
    }
}

// For the version file and the manifest _percent refers to that single file, for assets to the
// bytes of the whole batch.
void AssetsManagerEx::onProgress(double total, double downloaded, const std::string&, const std::string& customId)
{
    RefHold self(this);
    if (customId == VERSION_ID || customId == MANIFEST_ID) {
        _percent = total > 0 ? float(downloaded * 100 / total) : 0.0f;
        postEvent(EventAssetsManagerEx::EventCode::PROGRESS, customId);
    } else {
        auto it = _downloadedSize.find(customId);
        if (it != _downloadedSize.end()) {
            it->second = downloaded;
        } else {
            // The first report for an asset marks it as started; later ones only update its byte
            // count.
            if (_tempManifest) _tempManifest->setAssetState(customId, Manifest::AssetState::IN_PROGRESS);
            _downloadedSize.emplace(customId, downloaded);
        }
        if (_totalEnabled && _updateState == State::DOWNLOADING_ASSETS) {
            double sum = 0;
            for (const auto& d : _downloadedSize)
                sum += d.second;
            const float p = _totalSize > 0 ? float(sum * 100 / _totalSize) : 0.0f;
            // Limits events to whole percents. With a _totalSize of 2000, a sum of 240 gives 12;
            // 258 gives 12.9 and stays silent; 260 gives 13 and is posted.
            if (int(p) != int(_percent)) {
                _percent = p;
                postEvent(EventAssetsManagerEx::EventCode::PROGRESS);
            }
        }
    }
}

void AssetsManagerEx::onSuccess(const std::string&, const std::string& storagePath, const std::string& customId)
{
    RefHold self(this);
    if (customId == VERSION_ID) {
        _updateState = State::VERSION_READY;
        handleVersionFile();
    } else if (customId == MANIFEST_ID) {
        _updateState = State::MANIFEST_READY;
        handleManifestFile();
    } else if (_remoteManifest) {
        const auto& assets = _remoteManifest->getAssetMap();
        auto entry = assets.find(customId);
        bool verified = true;
        // For a compressed asset the digest is that of the archive as downloaded, before
        // unpacking.
        if (entry != assets.end() && !entry->second.md5.empty()) {
            const std::string digest = fileMD5(storagePath);
            // Case is ignored because fileMD5 writes lower-case digits and the manifest may not.
            // An unreadable file yields an empty digest, which cannot equal the non-empty one
            // expected, so it counts as a mismatch.
            if (strcasecmp(digest.c_str(), entry->second.md5.c_str()) != 0) {
                // Never leave bytes that do not match the manifest where they could be used.
                _fileUtils->removeFile(storagePath);
                if (_tempManifest) _tempManifest->setAssetState(customId, Manifest::AssetState::NOT_STARTED);
                assetFailed(customId, "MD5 mismatch: expected " + entry->second.md5 + ", got " + digest, 0, 0);
                verified = false;
            }
        }
        if (verified) {
            if (entry != assets.end()) {
                if (_tempManifest) _tempManifest->setAssetState(customId, Manifest::AssetState::DONE);
                // Only noted here; unpacking waits until the whole batch has arrived.
                if (entry->second.compressed) _compressedFiles.emplace_back(customId, storagePath);
            }
            auto unit = _downloadUnits.find(customId);
            if (unit != _downloadUnits.end()) {
                --_totalWaitToDownload;
                _downloadUnits.erase(unit);
                // With 4 files in total and 1 still waiting this gives 75.
                _percentByFile = _totalToDownload > 0
                                     ? float(_totalToDownload - _totalWaitToDownload) * 100.0f / float(_totalToDownload)
                                     : 0.0f;
                postEvent(EventAssetsManagerEx::EventCode::PROGRESS);
                // During a retry the asset is still listed as failed from the earlier attempt. The
                // update can finish only when this list is empty.
                _failedUnits.erase(customId);
                if (_totalWaitToDownload <= 0) {
                    if (_failedUnits.empty()) {
                        finishUpdate();
                    } else if (_updateState != State::CURRENT && _updateState != State::INCOMPLETE) {
                        _updateState = State::INCOMPLETE;
                        postEvent(EventAssetsManagerEx::EventCode::UPDATE_INCOMPLETE);
                    }
                }
            }
            // Posted last, so for the final asset it follows the events of finishUpdate. That call
            // may already have set _remoteManifest to null, so the manifest must not be used from
            // here on.
            postEvent(EventAssetsManagerEx::EventCode::ASSET_DONE, customId);
        }
    }
}

// Starts a batch from units that are already complete. It does not set _totalWaitToDownload, so
// the caller has to do that first, as downloadFailedAssets does.
void AssetsManagerEx::downloadUnits(const Downloader::DownloadUnits& units)
{
    if (!_inited) {
        postEvent(EventAssetsManagerEx::EventCode::LOCAL_MANIFEST_MISSING);
        return;
    }
    if (!_remoteManifest || _updateState == State::DOWNLOADING_ASSETS || !_localManifest->isLoaded() ||
        !_remoteManifest->isLoaded())
        return;
    if (!units.empty()) {
        _updateState = State::DOWNLOADING_ASSETS;
        // A copy: when units is _failedUnits, that list stays as it is and shrinks with each
        // success.
        _downloadUnits = units;
        _downloader->downloadBatchAsync(_downloadUnits, BATCH_UPDATE_ID);
    } else if (_totalWaitToDownload == 0) {
        finishUpdate();
    }
}

void AssetsManagerEx::downloadFailedAssets()
{
    if (_updateState != State::INCOMPLETE || !_remoteManifest) return;
    RefHold self(this);
    // _totalToDownload keeps the size of the original batch, so the percentage by file continues.
    // With 10 files and 2 failed, the first success of the retry gives 90.
    _totalWaitToDownload = int(_failedUnits.size());
    downloadUnits(_failedUnits);
}

// Unpacks every finished compressed asset inside the staging folder. A failed one
// is reported and queued for a retry, and the update is not committed.
bool AssetsManagerEx::unzipCompressedAssets()
{
    bool ok = true;
    std::vector<std::string> written;
    for (const auto& file : _compressedFiles) {
        std::vector<std::string> names;
        if (unzipAsset(file.second, &names)) {
            // The slash is added back so that the folder of an archive at the top of staging is as
            // long as _stagingPath; without it substr would throw. For "S/" and "S/res/a.zip" rel
            // is "res/", so an entry "b.png" is recorded as "res/b.png", its later place in the
            // storage.
            const std::string dir = directoryOf(file.second) + "/";
            const std::string rel = dir.substr(_stagingPath.size());
            for (const auto& n : names)
                written.push_back(rel + n);
        } else {
            ok = false;
            postEvent(EventAssetsManagerEx::EventCode::DECOMPRESS_FAILED, "",
                      "Unable to decompress file " + file.second);
            const auto& assets = _remoteManifest->getAssetMap();
            auto entry = assets.find(file.first);
            if (entry != assets.end()) {
                Downloader::DownloadUnit unit;
                unit.srcUrl = _remoteManifest->getPackageUrl() + entry->second.path;
                unit.storagePath = file.second;
                unit.customId = file.first;
                unit.expectedSize = entry->second.size;
                // Queued like a failed download, so downloadFailedAssets fetches the archive again
                // to the same place.
                _failedUnits.emplace(file.first, unit);
                if (_tempManifest) _tempManifest->setAssetState(file.first, Manifest::AssetState::NOT_STARTED);
            }
        }
        // Removed either way. After a success the commit would otherwise move the archive into the
        // storage, and after a failure the retry must not meet the old file.
        _fileUtils->removeFile(file.second);
    }
    _compressedFiles.clear();
    if (!appendLines(_stagingPath + UNPACKED_LIST_FILENAME, written)) ok = false;
    return ok;
}

// Moves the staged update into the storage folder. The manifest goes first into
// the staging folder as the mark of a commit in progress, so an interrupted commit
// is finished by the next run; it takes its final name last.
bool AssetsManagerEx::commitStaged(const Manifest* previous)
{
    namespace fs = std::filesystem;
    const std::string marker = _stagingPath + MANIFEST_FILENAME;
    _fileUtils->createDirectory(_stagingPath);
    // The marker is already there when a commit is repeated, at startup or after a failed move,
    // and the temporary manifest has then been moved away.
    if (!_fileUtils->isFileExist(marker) && !moveFile(_tempManifestPath, marker)) return false;
    // Read from the marker instead of _remoteManifest, so that the same code works at startup,
    // when no remote manifest has been loaded.
    Manifest next(marker);
    if (!next.isLoaded()) return false;

    const std::string stagedList = _stagingPath + UNPACKED_LIST_FILENAME;
    if (_fileUtils->isFileExist(stagedList)) {
        // Recorded before any file moves, so unpacked files are known even if the moves are cut
        // short. A repeat can add a name twice, which merely makes removeOwnFiles ask for the same
        // deletion again.
        if (!appendLines(_storagePath + UNPACKED_LIST_FILENAME, readLines(stagedList))) return false;
        _fileUtils->removeFile(stagedList);
    }

    bool ok = true;
    std::error_code ec;
    // The names are gathered first, because moving files while the iterator walks the folder would
    // change what it is walking.
    std::vector<std::string> files;
    for (fs::recursive_directory_iterator it(_stagingPath, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_regular_file(ec)) files.push_back(it->path().string());
    }
    std::vector<std::string> moved;
    for (const auto& from : files) {
        const std::string rel = from.substr(_stagingPath.size());
        // The marker has to go last, and ".temp" files are partial downloads that have no place in
        // the storage. The length test keeps the offset passed to compare from wrapping around.
        if (rel == MANIFEST_FILENAME || (rel.size() > 5 && rel.compare(rel.size() - 5, 5, ".temp") == 0)) continue;
        const std::string to = _storagePath + rel;
        _fileUtils->createDirectory(directoryOf(to));
        if (moveFile(from, to))
            moved.push_back(rel);
        else
            ok = false;
    }
    // The marker and the files not yet moved stay in staging, so a repeat takes up what is left.
    // The cached manifest still names the old version.
    if (!ok) return false;
    // The moves reach the disk before the manifest takes its final name, the point after
    // which the new version stands.
    syncMovedInto(_storagePath, moved);

    if (previous && previous->isLoaded()) {
        // Compared by asset key: an old asset that the new manifest no longer lists loses its
        // file. This comes after the moves, so a failed move deletes nothing.
        const auto& kept = next.getAssetMap();
        for (const auto& old : previous->getAssetMap()) {
            if (kept.find(old.first) == kept.end()) _fileUtils->removeFile(_storagePath + old.second.path);
        }
    }
    // Until this rename the cached manifest is still the old one, so a repeated commit can work
    // out the same removals. Doing it earlier would lose that list.
    if (!moveFile(marker, _cacheManifestPath)) return false;
    _fileUtils->removeDirectory(_stagingPath);
    _fileUtils->removeFile(_tempManifestPath);
    return true;
}

// Runs once nothing is left to download: unpack, take the lock, commit, then switch manifests. A
// failure on the way leaves the state INCOMPLETE and _localManifest in use.
void AssetsManagerEx::finishUpdate()
{
    if (!unzipCompressedAssets()) {
        _updateState = State::INCOMPLETE;
        postEvent(EventAssetsManagerEx::EventCode::UPDATE_INCOMPLETE);
        return;
    }
    // The storage's files are another program's while it puts its own update in place. The
    // commit runs on the game's thread, so it does not wait: the staged update stays for a retry.
    StorageLock lock(_storagePath);
    if (!lock.take(std::chrono::milliseconds(0)) && lock.busy()) {
        logError("AssetsManagerEx: refused to put the update in place: another update of %s runs",
                 _storagePath.c_str());
        _updateState = State::INCOMPLETE;
        postEvent(EventAssetsManagerEx::EventCode::UPDATE_INCOMPLETE, "", "Another update of the storage runs");
        return;
    }
    // The old manifest is passed in while it is still held, since commitStaged reads its asset map
    // to find dropped files.
    if (!lock.heldOrGoOn("AssetsManagerEx", _storagePath) || !commitStaged(_localManifest)) {
        _updateState = State::INCOMPLETE;
        postEvent(EventAssetsManagerEx::EventCode::UPDATE_INCOMPLETE, "", "Unable to put the update in place");
        return;
    }
    if (_localManifest) _localManifest->release();
    // The reference moves from one member to the other without a retain, so _remoteManifest has to
    // be cleared. From then on late asset results find it null and are ignored.
    _localManifest = _remoteManifest;
    _remoteManifest = nullptr;
    // _assets still points into the manifest just released, so this must come before the event,
    // whose handlers may use the manager.
    activateLocalManifest();
    _updateState = State::CURRENT;
    postEvent(EventAssetsManagerEx::EventCode::UPDATE_DONE);
}

// Returns the keys of the units still waiting, which are asset ids and not paths on disk. Finished
// and failed ones are no longer among them.
std::vector<std::string> AssetsManagerEx::getDownloadingFilenames() const
{
    std::vector<std::string> names;
    for (const auto& unit : _downloadUnits)
        names.push_back(unit.first);
    return names;
}

// Bytes received so far in this batch, finished files included; a failed asset's bytes are taken
// out by assetFailed.
double AssetsManagerEx::getDownloadingSize() const
{
    double sum = 0;
    for (const auto& d : _downloadedSize)
        sum += d.second;
    return sum;
}

// "a/b/c.png" gives "a/b", and "a/b/" gives "a/b" too, which unzipAsset uses for folder entries. A
// path without a separator comes back unchanged.
std::string AssetsManagerEx::directoryOf(const std::string& path)
{
    const size_t sep = path.find_last_of("/\\");
    return sep == std::string::npos ? path : path.substr(0, sep);
}

// Returns 32 lower-case hex digits, or an empty string if the file cannot be opened or read to its
// end.
std::string AssetsManagerEx::fileMD5(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return "";
    MD5Context ctx;
    md5Init(&ctx);
    unsigned char buf[UNZIP_BUFFER_SIZE];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        md5Update(&ctx, buf, n);
    // fread returns 0 both at the end and on an error. Without this test a partly read file would
    // give a digest that looks valid.
    const bool failed = ferror(f) != 0;
    fclose(f);
    if (failed) return "";
    unsigned char digest[16];
    md5Final(digest, &ctx);
    // Two digits for each of 16 bytes plus a terminator; each snprintf overwrites the terminator
    // of the one before.
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + i * 2, 3, "%02x", digest[i]);
    return std::string(hex, 32);
}

// Unpacks beside the archive and adds the names of the files, relative to that folder, to written.
// It stops at the first bad entry; files unpacked before it stay on disk.
bool AssetsManagerEx::unzipAsset(const std::string& zipPath, std::vector<std::string>* written)
{
    const size_t sep = zipPath.find_last_of("/\\");
    if (sep == std::string::npos) return false;
    const std::string destination = zipPath.substr(0, sep + 1);
    unzFile zip = unzOpen64(zipPath.c_str());
    if (!zip) {
        logError("AssetsManagerEx: cannot open %s", zipPath.c_str());
        return false;
    }
    unz_global_info64 info;
    if (unzGetGlobalInfo64(zip, &info) != UNZ_OK) {
        unzClose(zip);
        return false;
    }
    // Closes the archive as well as logging, so a caller must return its result at once. An entry
    // that is still open has to be closed before.
    auto fail = [&](const char* why, const std::string& name) {
        logError("AssetsManagerEx: %s %s in %s", why, name.c_str(), zipPath.c_str());
        unzClose(zip);
        return false;
    };
    for (uLong i = 0; i < info.number_entry; ++i) {
        unz_file_info64 fileInfo;
        char name[UNZIP_MAX_FILENAME + 1];
        if (unzGetCurrentFileInfo64(zip, &fileInfo, name, UNZIP_MAX_FILENAME, nullptr, 0, nullptr, 0) != UNZ_OK)
            return fail("cannot read entry", "");
        // minizip adds no terminator when a name fills the given size, so the extra byte is set
        // here.
        name[UNZIP_MAX_FILENAME] = '\0';
        const std::string entryName = name;
        std::string checked = entryName;
        // A folder entry ends with a slash; it is taken off for the check only, since the slash is
        // what tells folders from files below.
        if (!checked.empty() && checked.back() == '/') checked.pop_back();
        if (!Manifest::isSafeRelativePath(checked)) return fail("refused entry", entryName);
        const std::string fullPath = destination + entryName;
        if (entryName.back() == '/') {
            if (!FileUtils::getInstance()->createDirectory(directoryOf(fullPath)))
                return fail("cannot create folder for", entryName);
        } else {
            if (unzOpenCurrentFile(zip) != UNZ_OK) return fail("cannot open entry", entryName);
            // No parent folder is made here, so it must exist already or have an entry of its own
            // earlier in the archive.
            FILE* out = fopen(fullPath.c_str(), "wb");
            if (!out) {
                unzCloseCurrentFile(zip);
                return fail("cannot create", fullPath);
            }
            unsigned char buf[UNZIP_BUFFER_SIZE];
            int n;
            bool writeOk = true;
            while ((n = unzReadCurrentFile(zip, buf, sizeof(buf))) > 0) {
                if (fwrite(buf, 1, size_t(n), out) != size_t(n)) {
                    writeOk = false;
                    break;
                }
            }
            // The last buffered bytes are written by fclose, so a full disk may first be noticed
            // here.
            if (fclose(out) != 0) writeOk = false;
            // A negative n is a read or decompression error, while 0 is the normal end. The
            // partial output is deleted so that a commit cannot pick it up.
            if (n < 0 || !writeOk) {
                unzCloseCurrentFile(zip);
                std::remove(fullPath.c_str());
                return fail("cannot unpack", entryName);
            }
            // minizip compares the checksum when a fully read entry is closed, so damaged content
            // may be reported only at this point.
            if (unzCloseCurrentFile(zip) != UNZ_OK) return fail("bad checksum of", entryName);
            if (written) written->push_back(entryName);
        }
        // Not called after the last entry, where minizip returns an end-of-list code that would be
        // taken for a failure.
        if (i + 1 < info.number_entry && unzGoToNextFile(zip) != UNZ_OK) return fail("cannot move past", entryName);
    }
    unzClose(zip);
    return true;
}

} // namespace extension
} // namespace talp
