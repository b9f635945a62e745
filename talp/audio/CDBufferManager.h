// Maps effect files to sound ids (buffers) of one sound engine; released ids are
// handed out again, last released first.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace talp {

class CDSoundEngine;

class CDBufferManager
{
public:
    explicit CDBufferManager(CDSoundEngine* theSoundEngine);
    ~CDBufferManager();

    // The sound id, loading the file when asked to; -1 on failure.
    int bufferForFile(const std::string& filePath, bool create);
    void releaseBufferForFile(const std::string& filePath);
    void handleOpenALReinitialized();

private:
    std::unordered_map<std::string, int> _loadedBuffers;
    std::vector<int> _freedBuffers;
    CDSoundEngine* _soundEngine;
    int _nextBufferId = 0;
};

} // namespace talp
