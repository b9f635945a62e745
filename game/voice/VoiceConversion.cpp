// The file half of the voice class: the WAV header check and the WAV <-> AMR-NB
// conversions (RFC 4867 single-channel storage format).
#include "game/voice/voice.h"

#include "talp/foundation/Log.h"

#include <opencore-amrnb/interf_dec.h>
#include <opencore-amrnb/interf_enc.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

const char kAmrMagic[] = "#!AMR\n";
// The array above also holds a terminating zero, so sizeof would count 7 and write one byte too
// many.
const size_t kAmrMagicSize = 6;
// 160 samples at 8 kHz are 20 ms, the span of one AMR-NB frame; encoder and decoder both work in
// whole frames of this length.
const int kFrameSamples = 160;
// Payload bytes after the header byte, by frame type 0..8 (the AMR-NB modes and SID).
const int kFrameBytes[] = {12, 13, 15, 17, 19, 20, 26, 31, 5};
const int kNoDataFrame = 15;

// Built byte by byte, so it works at any alignment and on any byte order. Each byte is widened
// before its shift, as p[3] << 24 on a plain int could run into the sign bit.
uint32_t le32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t le16(const uint8_t* p)
{
    return uint16_t(p[0] | p[1] << 8);
}
void put32(uint8_t* p, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        p[i] = uint8_t(v >> (8 * i));
}
void put16(uint8_t* p, uint16_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
}

// Loads the whole file into memory. An empty file still counts as read, so callers check the size
// themselves.
bool readFile(const std::string& path, std::vector<uint8_t>& out)
{
    std::ifstream f(path, std::ios::binary);
    if (!f) return false;
    out.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    return !f.bad();
}

// An error stays in ec and is dropped: if the folder cannot be made, the fopen that follows fails
// and reports it. A bare file name has no parent folder and is skipped.
void makeFolderOf(const std::string& path)
{
    std::error_code ec;
    auto folder = std::filesystem::path(path).parent_path();
    if (!folder.empty()) std::filesystem::create_directories(folder, ec);
}

// A conversion's output: written beside the target and renamed over it only once whole, so a
// full disk or a failed conversion never leaves a cut file under the target's name.
class OutputFile
{
public:
    // A failed open leaves _file null, so callers must test get() before they write.
    explicit OutputFile(const std::string& target) : _target(target), _part(target + ".part")
    {
        makeFolderOf(target);
        _file = std::fopen(_part.c_str(), "wb");
        if (!_file)
            talp::logError("[VOICE] Error: failed to create output file %s: %s", _part.c_str(), std::strerror(errno));
    }
    // Covers early exits and failed commits alike: unless the rename succeeded, the part file
    // goes. The target itself is not touched, so an older file of that name outlives a failed
    // conversion.
    ~OutputFile()
    {
        if (_file) std::fclose(_file);
        if (!_committed) std::remove(_part.c_str());
    }
    FILE* get() const { return _file; }
    // Closes the file and, when `ok`, gives it the target's name; false (logged) on any failure.
    bool commit(bool ok)
    {
        if (!_file) return false;
        // ferror catches an fwrite that failed earlier, while a full disk may show only in fflush
        // or fclose, so all three are checked before the rename. errno is saved at once because
        // fclose may overwrite it.
        const bool flushed = std::fflush(_file) == 0 && !std::ferror(_file);
        const int err = errno;
        const bool closed = std::fclose(_file) == 0;
        _file = nullptr;
        if (ok && (!flushed || !closed)) {
            talp::logError("[VOICE] Error: writing %s failed: %s", _part.c_str(), std::strerror(flushed ? errno : err));
            return false;
        }
        if (!ok) return false;
        if (std::rename(_part.c_str(), _target.c_str()) != 0) {
            talp::logError("[VOICE] Error: cannot name the output %s: %s", _target.c_str(), std::strerror(errno));
            return false;
        }
        _committed = true;
        return true;
    }

private:
    std::string _target;
    std::string _part;
    FILE* _file = nullptr;
    bool _committed = false;
};

// The 44-byte header of an 8 kHz mono 16-bit file with `samples` samples.
void wavHeader(uint8_t* h, uint32_t samples)
{
    // Two bytes a sample: 160 samples give a data size of 320 and a RIFF size of 356, which is the
    // whole file less its first 8 bytes.
    uint32_t data = samples * 2;
    std::memcpy(h, "RIFF", 4);
    put32(h + 4, 36 + data);
    std::memcpy(h + 8, "WAVEfmt ", 8);
    put32(h + 16, 16);
    put16(h + 20, 1);
    put16(h + 22, 1);
    put32(h + 24, 8000);
    put32(h + 28, 16000);
    put16(h + 32, 2);
    put16(h + 34, 16);
    std::memcpy(h + 36, "data", 4);
    put32(h + 40, data);
}

} // namespace

// Walks the chunks instead of assuming a 44-byte header, so extra chunks before fmt or between fmt
// and data are passed over. Rate, channels and bits are filled in before the format is judged and
// may be set on a false return; dataOffset and dataSize are set on success only. Each output
// pointer may be null.
bool voice::parseWavHeader(const uint8_t* data, size_t length, size_t* dataOffset, int* sampleRate, int* channels,
                           int* bitsPerSample, size_t* dataSize)
{
    if (length <= 43 || std::memcmp(data, "RIFF", 4) != 0) {
        talp::logError("[VOICE] Error: not a RIFF file");
        return false;
    }
    if (std::memcmp(data + 8, "WAVE", 4) != 0) {
        talp::logError("[VOICE] Error: not a WAVE file");
        return false;
    }
    // Chunks: 4-byte id, 4-byte size, the body padded to an even length.
    auto findChunk = [&](size_t from, const char* id, size_t* body, uint32_t* size) {
        size_t pos = from;
        while (pos + 8 <= length) {
            uint32_t n = le32(data + pos + 4);
            if (std::memcmp(data + pos, id, 4) == 0) {
                *body = pos + 8;
                *size = n;
                return true;
            }
            // Added up in 64 bits, as a huge size field could wrap a 32-bit size_t and send the
            // walk backwards. A 5-byte body in the chunk at 12 puts the next chunk at 12 + 8 + 5 +
            // 1 = 26.
            uint64_t next = uint64_t(pos) + 8 + n + (n & 1);
            if (next > length) break;
            pos = size_t(next);
        }
        return false;
    };
    size_t fmt = 0;
    uint32_t fmtSize = 0;
    // The chunks start at 12, behind the RIFF id, its size and the WAVE id. The fields read below
    // end 16 bytes into the fmt body, so that much must be both declared and present.
    if (!findChunk(12, "fmt ", &fmt, &fmtSize) || fmtSize < 16 || fmt + 16 > length) {
        talp::logError("[VOICE] Error: fmt chunk not found");
        return false;
    }
    int ch = le16(data + fmt + 2);
    int rate = int(le32(data + fmt + 4));
    int bits = le16(data + fmt + 14);
    if (channels) *channels = ch;
    if (sampleRate) *sampleRate = rate;
    if (bitsPerSample) *bitsPerSample = bits;
    if (rate != 8000 || ch != 1 || bits != 16) {
        talp::logError("[VOICE] Error: WAV format must be 8kHz, 1 channel, 16-bit PCM (got %dHz, %dch, %dbit)", rate,
                       ch, bits);
        return false;
    }
    size_t body = 0;
    uint32_t size = 0;
    // The search for data resumes behind fmt, so a data chunk placed ahead of fmt is not found.
    uint64_t afterFmt = uint64_t(fmt) + fmtSize + (fmtSize & 1);
    if (afterFmt > length || !findChunk(size_t(afterFmt), "data", &body, &size)) {
        talp::logError("[VOICE] Error: data chunk not found");
        return false;
    }
    if (dataOffset) *dataOffset = body;
    // Streamed files leave the size 0 or too large; then the audio runs to the end.
    if (dataSize) *dataSize = (size == 0 || uint64_t(body) + size > length) ? length - body : size;
    return true;
}

// Encodes the file frame by frame into the part file and lets commit settle the result.
// convertInBackground runs it on a worker thread, so its working state stays in locals.
bool voice::doConvertWavToAmr(const std::string& inPath, const std::string& outPath)
{
    talp::log("[VOICE] Converting WAV to AMR: %s -> %s", inPath.c_str(), outPath.c_str());
    std::vector<uint8_t> wav;
    if (!readFile(inPath, wav) || wav.size() <= 43) {
        talp::logError("[VOICE] Error: invalid WAV file or file too small");
        return false;
    }
    size_t offset = 0, size = 0;
    int rate = 0, ch = 0, bits = 0;
    if (!parseWavHeader(wav.data(), wav.size(), &offset, &rate, &ch, &bits, &size)) return false;
    // An odd last byte is dropped: 321 bytes make 160 samples.
    size_t samples = size / 2;
    if (samples == 0) {
        talp::logError("[VOICE] Error: no audio data in WAV file");
        return false;
    }
    // The 0 turns discontinuous transmission off, so silence is coded as full frames too.
    void* enc = Encoder_Interface_init(0);
    if (!enc) {
        talp::logError("[VOICE] Error: failed to initialize encoder");
        return false;
    }
    // From here on the encoder must be freed by hand on each way out, while the output cleans up
    // after itself.
    OutputFile output(outPath);
    FILE* out = output.get();
    if (!out) {
        Encoder_Interface_exit(enc);
        return false;
    }
    bool ok = std::fwrite(kAmrMagic, 1, kAmrMagicSize, out) == kAmrMagicSize;
    size_t done = 0;
    const uint8_t* pcm = wav.data() + offset;
    while (ok && done < samples) {
        // The zeros pad a short last frame: 200 samples make two frames, the second with 40
        // samples and 120 zeros. done counts real samples only and ends at 200.
        short frame[kFrameSamples] = {0};
        size_t n = std::min<size_t>(kFrameSamples, samples - done);
        for (size_t i = 0; i < n; ++i)
            frame[i] = short(le16(pcm + 2 * (done + i)));
        // An MR122 frame takes 32 bytes, the header byte and 31 of payload, so 64 is ample.
        unsigned char encoded[64];
        int bytes = Encoder_Interface_Encode(enc, MR122, frame, encoded, 0);
        if (bytes <= 0) {
            talp::log("[VOICE] Warning: encoding returned 0 bytes at sample %d", int(done));
            ok = false;
            break;
        }
        ok = std::fwrite(encoded, 1, size_t(bytes), out) == size_t(bytes);
        done += n;
    }
    ok = output.commit(ok);
    Encoder_Interface_exit(enc);
    talp::log("[VOICE] WAV to AMR conversion completed: %s (%d samples processed)", ok ? "success" : "failed",
              int(done));
    return ok;
}

// The sample count is known only after the last frame, so a header with no samples goes out first
// and is overwritten at the end. An unknown frame type or a frame cut short ends the loop without
// an error, and what was decoded before it is kept.
bool voice::doConvertAmrToWav(const std::string& inPath, const std::string& outPath)
{
    talp::log("[VOICE] Converting AMR to WAV: %s -> %s", inPath.c_str(), outPath.c_str());
    std::vector<uint8_t> amr;
    if (!readFile(inPath, amr) || amr.size() <= 5) {
        talp::logError("[VOICE] Error: invalid AMR file or file too small");
        return false;
    }
    if (amr.size() < kAmrMagicSize || std::memcmp(amr.data(), kAmrMagic, kAmrMagicSize) != 0) {
        talp::logError("[VOICE] Error: invalid AMR file header");
        return false;
    }
    void* dec = Decoder_Interface_init();
    if (!dec) {
        talp::logError("[VOICE] Error: failed to initialize decoder");
        return false;
    }
    OutputFile output(outPath);
    FILE* out = output.get();
    if (!out) {
        Decoder_Interface_exit(dec);
        return false;
    }
    uint8_t header[44];
    wavHeader(header, 0);
    bool ok = std::fwrite(header, 1, sizeof(header), out) == sizeof(header);
    uint32_t samples = 0;
    size_t pos = kAmrMagicSize;
    while (ok && pos < amr.size()) {
        // The type sits in bits 3 to 6 of the header byte: 0x3C gives 7, hence a frame of 1 + 31 =
        // 32 bytes.
        int type = (amr[pos] >> 3) & 0x0F;
        // A frame with no data carries no speech: skip its header byte and go on.
        if (type == kNoDataFrame) {
            ++pos;
            continue;
        }
        // Types 9 to 14 have no entry in kFrameBytes; without a known length the start of the next
        // frame cannot be found either.
        if (type > 8) break;
        size_t frameSize = 1 + size_t(kFrameBytes[type]);
        if (pos + frameSize > amr.size()) break;
        short pcm[kFrameSamples];
        // The decoder gets the frame from its header byte on, as it reads the type there itself.
        Decoder_Interface_Decode(dec, amr.data() + pos, pcm, 0);
        uint8_t bytes[2 * kFrameSamples];
        for (int i = 0; i < kFrameSamples; ++i)
            put16(bytes + 2 * i, uint16_t(pcm[i]));
        ok = std::fwrite(bytes, 1, sizeof(bytes), out) == sizeof(bytes);
        samples += kFrameSamples;
        pos += frameSize;
    }
    Decoder_Interface_exit(dec);
    if (ok) {
        // Two decoded frames give 320 samples, so the final header says 640 bytes of data and a
        // RIFF size of 676.
        wavHeader(header, samples);
        ok = std::fseek(out, 0, SEEK_SET) == 0 && std::fwrite(header, 1, sizeof(header), out) == sizeof(header);
    }
    // A file with nothing but the magic or no-data frames gets here with ok still true; clearing
    // it makes commit leave the part file to be removed.
    if (ok && samples == 0) {
        talp::logError("[VOICE] Error: no AMR frames decoded");
        ok = false;
    }
    ok = output.commit(ok);
    talp::log("[VOICE] AMR to WAV conversion completed: %d samples", int(samples));
    return ok;
}
