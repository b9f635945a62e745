// Reads an audio file frame by frame as 16-bit signed native-endian PCM, or as its
// raw sample bytes; the file readers of both audio engines sit on it.
#pragma once

#include <cstdint>
#include <string>

struct sf_private_tag;

namespace talp {

class AudioDecoder
{
public:
    AudioDecoder() = default;
    ~AudioDecoder();
    AudioDecoder(const AudioDecoder&) = delete;
    AudioDecoder& operator=(const AudioDecoder&) = delete;

    // False when the file cannot be opened or decoded; errorCode() then says why.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return _file != nullptr; }

    int channels() const { return _channels; }
    int sampleRate() const { return _sampleRate; }
    int64_t totalFrames() const { return _frames; }
    // The bytes of every frame at `bytesPerFrame` bytes each, or -1 when there are none or more
    // than `limit` (a file whose length the decoder cannot tell claims the largest count).
    int64_t bytesOfAllFrames(int bytesPerFrame, int64_t limit = 0x7fffffff) const;

    // A RIFF wave file of little-endian (or unsigned 8-bit) linear PCM.
    bool isWave() const;
    bool isLittleEndianLinearPcm() const;
    // 8 or 16 for linear PCM of those sizes, else 0.
    int pcmBitsPerSample() const;

    // 32- or 64-bit float samples (full scale 1.0).
    bool isFloat() const;
    // Integer PCM of 8 to 32 bits or float samples, in either byte order.
    bool isLinearPcmOrFloat() const;
    // The decoder's name of the sample format, for messages.
    std::string sampleFormatName() const;

    // Frames read as 16-bit (0 at the end of the file or on an error); wider and float
    // samples are scaled down, float clipped to full scale.
    int64_t readFrames(int16_t* out, int64_t frames);
    // Bytes of the file's own sample data, undecoded.
    int64_t readRaw(void* out, int64_t bytes);
    bool seekFrame(int64_t frame);

    // For a wave file (RIFF, RIFX or RF64) that the decoder cannot open: the name of the
    // encoding its format chunk gives; "" for linear PCM, float, or a file of another kind.
    static std::string waveEncodingName(const std::string& path);

    // The decoder's error number of the last failed open (non-zero), 0 otherwise.
    long errorCode() const { return _error; }

private:
    sf_private_tag* _file = nullptr;
    int _channels = 0;
    int _sampleRate = 0;
    int64_t _frames = 0;
    int _format = 0;
    long _error = 0;
};

} // namespace talp
