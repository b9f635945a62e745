/*
 * Reads a whole sound file into one allocated block and describes it in OpenAL terms. The
 * extension picks the reader: the wave reader keeps 8 and 16 bit little-endian samples as they are
 * and hands other linear or float data to the 16-bit reader, which decodes. Each failure returns
 * with data null and the reason in error, so callers test data first.
 */
#include "talp/audio/CDAudioFileReader.h"

#include "talp/audio/AudioDecoder.h"

#include <AL/al.h>

#include <cstdlib>
#include <strings.h>

namespace talp {

namespace {

// The dot has to come after the last slash: "a.b/song" gives "", and "a.b/song.WAV" gives "WAV"
// with its case kept.
std::string extensionOf(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    size_t dot = path.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    return path.substr(dot + 1);
}

// Opens a file of at most two channels, else says why in `out`.
bool openPlayable(AudioDecoder& decoder, const std::string& path, CDAudioData& out)
{
    if (!decoder.open(path)) {
        // An encoding the decoder refuses is named, as one it opens but does not play.
        const std::string encoding = AudioDecoder::waveEncodingName(path);
        out.error = encoding.empty() ? "not a readable sound file" : "sample format \"" + encoding + "\" is not played";
        return false;
    }
    if (decoder.channels() > 2) {
        out.error = std::to_string(decoder.channels()) + " channels (at most 2 are played)";
        return false;
    }
    return true;
}

} // namespace

CDAudioData readAudioFileForOpenAL(const std::string& path)
{
    std::string ext = extensionOf(path);
    if (ext.empty() || strcasecmp(ext.c_str(), "wav") == 0) return readWholeWaveFile(path);
    return readWholeAudioFileAsPcm16(path);
}

CDAudioData readWholeWaveFile(const std::string& path)
{
    CDAudioData out;
    AudioDecoder decoder;
    if (!openPlayable(decoder, path, out)) return out;
    // Compressed encodings stop here even if the decoder could open them; the 16-bit reader has no
    // such check.
    if (!decoder.isLinearPcmOrFloat()) {
        out.error = "sample format \"" + decoder.sampleFormatName() + "\" is not played";
        return out;
    }
    int bits = decoder.pcmBitsPerSample();
    // OpenAL takes 8 and 16 bits as stored; wider and float samples go to 16 bits.
    if (bits == 0 || !decoder.isLittleEndianLinearPcm()) {
        // Closed first because the other reader opens the same path with a decoder of its own.
        decoder.close();
        return readWholeAudioFileAsPcm16(path);
    }
    // Bytes per frame are channels times bytes per sample: 16-bit stereo gives 2 * (16 / 8) = 4.
    int64_t bytes = decoder.bytesOfAllFrames(decoder.channels() * (bits / 8));
    if (bytes <= 0) {
        out.error = "no samples, or too many";
        return out;
    }
    void* data = calloc(1, static_cast<size_t>(bytes));
    if (!data) {
        out.error = "out of memory";
        return out;
    }
    decoder.readRaw(data, bytes);
    out.data = data;
    out.size = static_cast<int>(bytes);
    // Anything but 16 bits is labelled as 8 here, so other widths have to be sent to the 16-bit
    // reader above.
    out.format = (decoder.channels() > 1 ? (bits == 16 ? AL_FORMAT_STEREO16 : AL_FORMAT_STEREO8)
                                         : (bits == 16 ? AL_FORMAT_MONO16 : AL_FORMAT_MONO8));
    out.sampleRate = decoder.sampleRate();
    return out;
}

CDAudioData readWholeAudioFileAsPcm16(const std::string& path)
{
    CDAudioData out;
    AudioDecoder decoder;
    if (!openPlayable(decoder, path, out)) return out;
    int bytesPerFrame = 2 * decoder.channels();
    int64_t bytes = decoder.bytesOfAllFrames(bytesPerFrame);
    if (bytes <= 0) {
        out.error = "no samples, or too many";
        return out;
    }
    // Zeroed memory matters when fewer frames decode than totalFrames promised: size still covers
    // the full length, and the rest plays as silence.
    void* data = calloc(1, static_cast<size_t>(bytes));
    if (!data) {
        out.error = "out of memory";
        return out;
    }
    int64_t frames = decoder.readFrames(static_cast<int16_t*>(data), decoder.totalFrames());
    if (frames <= 0) {
        // Freed here because the caller owns the block only when data is returned.
        free(data);
        out.error = "no samples could be decoded";
        return out;
    }
    out.data = data;
    out.size = static_cast<int>(bytes);
    out.format = decoder.channels() > 1 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16;
    out.sampleRate = decoder.sampleRate();
    return out;
}

} // namespace talp
