// The file service of the Linux build: the bundle is a folder, the writable folder defaults to
// $XDG_DATA_HOME/corvane_halder/, and property lists are read and written in both forms.
#pragma once

#include "talp/platform/FileUtils.h"

namespace talp {

class FileUtilsLinux : public FileUtils
{
public:
    FileUtilsLinux();
    ~FileUtilsLinux() override;

    // The folder that holds src/, res/ and config/; relative names resolve inside it.
    // Defaults to the working directory at construction. Empties the full-path cache.
    void setBundlePath(const std::string& path);
    const std::string& getBundlePath() const { return _bundlePath; }

    // The set writable path, else $XDG_DATA_HOME/corvane_halder/ (~/.local/share when unset),
    // created on first use.
    std::string getWritablePath() const override;
    // $XDG_CACHE_HOME/corvane_halder (~/.cache when unset), without a trailing "/".
    static std::string getCachesDirectory();

    ValueMap getValueMapFromFile(const std::string& filename) override;
    ValueMap getValueMapFromData(const char* filedata, int filesize) override;
    // Written as an XML property list, atomically.
    bool writeToFile(const ValueMap& dict, const std::string& fullPath) override;
    ValueVector getValueVectorFromFile(const std::string& filename) override;

protected:
    bool isFileExistInternal(const std::string& filePath) const override;
    std::string getFullPathForDirectoryAndFilename(const std::string& directory,
                                                   const std::string& filename) const override;

private:
    Value readPropertyList(const std::string& filename);

    std::string _bundlePath;
};

} // namespace talp
