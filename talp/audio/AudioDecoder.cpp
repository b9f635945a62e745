#include "talp/audio/AudioDecoder.h"

#include <sndfile.h>

namespace talp {

AudioDecoder::~AudioDecoder()
{
    close();
}

bool AudioDecoder::open(const std::string& path)
{
    close();
    SF_INFO info{};
    _file = sf_open(path.c_str(), SFM_READ, &info);
    if (!_file) {
        _error = sf_error(nullptr);
        if (_error == 0) _error = -1;
        return false;
    }
    // A header-only file with no usable rate cannot be played.
    if (info.samplerate <= 0 || info.channels <= 0) {
        sf_close(_file);
        _file = nullptr;
        _error = SF_ERR_UNRECOGNISED_FORMAT;
        return false;
    }
    _error = 0;
    _channels = info.channels;
    _sampleRate = info.samplerate;
    _frames = info.frames;
    _format = info.format;
    return true;
}

void AudioDecoder::close()
{
    if (_file) {
        sf_close(_file);
        _file = nullptr;
    }
    _channels = 0;
    _sampleRate = 0;
    _frames = 0;
    _format = 0;
}

bool AudioDecoder::isWave() const
{
    return (_format & SF_FORMAT_TYPEMASK) == SF_FORMAT_WAV;
}

bool AudioDecoder::isLittleEndianLinearPcm() const
{
    int sub = _format & SF_FORMAT_SUBMASK;
    bool pcm = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 || sub == SF_FORMAT_PCM_16 ||
               sub == SF_FORMAT_PCM_24 || sub == SF_FORMAT_PCM_32;
    // RIFX is the big-endian flavour of RIFF.
    return pcm && (_format & SF_FORMAT_ENDMASK) != SF_ENDIAN_BIG;
}

int AudioDecoder::pcmBitsPerSample() const
{
    switch (_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
        return 8;
    case SF_FORMAT_PCM_16:
        return 16;
    default:
        return 0;
    }
}

int64_t AudioDecoder::readFrames(int16_t* out, int64_t frames)
{
    if (!_file || frames <= 0) return 0;
    sf_count_t n = sf_readf_short(_file, out, frames);
    return n < 0 ? 0 : n;
}

int64_t AudioDecoder::readRaw(void* out, int64_t bytes)
{
    if (!_file || bytes <= 0) return 0;
    sf_count_t n = sf_read_raw(_file, out, bytes);
    return n < 0 ? 0 : n;
}

bool AudioDecoder::seekFrame(int64_t frame)
{
    if (!_file) return false;
    return sf_seek(_file, frame, SEEK_SET) >= 0;
}

} // namespace talp
