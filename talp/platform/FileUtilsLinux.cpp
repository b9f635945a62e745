/*
 * Finds and reads the program's files on Linux: relative names resolve against a bundle folder,
 * user data and caches go under the XDG folders, and property lists are turned into maps and
 * vectors. The lookups join a path and ask stat whether it exists. Loading a list runs from a name
 * through the base class's path search and readPropertyList to a type check. The first getInstance
 * call makes the shared instance, and setBundlePath drops the cached paths that an earlier bundle
 * gave.
 */
#include "talp/platform/FileUtilsLinux.h"

#include "talp/platform/PropertyList.h"

#include <climits>
#include <cstdlib>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace talp {

namespace {

const char* const kAppFolder = "corvane_halder";

bool pathExists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// One trailing slash is dropped before the folder name is added: XDG_DATA_HOME=/data/ gives
// /data/corvane_halder. With neither variable absolute the result lies under /tmp, such as
// /tmp/.cache/corvane_halder.
std::string xdgFolder(const char* variable, const char* fallbackUnderHome)
{
    const char* base = getenv(variable);
    std::string root;
    // The XDG rules ignore relative values.
    if (base && base[0] == '/') {
        root = base;
    } else {
        const char* home = getenv("HOME");
        root = std::string(home && home[0] == '/' ? home : "/tmp") + "/" + fallbackUnderHome;
    }
    if (!root.empty() && root.back() == '/') root.pop_back();
    return root + "/" + kAppFolder;
}

} // namespace

FileUtils* FileUtils::getInstance()
{
    if (s_sharedFileUtils) return s_sharedFileUtils;
    s_sharedFileUtils = new (std::nothrow) FileUtilsLinux();
    // A failed init leaves the pointer null, so the next call tries again.
    if (s_sharedFileUtils && !s_sharedFileUtils->init()) {
        delete s_sharedFileUtils;
        s_sharedFileUtils = nullptr;
    }
    return s_sharedFileUtils;
}

FileUtilsLinux::FileUtilsLinux()
{
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof(cwd))) _bundlePath = cwd;
    // If getcwd fails the path is still empty here, and the bundle becomes the root folder.
    if (_bundlePath.empty() || _bundlePath.back() != '/') _bundlePath += '/';
}

FileUtilsLinux::~FileUtilsLinux() {}

void FileUtilsLinux::setBundlePath(const std::string& path)
{
    _bundlePath = path;
    if (!_bundlePath.empty() && _bundlePath.back() != '/') _bundlePath += '/';
    purgeCachedEntries();
}

std::string FileUtilsLinux::getWritablePath() const
{
    if (!_writablePath.empty()) return _writablePath;
    std::string path = xdgFolder("XDG_DATA_HOME", ".local/share") + "/";
    const_cast<FileUtilsLinux*>(this)->createDirectory(path);
    return path;
}

std::string FileUtilsLinux::getCachesDirectory()
{
    return xdgFolder("XDG_CACHE_HOME", ".cache");
}

bool FileUtilsLinux::isFileExistInternal(const std::string& filePath) const
{
    if (filePath.empty()) return false;
    if (filePath[0] == '/') return pathExists(filePath);
    return pathExists(_bundlePath + filePath);
}

std::string FileUtilsLinux::getFullPathForDirectoryAndFilename(const std::string& directory,
                                                               const std::string& filename) const
{
    // A relative directory gets its missing slash here; an absolute one is joined as it stands
    // below, so it has to end in '/'.
    if (directory.empty() || directory[0] != '/') {
        std::string path = _bundlePath + directory;
        if (!directory.empty() && directory.back() != '/') path += '/';
        path += filename;
        return pathExists(path) ? path : "";
    }
    std::string path = directory + filename;
    return pathExists(path) ? path : "";
}

// A missing file or a failed parse is not reported: the callers go by the type of the value.
Value FileUtilsLinux::readPropertyList(const std::string& filename)
{
    Value root;
    std::string fullPath = fullPathForFilename(filename);
    Data data = getData(fullPath, false);
    if (data.isNull()) return root;
    PropertyList::parse(reinterpret_cast<const char*>(data.getBytes()), static_cast<size_t>(data.getSize()), root);
    return root;
}

ValueMap FileUtilsLinux::getValueMapFromFile(const std::string& filename)
{
    Value root = readPropertyList(filename);
    if (root.getType() != Value::Type::MAP) return ValueMap();
    return std::move(root.asValueMap());
}

ValueMap FileUtilsLinux::getValueMapFromData(const char* filedata, int filesize)
{
    Value root;
    // The sign is tested before the cast, which would turn a negative size into a huge one.
    if (filesize <= 0 || !PropertyList::parse(filedata, static_cast<size_t>(filesize), root) ||
        root.getType() != Value::Type::MAP) {
        return ValueMap();
    }
    return std::move(root.asValueMap());
}

bool FileUtilsLinux::writeToFile(const ValueMap& dict, const std::string& fullPath)
{
    return PropertyList::writeToFile(Value(dict), fullPath, PropertyList::Format::XML);
}

ValueVector FileUtilsLinux::getValueVectorFromFile(const std::string& filename)
{
    Value root = readPropertyList(filename);
    if (root.getType() != Value::Type::VECTOR) return ValueVector();
    return std::move(root.asValueVector());
}

} // namespace talp
