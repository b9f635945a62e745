// Whole-file readers that turn an audio file into PCM data for an OpenAL buffer.
#pragma once

#include <string>

namespace talp {

struct CDAudioData
{
    void* data = nullptr; // malloc'ed, owned by the caller; null on failure
    int size = 0;
    int format = 0;
    int sampleRate = 0;
    std::string error; // why data is null, for the caller's log line
};

// ".wav" (any case) or no extension goes to readWholeWaveFile, anything else to
// readWholeAudioFileAsPcm16.
CDAudioData readAudioFileForOpenAL(const std::string& path);
// Linear little-endian PCM of 8 or 16 bits and at most two channels, kept as stored;
// wider, big-endian or float samples decoded to 16 bits; other encodings refused.
CDAudioData readWholeWaveFile(const std::string& path);
// Any decodable file of at most two channels as 16-bit native-endian PCM.
CDAudioData readWholeAudioFileAsPcm16(const std::string& path);

} // namespace talp
