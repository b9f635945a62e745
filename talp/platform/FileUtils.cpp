/*
 * Finds resource files by trying each search path with each resolution directory, remembers the
 * hits, and reads whole files into memory. The file readers first resolve the name, then share one
 * routine that checks type and size before allocating; zip entries are read separately by exact
 * name. Names pass through an optional lookup dictionary before the search. The cache depends on
 * the dictionary and both search lists, so the setters that replace those empty it. The resource
 * root has to be set before init, which copies it into the search list.
 */
#include "talp/platform/FileUtils.h"

#include "talp/foundation/Log.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <ftw.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

// The script runtime owns the decipher routine; a weak reference keeps this library usable
// without it (signed files then fail to decipher instead of failing to link).
extern unsigned char* xxtea_decrypt(unsigned char* data, int32_t dataLength, unsigned char* key, int32_t keyLength,
                                    int32_t* outLength) __attribute__((weak));

namespace talp {

FileUtils* FileUtils::s_sharedFileUtils = nullptr;

namespace {

bool s_popupNotify = true;
// Read by the loader threads too.
std::atomic<int64_t> s_maxFileSize{FileUtils::kDefaultMaxFileSize};

// An empty path stays empty, because adding a slash would turn "no directory" into the file system
// root.
std::string withTrailingSlash(std::string path)
{
    if (!path.empty() && path.back() != '/') path += '/';
    return path;
}

// Only regular files are read whole: a directory or device would report a bogus size.
FILE* openRegularFile(const std::string& path, const char* mode)
{
    FILE* fp = fopen(path.c_str(), mode);
    if (!fp) return nullptr;
    struct stat st;
    // Checks the opened descriptor rather than the path, so the answer concerns the very file that
    // will be read even if the path is replaced meanwhile.
    if (fstat(fileno(fp), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(fp);
        return nullptr;
    }
    return fp;
}

// Callback for the nftw walk in removeDirectory. A non-zero result stops the walk, so entries not
// yet visited stay on disk after a failure.
int removeEntry(const char* path, const struct stat*, int, struct FTW*)
{
    if (remove(path) != 0) {
        refuse("Fail to remove: %s ", path);
        return -1;
    }
    return 0;
}

} // namespace

FileUtils::FileUtils() {}

FileUtils::~FileUtils() {}

// Pointers to the service held elsewhere dangle after this. Resetting the pointer makes a repeated
// call a harmless delete of null.
void FileUtils::destroyInstance()
{
    delete s_sharedFileUtils;
    s_sharedFileUtils = nullptr;
}

bool FileUtils::init()
{
    _searchPathArray.push_back(_defaultResRootPath);
    // The empty resolution directory lets files lying directly in a search path be found.
    _searchResolutionsOrderArray.push_back("");
    return true;
}

// Needed when files are moved or removed on disk, since fullPathForFilename returns a cached path
// without checking that it still exists.
void FileUtils::purgeCachedEntries()
{
    _fullPathCache.clear();
}

// The caller releases the result with free. An empty file gives a non-null buffer with size 0,
// which keeps it distinct from a failure.
unsigned char* FileUtils::getFileData(const std::string& filename, const char* mode, ssize_t* size)
{
    if (size) *size = 0;
    if (filename.empty() || !mode) return nullptr;
    unsigned char* buffer = nullptr;
    const ssize_t length = readWholeFile(fullPathForFilename(filename), mode, [&buffer](size_t n) {
        // malloc(0) may return null, which readWholeFile would take for lack of memory, so at
        // least one byte is requested.
        buffer = static_cast<unsigned char*>(malloc(n > 0 ? n : 1));
        return buffer;
    });
    // The buffer is still null if the failure came before allocation, and free accepts that; after
    // a read error it holds memory that must be released here.
    if (length < 0) {
        free(buffer);
        return nullptr;
    }
    if (size) *size = length;
    return buffer;
}

Data FileUtils::getData(const std::string& filename, bool forString)
{
    Data ret;
    if (filename.empty()) return ret;
    unsigned char* buffer = nullptr;
    const ssize_t length =
        readWholeFile(fullPathForFilename(filename), forString ? "rt" : "rb", [&buffer, forString](size_t n) {
            // A 10-byte file read for a string gets 11 bytes, leaving room for the terminator at
            // index 10 while the reported size stays 10.
            buffer = static_cast<unsigned char*>(malloc(n + (forString ? 1 : 0)));
            return buffer;
        });
    if (length <= 0) {
        free(buffer);
        return ret;
    }
    // Indexed by the bytes actually read, which can be fewer than the file size, so the terminator
    // directly follows real data.
    if (forString) buffer[length] = '\0';
    ret.fastSet(buffer, length);
    return ret;
}

std::string FileUtils::getStringFromFile(const std::string& filename)
{
    // Read straight into the text: no second copy of a large file.
    std::string text;
    if (filename.empty()) return text;
    const ssize_t length = readWholeFile(fullPathForFilename(filename), "rt", [&text](size_t n) {
        text.resize(n);
        // For an empty file this still points at the string's own terminator, so it is not
        // mistaken for a failed allocation.
        return reinterpret_cast<unsigned char*>(&text[0]);
    });
    if (length <= 0) return std::string();
    // Drops the unread tail after a short read and everything from the first NUL: the five bytes
    // "ab", NUL, "cd" become "ab".
    text.resize(strnlen(text.data(), size_t(length)));
    return text;
}

// Checks run from existence to type to permission, so the first reason that applies is reported. A
// path whose stat fails for another cause, such as a forbidden parent directory, gets the system's
// error text.
std::string FileUtils::whyUnreadable(const std::string& fullPath)
{
    struct stat st;
    if (stat(fullPath.c_str(), &st) != 0) return errno == ENOENT ? "no such file" : strerror(errno);
    if (!S_ISREG(st.st_mode)) return "not a regular file";
    if (access(fullPath.c_str(), R_OK) != 0) return std::string("cannot be read: ") + strerror(errno);
    return std::string();
}

void FileUtils::setMaxFileSize(int64_t bytes)
{
    // Zero or a negative value restores the default of 512 << 20 = 536870912 bytes, so the limit
    // cannot be switched off.
    s_maxFileSize = bytes > 0 ? bytes : kDefaultMaxFileSize;
}

int64_t FileUtils::getMaxFileSize()
{
    return s_maxFileSize.load(std::memory_order_relaxed);
}

// The buffer belongs to the caller throughout: when this returns -1 after calling allocate, the
// caller still has to release it. The result may be smaller than the size passed to allocate, so
// callers must use the returned count.
ssize_t FileUtils::readWholeFile(const std::string& fullPath, const char* mode,
                                 const std::function<unsigned char*(size_t)>& allocate)
{
    FILE* fp = openRegularFile(fullPath, mode);
    if (!fp) return -1;
    struct stat st;
    if (fstat(fileno(fp), &st) != 0) {
        fclose(fp);
        return -1;
    }
    // The whole length is allocated and read before anyone can look at the bytes: a file no
    // game asset comes near would stall the caller and take its size in memory.
    const int64_t length = int64_t(st.st_size);
    const int64_t limit = s_maxFileSize.load(std::memory_order_relaxed);
    // Tested before allocate is called, so an oversized file costs no memory. A file of exactly
    // the limit is accepted.
    if (length > limit) {
        refuse("FileUtils: %s is %lld bytes, more than the %lld bytes a file may have; not read", fullPath.c_str(),
               (long long)length, (long long)limit);
        fclose(fp);
        return -1;
    }
    unsigned char* buffer = allocate(size_t(length));
    if (!buffer) {
        refuse("FileUtils: no memory for the %lld bytes of %s", (long long)length, fullPath.c_str());
        fclose(fp);
        return -1;
    }
    // At most the measured length is read, so a file growing meanwhile cannot overrun the buffer;
    // one that shrinks gives a short count without an error.
    const size_t read = length > 0 ? fread(buffer, 1, size_t(length), fp) : 0;
    // The error flag has to be fetched before fclose, after which the stream may not be used.
    const bool failed = ferror(fp) != 0;
    fclose(fp);
    if (failed) {
        logError("FileUtils: reading %s failed", fullPath.c_str());
        return -1;
    }
    return ssize_t(read);
}

// Reads the raw bytes and deciphers them if they start with the sign. A signed file that cannot be
// deciphered gives empty data, never the ciphertext.
Data FileUtils::getDataFromFile(const std::string& filename)
{
    Data data = getData(filename, false);
    if (data.isNull()) return data;
    const size_t signLength = _decryptSign.size();
    // With no sign set, a file shorter than the sign, or a different beginning, the bytes are
    // returned as read. The length test must precede memcmp, which would otherwise read past the
    // data.
    if (signLength == 0 || static_cast<size_t>(data.getSize()) < signLength ||
        memcmp(data.getBytes(), _decryptSign.data(), signLength) != 0) {
        return data;
    }
    Data ret;
    // An undefined weak function has a null address, so this tests whether the routine was linked
    // in.
    if (!xxtea_decrypt) {
        refuse("FileUtils: no decipher routine for signed file %s", filename.c_str());
        return ret;
    }
    int32_t outLength = 0;
    unsigned char* plain = xxtea_decrypt(
        data.getBytes() + signLength, static_cast<int32_t>(data.getSize() - static_cast<ssize_t>(signLength)),
        reinterpret_cast<unsigned char*>(&_decryptKey[0]), static_cast<int32_t>(_decryptKey.size()), &outLength);
    if (plain && outLength > 0) {
        ret.fastSet(plain, outLength);
    } else {
        free(plain);
    }
    return ret;
}

// The entry name is used as given, without search paths or the lookup dictionary. The caller
// releases the result with free, and an empty entry gives a non-null buffer with size 0.
unsigned char* FileUtils::getFileDataFromZip(const std::string& zipFilePath, const std::string& filename, ssize_t* size)
{
    if (size) *size = 0;
    if (zipFilePath.empty()) return nullptr;
    unzFile file = unzOpen64(zipFilePath.c_str());
    if (!file) return nullptr;
    unsigned char* buffer = nullptr;
    // Runs once; each break leads to the unzClose below, so the archive is closed on every path.
    do {
        // Case-sensitive match of the exact entry name.
        if (unzLocateFile(file, filename.c_str(), 1) != UNZ_OK) break;
        char name[260];
        unz_file_info64 info;
        if (unzGetCurrentFileInfo64(file, &info, name, sizeof(name), nullptr, 0, nullptr, 0) != UNZ_OK) break;
        if (unzOpenCurrentFilePassword(file, nullptr) != UNZ_OK) break;
        const uLong length = static_cast<uLong>(info.uncompressed_size);
        buffer = static_cast<unsigned char*>(malloc(length ? length : 1));
        if (!buffer) {
            unzCloseCurrentFile(file);
            break;
        }
        uLong done = 0;
        while (done < length) {
            uLong chunk = length - done;
            // unzReadCurrentFile takes an unsigned length and returns an int, so each request is
            // held to 1 GiB, whose count fits an int. A 3 GiB entry takes at least three rounds.
            if (chunk > 0x40000000UL) chunk = 0x40000000UL;
            int n = unzReadCurrentFile(file, buffer + done, static_cast<unsigned>(chunk));
            if (n <= 0) break;
            done += static_cast<uLong>(n);
        }
        // A short or damaged entry (CRC checked on close) gives nothing rather than a partial buffer.
        if (unzCloseCurrentFile(file) != UNZ_OK || done != length) {
            free(buffer);
            buffer = nullptr;
            break;
        }
        if (size) *size = static_cast<ssize_t>(length);
    } while (false);
    unzClose(file);
    return buffer;
}

// Looks up one step only: a replacement that is itself a key is not replaced again.
std::string FileUtils::getNewFilename(const std::string& filename) const
{
    auto it = _filenameLookupDict.find(filename);
    if (it == _filenameLookupDict.end()) return filename;
    return it->second.asString();
}

// The resolution directory goes between the name's own folder and the file: "ui/a.png" with "hd/"
// under "/res/" becomes "/res/ui/hd/a.png".
std::string FileUtils::getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                          const std::string& searchPath) const
{
    std::string file = filename;
    std::string filePath;
    size_t pos = filename.find_last_of('/');
    if (pos != std::string::npos) {
        filePath = filename.substr(0, pos + 1);
        file = filename.substr(pos + 1);
    }
    std::string directory = searchPath + filePath + resolutionDirectory;
    return getFullPathForDirectoryAndFilename(directory, file);
}

// Returns the joined path if the file exists, otherwise an empty string, which the search in
// fullPathForFilename takes as "try the next candidate".
std::string FileUtils::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                          const std::string& filename) const
{
    std::string ret = directory;
    if (!directory.empty() && directory.back() != '/') ret += '/';
    ret += filename;
    if (!isFileExistInternal(ret)) ret.clear();
    return ret;
}

std::string FileUtils::fullPathForFilename(const std::string& filename) const
{
    if (filename.empty()) return "";
    // Absolute names skip the search, the dictionary and the existence check.
    if (isAbsolutePath(filename)) return filename;

    auto cached = _fullPathCache.find(filename);
    if (cached != _fullPathCache.end()) return cached->second;

    const std::string newFilename = getNewFilename(filename);
    // The search path is the outer loop, so a match in an earlier path wins over a better-placed
    // resolution directory in a later one.
    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            std::string fullPath = getPathForFilename(newFilename, resolution, searchPath);
            if (!fullPath.empty()) {
                // Stored under the requested name, not its replacement, to match the lookup above.
                // Misses are not stored, so a file that appears later is found.
                _fullPathCache.emplace(filename, fullPath);
                return fullPath;
            }
        }
    }
    return filename;
}

std::string FileUtils::fullPathOrEmpty(const std::string& filename) const
{
    if (isAbsolutePath(filename)) return filename;
    std::string fullPath = fullPathForFilename(filename);
    // An unresolved name comes back unchanged from fullPathForFilename, which is how a miss is
    // recognised.
    if (fullPath == filename) return "";
    return fullPath;
}

// Puts the name beside the other file: "c.png" relative to "a/b.plist" gives "a/c.png". Nothing is
// checked on disk.
std::string FileUtils::fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile)
{
    size_t pos = relativeFile.find_last_of('/');
    std::string base = pos == std::string::npos ? std::string() : relativeFile.substr(0, pos + 1);
    return base + getNewFilename(filename);
}

// Expects a "metadata" map with version 1 and a "filenames" map. If a check fails, the dictionary
// in use is kept unchanged.
void FileUtils::loadFilenameLookupDictionaryFromFile(const std::string& filename)
{
    std::string fullPath = fullPathForFilename(filename);
    if (fullPath.empty()) return;
    ValueMap dict = getValueMapFromFile(fullPath);
    if (dict.empty()) return;
    auto metadata = dict.find("metadata");
    if (metadata == dict.end() || metadata->second.getType() != Value::Type::MAP) return;
    const ValueMap& meta = metadata->second.asValueMap();
    auto version = meta.find("version");
    if (version == meta.end() || version->second.asInt() != 1) return;
    auto filenames = dict.find("filenames");
    if (filenames == dict.end() || filenames->second.getType() != Value::Type::MAP) return;
    setFilenameLookupDictionary(filenames->second.asValueMap());
}

void FileUtils::setFilenameLookupDictionary(const ValueMap& filenameLookupDict)
{
    // Cached paths were found through the old dictionary and could name the wrong files under the
    // new one.
    _fullPathCache.clear();
    _filenameLookupDict = filenameLookupDict;
}

void FileUtils::setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder)
{
    bool existDefault = false;
    _fullPathCache.clear();
    _searchResolutionsOrderArray.clear();
    for (const auto& entry : searchResolutionsOrder) {
        if (entry.empty()) existDefault = true;
        _searchResolutionsOrderArray.push_back(withTrailingSlash(entry));
    }
    // Without an empty entry from the caller, one is added last, so files outside the resolution
    // directories remain the fallback: "hd" gives "hd/", then "".
    if (!existDefault) _searchResolutionsOrderArray.push_back("");
}

void FileUtils::addSearchResolutionsOrder(const std::string& order, bool front)
{
    std::string resOrder = withTrailingSlash(order);
    if (front) {
        _searchResolutionsOrderArray.insert(_searchResolutionsOrderArray.begin(), resOrder);
    } else {
        _searchResolutionsOrderArray.push_back(resOrder);
    }
}

const std::vector<std::string>& FileUtils::getSearchResolutionsOrder() const
{
    return _searchResolutionsOrderArray;
}

// Relative entries are placed under the resource root, which is itself added last unless listed:
// with root "/app/", "patch" gives "/app/patch/", then "/app/".
void FileUtils::setSearchPaths(const std::vector<std::string>& searchPaths)
{
    bool existDefaultRootPath = false;
    _fullPathCache.clear();
    _searchPathArray.clear();
    for (const auto& entry : searchPaths) {
        std::string path = isAbsolutePath(entry) ? entry : _defaultResRootPath + entry;
        path = withTrailingSlash(path);
        if (path == _defaultResRootPath) existDefaultRootPath = true;
        _searchPathArray.push_back(path);
    }
    if (!existDefaultRootPath) _searchPathArray.push_back(_defaultResRootPath);
}

// A front entry is tried before those already present, which lets its files override theirs.
// Duplicates are kept.
void FileUtils::addSearchPath(const std::string& searchpath, bool front)
{
    std::string path = isAbsolutePath(searchpath) ? searchpath : _defaultResRootPath + searchpath;
    path = withTrailingSlash(path);
    if (front) {
        _searchPathArray.insert(_searchPathArray.begin(), path);
    } else {
        _searchPathArray.push_back(path);
    }
}

const std::vector<std::string>& FileUtils::getSearchPaths() const
{
    return _searchPathArray;
}

// Null counts as empty. Search paths already in the list keep the prefix they were built with.
void FileUtils::setSearchRootPath(const char* path)
{
    _defaultResRootPath = path ? path : "";
}

void FileUtils::setWritablePath(const char* writablePath)
{
    _writablePath = writablePath ? writablePath : "";
}

void FileUtils::setPopupNotify(bool notify)
{
    s_popupNotify = notify;
}

bool FileUtils::isPopupNotify() const
{
    return s_popupNotify;
}

// loadFilenameLookupDictionaryFromFile gets its map from here, so with this base answer it changes
// nothing.
ValueMap FileUtils::getValueMapFromFile(const std::string&)
{
    return ValueMap();
}

ValueMap FileUtils::getValueMapFromData(const char*, int)
{
    return ValueMap();
}

bool FileUtils::writeToFile(const ValueMap&, const std::string&)
{
    return false;
}

ValueVector FileUtils::getValueVectorFromFile(const std::string&)
{
    return ValueVector();
}

bool FileUtils::isAbsolutePath(const std::string& path) const
{
    return !path.empty() && path[0] == '/';
}

bool FileUtils::isFileExist(const std::string& filename) const
{
    // Absolute names are checked on disk here because fullPathOrEmpty returns them untested.
    if (isAbsolutePath(filename)) return isFileExistInternal(filename);
    return !fullPathOrEmpty(filename).empty();
}

// stat follows links, so a link to a directory counts as one.
bool FileUtils::isDirectoryExistInternal(const std::string& dirPath) const
{
    struct stat st;
    return stat(dirPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool FileUtils::isDirectoryExist(const std::string& dirPath) const
{
    if (isAbsolutePath(dirPath)) return isDirectoryExistInternal(dirPath);

    auto cached = _fullPathCache.find(dirPath);
    // The cache is shared with file lookups, so the stored path may name a file or a directory
    // since removed; hence the fresh check.
    if (cached != _fullPathCache.end()) return isDirectoryExistInternal(cached->second);

    for (const auto& searchPath : _searchPathArray) {
        for (const auto& resolution : _searchResolutionsOrderArray) {
            // Unlike files, the resolution directory follows the whole path here.
            std::string fullPath = searchPath + dirPath + resolution;
            if (isDirectoryExistInternal(fullPath)) {
                _fullPathCache.emplace(dirPath, fullPath);
                return true;
            }
        }
    }
    return false;
}

// Creates each missing level in turn and stops at the first failure, leaving the levels already
// made.
bool FileUtils::createDirectory(const std::string& path)
{
    if (isDirectoryExist(path)) return true;

    std::vector<std::string> dirs;
    size_t start = 0;
    size_t found = path.find_first_of("/\\", start);
    if (found == std::string::npos) {
        dirs.push_back(path);
    } else {
        while (true) {
            // Each piece keeps its separator, so "/a/b" splits into "/", "a/" and "b", and joining
            // them gives "/", "/a/" and "/a/b".
            std::string subpath = path.substr(start, found - start + 1);
            if (!subpath.empty()) dirs.push_back(subpath);
            start = found + 1;
            found = path.find_first_of("/\\", start);
            if (found == std::string::npos) {
                if (start < path.length()) dirs.push_back(path.substr(start));
                break;
            }
        }
    }

    std::string subpath;
    for (const auto& dir : dirs) {
        subpath += dir;
        DIR* d = opendir(subpath.c_str());
        if (d) {
            closedir(d);
            continue;
        }
        // Something else may create the directory between opendir and mkdir, so EEXIST is not a
        // failure.
        if (mkdir(subpath.c_str(), 0777) != 0 && errno != EEXIST) return false;
    }
    return true;
}

bool FileUtils::removeDirectory(const std::string& path)
{
    if (path.empty() || path.back() != '/') return false;
    // Depth first and without following links, so a link inside the tree never leads the walk out of it.
    return nftw(path.c_str(), removeEntry, 64, FTW_DEPTH | FTW_PHYS) == 0;
}

// The C library's remove also deletes an empty directory, so this is not limited to files.
bool FileUtils::removeFile(const std::string& path)
{
    return remove(path.c_str()) == 0;
}

// On POSIX systems an existing file at the new path is replaced, and a move to another file system
// fails.
bool FileUtils::renameFile(const std::string& path, const std::string& oldname, const std::string& name)
{
    std::string oldPath = path + oldname;
    std::string newPath = path + name;
    return rename(oldPath.c_str(), newPath.c_str()) == 0;
}

// A result of 0 can mean an empty file or a relative name that was not found; isFileExist tells
// them apart.
long long FileUtils::getFileSize(const std::string& filepath) const
{
    std::string fullpath = filepath;
    if (!isAbsolutePath(filepath)) {
        fullpath = fullPathOrEmpty(filepath);
        if (fullpath.empty()) return 0;
    }
    struct stat info;
    if (stat(fullpath.c_str(), &info) != 0) return -1;
    return static_cast<long long>(info.st_size);
}

// An empty sign turns deciphering off, as getDataFromFile then returns the bytes as read.
void FileUtils::setStringPair(const std::string& key, const std::string& sign)
{
    _decryptKey.assign(key.data(), key.size());
    _decryptSign.assign(sign.data(), sign.size());
}

} // namespace talp
