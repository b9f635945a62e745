// One file to load into one sound id of a sound engine on the background loader.
#pragma once

#include "talp/foundation/Ref.h"

#include <string>

namespace talp {

class CDBufferLoadRequest : public Ref
{
public:
    static CDBufferLoadRequest* create(const std::string& filePath, int soundId);

    const std::string& filePath() const { return _filePath; }
    int soundId() const { return _soundId; }

private:
    CDBufferLoadRequest(const std::string& filePath, int soundId) : _filePath(filePath), _soundId(soundId) {}

    std::string _filePath;
    int _soundId;
};

} // namespace talp
