// Reader of a zip archive held in memory: entry names and their uncompressed bytes.
#pragma once

#include <string>
#include <sys/types.h>

namespace talp {

struct ZipFilePrivate;

class ZipFile
{
public:
    // Opens the archive without copying it: the buffer must stay alive and unchanged as long
    // as the reader exists. Null for no buffer, size 0 or bytes that are not a zip archive.
    static ZipFile* createWithBuffer(const void* buffer, unsigned long size);
    ~ZipFile();

    // Rebuilds the table of entries whose names start with the prefix (every entry when empty).
    bool buildFileList(const std::string& prefix);

    // A new buffer (system allocator, the caller frees it) with the entry's uncompressed bytes;
    // null with *size 0 when the entry is unknown or cannot be read whole and intact.
    unsigned char* getFileData(const std::string& name, ssize_t* size);

    std::string getFirstFilename();
    std::string getNextFilename();

    // Entry names come from outside: true only for a relative name without "..", empty
    // components of the form "//", backslashes or NUL bytes, so that joining it to a folder
    // stays inside that folder.
    static bool isSafeEntryName(const std::string& name);
    // folder + "/" + name when the name is safe, else the empty text.
    static std::string pathForEntry(const std::string& folder, const std::string& name);

private:
    ZipFile();
    ZipFile(const ZipFile&) = delete;
    ZipFile& operator=(const ZipFile&) = delete;

    ZipFilePrivate* _data;
};

} // namespace talp
