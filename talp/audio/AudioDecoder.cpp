/*
 * Wraps libsndfile to hand out audio as 16-bit samples or raw bytes. A successful open() fills the
 * format fields that the queries and reads depend on, and close() zeroes them. Reads and seeks
 * move one shared file position, so mixing them on one decoder affects where the next read starts.
 * Apart from that, wave headers are parsed by hand to name an encoding that libsndfile refuses.
 */
#include "talp/audio/AudioDecoder.h"

#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace talp {

namespace {

// Wave format tags and the decoder's codes of those encodings, for their names.
struct WaveTag
{
    unsigned tag;
    int subformat;
};
const WaveTag kWaveTags[] = {
    {0x0002, SF_FORMAT_MS_ADPCM},      {0x0006, SF_FORMAT_ALAW},           {0x0007, SF_FORMAT_ULAW},
    {0x0011, SF_FORMAT_IMA_ADPCM},     {0x0031, SF_FORMAT_GSM610},         {0x0040, SF_FORMAT_G721_32},
    {0x0050, SF_FORMAT_MPEG_LAYER_II}, {0x0055, SF_FORMAT_MPEG_LAYER_III},
};

// Builds the value from its lowest byte up; for big-endian input that byte is the last. The bytes
// 00 11 read as big-endian give 0x0011, as do 11 00 read as little-endian.
unsigned readWord(const unsigned char* p, int bytes, bool big)
{
    unsigned v = 0;
    for (int i = 0; i < bytes; ++i)
        v |= unsigned(p[big ? bytes - 1 - i : i]) << (8 * i);
    return v;
}

std::string subformatName(int subformat)
{
    SF_FORMAT_INFO info{};
    info.format = subformat;
    // This lookup goes to the library's own format table, so it needs no open file.
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) return info.name;
    return std::string();
}

} // namespace

std::string AudioDecoder::waveEncodingName(const std::string& path)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return std::string();
    unsigned char head[12];
    unsigned tag = 0;
    bool found = false;
    if (fread(head, 1, sizeof(head), f) == sizeof(head) && std::memcmp(head + 8, "WAVE", 4) == 0 &&
        (std::memcmp(head, "RIFF", 4) == 0 || std::memcmp(head, "RIFX", 4) == 0 || std::memcmp(head, "RF64", 4) == 0)) {
        const bool big = std::memcmp(head, "RIFX", 4) == 0;
        // The format chunk comes early; a file that hides it further is not named.
        for (int chunk = 0; chunk < 64 && !found; ++chunk) {
            unsigned char ch[8];
            if (fread(ch, 1, sizeof(ch), f) != sizeof(ch)) break;
            const unsigned size = readWord(ch + 4, 4, big);
            if (std::memcmp(ch, "fmt ", 4) != 0) {
                // RIFF pads chunks to an even length, so a chunk of 5 bytes is skipped as 6.
                if (fseek(f, long(size) + (size & 1), SEEK_CUR) != 0) break;
                continue;
            }
            unsigned char fmt[40] = {};
            const size_t got = fread(fmt, 1, size < sizeof(fmt) ? size : sizeof(fmt), f);
            if (got < 2) break;
            tag = readWord(fmt, 2, big);
            // The extensible form gives the tag as the first two bytes of its sub-format.
            if (tag == 0xFFFE) {
                // The sub-format starts at byte 24, so its two tag bytes need at least 26 bytes of
                // chunk.
                if (got < 26) break;
                tag = readWord(fmt + 24, 2, big);
            }
            found = true;
        }
    }
    fclose(f);
    if (!found || tag == 0x0001 || tag == 0x0003) return std::string();
    for (const WaveTag& t : kWaveTags) {
        if (t.tag != tag) continue;
        std::string name = subformatName(t.subformat);
        // A tag whose name the library does not know falls through to the numeric text below, as
        // does a tag outside the table.
        if (!name.empty()) return name;
    }
    char code[32];
    snprintf(code, sizeof(code), "wave format tag 0x%04x", tag);
    return code;
}

AudioDecoder::~AudioDecoder()
{
    close();
}

bool AudioDecoder::open(const std::string& path)
{
    // Closing first zeroes the format fields, and they are set again on success alone, so a failed
    // open leaves a closed decoder with no channels and no rate.
    close();
    SF_INFO info{};
    _file = sf_open(path.c_str(), SFM_READ, &info);
    if (!_file) {
        // With no handle to ask, libsndfile reports the error of the failed open through a null
        // one. The -1 keeps errorCode() non-zero after a failure.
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

int64_t AudioDecoder::bytesOfAllFrames(int bytesPerFrame, int64_t limit) const
{
    // Dividing the limit avoids overflow in the product: with the default limit and 4 bytes per
    // frame, 536870911 frames pass and one more gives -1.
    if (_frames <= 0 || bytesPerFrame <= 0 || _frames > limit / bytesPerFrame) return -1;
    return _frames * bytesPerFrame;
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

bool AudioDecoder::isFloat() const
{
    int sub = _format & SF_FORMAT_SUBMASK;
    return sub == SF_FORMAT_FLOAT || sub == SF_FORMAT_DOUBLE;
}

bool AudioDecoder::isLinearPcmOrFloat() const
{
    switch (_format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_S8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
    case SF_FORMAT_FLOAT:
    case SF_FORMAT_DOUBLE:
        return true;
    default:
        return false;
    }
}

std::string AudioDecoder::sampleFormatName() const
{
    SF_FORMAT_INFO info{};
    info.format = _format & SF_FORMAT_SUBMASK;
    // A closed decoder skips the lookup and gets the numeric text.
    if (_file && sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof(info)) == 0 && info.name) return info.name;
    char code[32];
    snprintf(code, sizeof(code), "sample format 0x%04x", info.format);
    return code;
}

// The buffer must hold frames times channels samples. Integer formats are converted by libsndfile
// in one call; float ones go through a work buffer of 4096 frames, so 10000 frames are read as
// 4096, 4096 and 1808.
int64_t AudioDecoder::readFrames(int16_t* out, int64_t frames)
{
    if (!_file || frames <= 0) return 0;
    if (!isFloat()) {
        sf_count_t n = sf_readf_short(_file, out, frames);
        return n < 0 ? 0 : n;
    }
    // Float samples read as short are not scaled unless asked, and asking scales by the
    // file's peak; full scale is 1.0, so the conversion is done here.
    std::vector<float> work(static_cast<size_t>(4096 * _channels));
    int64_t done = 0;
    while (done < frames) {
        sf_count_t want = frames - done < 4096 ? frames - done : 4096;
        sf_count_t n = sf_readf_float(_file, work.data(), want);
        if (n <= 0) break;
        int16_t* to = out + done * _channels;
        for (sf_count_t i = 0; i < n * _channels; ++i) {
            float v = work[static_cast<size_t>(i)] * 32767.0f;
            // The negated test is true for NaN as well, which a plain "less than" would let
            // through to lrint. Clamping comes before the cast so the value fits: 1.5 becomes
            // 49150.5 and is cut to 32767.
            if (!(v > -32768.0f)) v = -32768.0f; // also NaN
            if (v > 32767.0f) v = 32767.0f;
            to[i] = static_cast<int16_t>(std::lrint(v));
        }
        done += n;
        // A short read means the data has ended, so no further call is made.
        if (n < want) break;
    }
    return done;
}

int64_t AudioDecoder::readRaw(void* out, int64_t bytes)
{
    if (!_file || bytes <= 0) return 0;
    // libsndfile expects a whole number of frames here, for example a multiple of 4 bytes for
    // 16-bit stereo.
    sf_count_t n = sf_read_raw(_file, out, bytes);
    return n < 0 ? 0 : n;
}

bool AudioDecoder::seekFrame(int64_t frame)
{
    if (!_file) return false;
    // The position counts frames, not samples; libsndfile returns -1 for a seek it cannot do.
    return sf_seek(_file, frame, SEEK_SET) >= 0;
}

} // namespace talp
