// The process-wide file service: resolves resource names through search paths and
// resolution directories, reads whole files, and offers the few file operations the engine needs.
#pragma once

#include "talp/foundation/Data.h"
#include "talp/foundation/Value.h"

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

class FileUtils
{
public:
    // The platform's file service, created and initialised on first use; null when init fails.
    static FileUtils* getInstance();
    static void destroyInstance();

    virtual ~FileUtils();

    virtual void purgeCachedEntries();

    // A new buffer (system allocator) with the whole file; null when it cannot be opened.
    virtual unsigned char* getFileData(const std::string& filename, const char* mode, ssize_t* size);
    // The whole file; forString adds a NUL after the bytes (not counted). Empty on failure.
    virtual Data getData(const std::string& filename, bool forString);
    virtual unsigned char* getFileDataFromZip(const std::string& zipFilePath, const std::string& filename,
                                              ssize_t* size);

    // The full path of the first existing candidate; the name itself when nothing exists.
    virtual std::string fullPathForFilename(const std::string& filename) const;

    virtual void loadFilenameLookupDictionaryFromFile(const std::string& filename);
    virtual void setFilenameLookupDictionary(const ValueMap& filenameLookupDict);
    virtual std::string fullPathFromRelativeFile(const std::string& filename, const std::string& relativeFile);

    virtual void setSearchResolutionsOrder(const std::vector<std::string>& searchResolutionsOrder);
    virtual void addSearchResolutionsOrder(const std::string& order, bool front = false);
    virtual const std::vector<std::string>& getSearchResolutionsOrder() const;
    virtual void setSearchPaths(const std::vector<std::string>& searchPaths);
    virtual const std::vector<std::string>& getSearchPaths() const;

    // The folder the program may write to, ending with "/".
    virtual std::string getWritablePath() const = 0;
    virtual void setWritablePath(const char* writablePath);

    virtual void setPopupNotify(bool notify);
    virtual bool isPopupNotify() const;

    // Property lists; the base class answers empty containers and false.
    virtual ValueMap getValueMapFromFile(const std::string& filename);
    virtual ValueMap getValueMapFromData(const char* filedata, int filesize);
    virtual bool writeToFile(const ValueMap& dict, const std::string& fullPath);
    virtual ValueVector getValueVectorFromFile(const std::string& filename);

    virtual bool isFileExist(const std::string& filename) const;
    virtual bool isAbsolutePath(const std::string& path) const;
    virtual bool isDirectoryExist(const std::string& dirPath) const;
    virtual bool createDirectory(const std::string& dirPath);
    // Removes a whole tree; the path must end with "/".
    virtual bool removeDirectory(const std::string& dirPath);
    virtual bool removeFile(const std::string& filepath);
    // Renames directory + oldname to directory + name (no separator added).
    virtual bool renameFile(const std::string& path, const std::string& oldname, const std::string& name);
    // 0 when a relative name resolves to nothing, -1 when stat fails.
    virtual long long getFileSize(const std::string& filepath) const;

    // Data files that begin with the sign are deciphered with the key by getDataFromFile.
    virtual void setStringPair(const std::string& key, const std::string& sign);

    // The text up to the first NUL byte; empty when unreadable.
    std::string getStringFromFile(const std::string& filename);
    // Why a whole-file reader found nothing to read at the path ("no such file", "not a regular
    // file", "cannot be read: …"), or empty when it is a regular file this process may read.
    static std::string whyUnreadable(const std::string& fullPath);
    // Files larger than this are refused by the whole-file readers with a log line.
    static constexpr int64_t kDefaultMaxFileSize = int64_t(512) << 20;
    static void setMaxFileSize(int64_t bytes);
    static int64_t getMaxFileSize();
    Data getDataFromFile(const std::string& filename);
    void addSearchPath(const std::string& path, bool front = false);
    void setSearchRootPath(const char* path);

protected:
    FileUtils();

    virtual bool init();
    virtual std::string getNewFilename(const std::string& filename) const;
    virtual bool isFileExistInternal(const std::string& filename) const = 0;
    virtual bool isDirectoryExistInternal(const std::string& dirPath) const;
    virtual std::string getPathForFilename(const std::string& filename, const std::string& resolutionDirectory,
                                           const std::string& searchPath) const;
    virtual std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                           const std::string& filename) const;
    virtual std::string fullPathOrEmpty(const std::string& filename) const;
    // Reads a whole regular file into the buffer `allocate` gives for its size; the bytes read,
    // or -1 (logged) when it cannot be opened, is too large, or reading fails.
    static ssize_t readWholeFile(const std::string& fullPath, const char* mode,
                                 const std::function<unsigned char*(size_t)>& allocate);

    ValueMap _filenameLookupDict;
    std::vector<std::string> _searchResolutionsOrderArray;
    std::vector<std::string> _searchPathArray;
    std::string _defaultResRootPath;
    // Keyed by the name as requested; filled by resolution, which callers treat as a read.
    mutable std::unordered_map<std::string, std::string> _fullPathCache;
    std::string _writablePath;
    std::string _decryptSign;
    std::string _decryptKey;

    static FileUtils* s_sharedFileUtils;
};

} // namespace talp
