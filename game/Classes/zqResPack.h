// One resource pack file: named entries stored back to back with a name-ordered
// index at the end. Read from a file or from a memory image, or written anew.
#pragma once

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>

struct zqResPackEntry
{
    std::string name;
    int32_t offset = 0;
    int32_t size = 0;
    int16_t info1 = 0;
    int16_t info2 = 0;
    int16_t info3 = 0;
    int16_t info4 = 0;
    uint8_t flag = 0;
};

class zqResPack
{
public:
    enum Mode
    {
        kReadFile = 0,
        kReadMemory = 1,
        kWrite = 2,
    };
    enum Status
    {
        kDone = 1,
        kCannotOpen = 2,
        kBadIndex = 3,
        kCannotCreate = 4,
        kFailed = 5,
    };

    static constexpr int kHeaderSize = 16;

    zqResPack() = default;
    ~zqResPack();
    zqResPack(const zqResPack&) = delete;
    zqResPack& operator=(const zqResPack&) = delete;

    // Mode 1 takes ownership of memoryImage (system allocator, freed on close) whatever the outcome.
    int open(int mode, const std::string& path, unsigned char* memoryImage = nullptr, size_t memoryLength = 0);

    const zqResPackEntry* findEntry(const std::string& name) const;
    // A new buffer (delete[]) of the entry's size; null and status 5 when missing or unreadable.
    unsigned char* read(const std::string& name, const zqResPackEntry* entry, bool ownHandle, int32_t* length,
                        int* status);

    int addEntry(const std::string& name, const unsigned char* bytes, int32_t length, int16_t info1, int16_t info2,
                 int16_t info3, int16_t info4, uint8_t flag);
    int finish();
    void close();

    int getMode() const { return _mode; }
    const std::string& getPath() const { return _path; }
    const std::map<std::string, zqResPackEntry>& getIndex() const { return _index; }

private:
    int openFile(const std::string& path);
    int openMemory(unsigned char* image, size_t length);
    int openWrite(const std::string& path);
    // Fills the index from the bytes that start at the index offset; false when any field
    // points outside those bytes or any entry's data outside the pack's packSize bytes.
    bool parseIndex(const unsigned char* bytes, uint64_t length, uint64_t packSize);

    int _mode = -1;
    std::string _path;
    FILE* _file = nullptr;
    FILE* _ownFile = nullptr;
    unsigned char* _buffer = nullptr;
    size_t _bufferLength = 0;
    bool _writeFailed = false;
    std::map<std::string, zqResPackEntry> _index;
};
