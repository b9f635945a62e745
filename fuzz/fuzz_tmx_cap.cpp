// TMX maps near the reader's cell cap (2^26 cells a layer): the input picks a layer size
// around the cap (or of 2^22 cells), an encoding (zstd, zlib, gzip, plain base64, CSV) and
// data of the right length, a few GIDs more or fewer, cut short, or the input's own bytes
// (streams for layers past 2^22 cells are short); the map is read, built in the chosen
// classes and the fast one drawn at the origin and at its far corner.
//
// Input: [encoding] [size] [data mode] [delta] [classes] [GID pattern or data bytes ...]
#include "FuzzImages.h"
#include "FuzzSupport.h"
#include "FuzzView.h"
#include "talp/effects/FastTMXLayer.h"
#include "talp/effects/FastTMXTiledMap.h"
#include "talp/effects/TMXTiledMap.h"
#include "talp/foundation/ReleasePool.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"

#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>
#include <zstd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

std::string s_folder;

const char kBase64[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

std::string base64(const std::string& bytes)
{
    std::string out;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
        uint32_t v = 0;
        for (size_t k = 0; k < 3; ++k)
            v = (v << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0);
        for (size_t k = 0; k < 4; ++k)
            out += k <= n ? kBase64[(v >> (18 - 6 * k)) & 63] : '=';
    }
    return out;
}

// Layer sizes at, around and past the cap.
const long long kSizes[][2] = {
    {8192, 8192},  {8192, 8193},  {1 << 26, 1},  {1, 1 << 26}, {8191, 8193}, {(1 << 26) / 3, 3},
    {65536, 1024}, {1024, 65537}, {16385, 4095}, {4096, 4096}, {129, 520},   {5, 3300},
    {2048, 2048},  {1 << 22, 1},  {16384, 256},  {113, 37117},
};
constexpr size_t kSizeCount = sizeof(kSizes) / sizeof(kSizes[0]);

// The GIDs of streams of millions of cells, flags and a GID past the tile set among them.
const std::vector<uint32_t> kBigPattern = {1, 2, 0, 3, 0x80000004u, 4, 0x40000001u, 9};

// The GIDs, `count` of them, repeating the pattern, as little-endian bytes fed to `sink`
// a piece at a time, so no 256 MiB buffer is made here; the piece is made once.
template <class Sink> void eachPiece(const std::vector<uint32_t>& pattern, long long count, Sink sink)
{
    std::string piece;
    const size_t repeats = 16384 / pattern.size() + 1;
    for (size_t r = 0; r < repeats; ++r)
        for (uint32_t gid : pattern)
            for (int shift = 0; shift < 32; shift += 8)
                piece += char((gid >> shift) & 0xFF);
    const long long perPiece = static_cast<long long>(repeats * pattern.size());
    for (long long made = 0; made < count;) {
        const long long n = count - made < perPiece ? count - made : perPiece;
        made += n;
        sink(n == perPiece ? piece : piece.substr(0, static_cast<size_t>(n) * 4), made == count);
    }
}

std::string zstdOf(const std::vector<uint32_t>& pattern, long long count)
{
    std::string frame;
    ZSTD_CCtx* cctx = ZSTD_createCCtx();
    ZSTD_CCtx_setParameter(cctx, ZSTD_c_compressionLevel, 1);
    std::vector<char> out(ZSTD_CStreamOutSize());
    bool failed = false;
    eachPiece(pattern, count, [&](const std::string& piece, bool last) {
        ZSTD_inBuffer in{piece.data(), piece.size(), 0};
        size_t left = 0;
        do {
            ZSTD_outBuffer o{out.data(), out.size(), 0};
            left = ZSTD_compressStream2(cctx, &o, &in, last ? ZSTD_e_end : ZSTD_e_continue);
            if (ZSTD_isError(left)) {
                failed = true;
                return;
            }
            frame.append(out.data(), o.pos);
        } while (last ? left != 0 : in.pos < in.size);
    });
    ZSTD_freeCCtx(cctx);
    return failed ? std::string() : frame;
}

std::string deflateOf(const std::vector<uint32_t>& pattern, long long count, bool gzip)
{
    std::string stream;
    z_stream z{};
    if (deflateInit2(&z, 1, Z_DEFLATED, gzip ? 31 : 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return stream;
    std::vector<unsigned char> out(1 << 16);
    eachPiece(pattern, count, [&](const std::string& piece, bool last) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(piece.data()));
        z.avail_in = static_cast<uInt>(piece.size());
        int result = Z_OK;
        do {
            z.next_out = out.data();
            z.avail_out = static_cast<uInt>(out.size());
            result = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
            stream.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
        } while (last ? result == Z_OK : z.avail_out == 0);
    });
    deflateEnd(&z);
    return stream;
}

void drawAt(talp::Node* map, const talp::Vec2& position)
{
    talp::Director* director = talp::Director::getInstance();
    talp::Renderer* renderer = director->getRenderer();
    map->setPosition(position);
    map->visit(renderer, director->getMatrix(talp::MATRIX_STACK_MODELVIEW), talp::Node::FLAGS_TRANSFORM_DIRTY);
    renderer->render();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const bool view = fuzz::attachHeadlessView();
    if (!view) std::fprintf(stderr, "fuzz: no headless GL view\n");
    const char* tmp = getenv("TMPDIR");
    s_folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/talp-fuzz-cap-" + std::to_string(getpid());
    mkdir(s_folder.c_str(), 0700);
    // The tile set image the maps name: a white 64 x 16 sheet of four 16 x 16 tiles.
    const std::string image = fuzz::whitePng(64, 16);
    if (FILE* f = std::fopen((s_folder + "/tiles.png").c_str(), "wb")) {
        std::fwrite(image.data(), 1, image.size(), f);
        std::fclose(f);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 5) return 0;
    const int encoding = data[0] % 5;
    const long long width = kSizes[data[1] % kSizeCount][0], height = kSizes[data[1] % kSizeCount][1];
    const int mode = data[2] % 4;
    const int delta = static_cast<int8_t>(data[3]);
    const int classes = data[4];
    const std::string rest(reinterpret_cast<const char*>(data) + 5, size - 5);

    std::vector<uint32_t> pattern;
    for (size_t i = 0; i + 4 <= rest.size() && pattern.size() < 64; i += 4)
        pattern.push_back(uint32_t(uint8_t(rest[i])) | uint32_t(uint8_t(rest[i + 1])) << 8 |
                          uint32_t(uint8_t(rest[i + 2])) << 16 | uint32_t(uint8_t(rest[i + 3])) << 24);
    if (pattern.empty()) pattern.push_back(1);
    // Mode 0 the right count, 1 delta GIDs more or fewer, 2 the right stream cut short by
    // delta bytes, 3 the input's own bytes as the data.
    const long long cells = width * height;
    long long count = mode == 1 ? cells + delta : cells;
    // Making and reading hundreds of MiB outlasts a run's time on a busy machine: streams
    // for layers past 2^22 cells are short ones (which the reader must refuse before it
    // allocates); whole ones are read and drawn up to 2^22 cells.
    if (count > (1 << 22)) count = (1 << 22) + delta;

    std::string payload, dataElement;
    if (encoding == 4) {
        // CSV of that many small GIDs: kept to inputs that stay small.
        std::string csv;
        const long long n = mode == 3 ? static_cast<long long>(rest.size()) : (count < 70000 ? count : 70000);
        for (long long i = 0; i < n && n > 0; ++i)
            csv += (i ? "," : "") + std::to_string(mode == 3 ? uint8_t(rest[static_cast<size_t>(i)])
                                                             : pattern[static_cast<size_t>(i) % pattern.size()]);
        dataElement = "<data encoding=\"csv\">" + csv + "</data>";
    } else {
        if (mode == 3) {
            payload = rest;
        } else if (count > 0) {
            // Streams of millions of GIDs take a while to make: those use one pattern and
            // are made once, so the time goes to reading them.
            static std::map<std::pair<int, long long>, std::string> made;
            const bool big = count > (1 << 20);
            std::string* cached = big ? &made[std::make_pair(encoding, count)] : nullptr;
            if (cached && !cached->empty()) {
                payload = *cached;
            } else {
                const std::vector<uint32_t>& gids = big ? kBigPattern : pattern;
                if (encoding == 0) payload = zstdOf(gids, count);
                if (encoding == 1 || encoding == 2) payload = deflateOf(gids, count, encoding == 2);
                if (cached) *cached = payload;
            }
            // Plain base64 of 256 MiB is no small file: kept to a few GIDs.
            if (encoding == 3)
                eachPiece(pattern, count < 70000 ? count : 70000, [&](const std::string& p, bool) { payload += p; });
        }
        if (mode == 2) payload.resize(payload.size() > size_t(delta & 0x7F) ? payload.size() - (delta & 0x7F) : 0);
        static const char* const kCompression[] = {" compression=\"zstd\"", " compression=\"zlib\"",
                                                   " compression=\"gzip\"", ""};
        dataElement =
            std::string("<data encoding=\"base64\"") + kCompression[encoding] + ">" + base64(payload) + "</data>";
    }
    const std::string w = std::to_string(width), h = std::to_string(height);
    const std::string text = "<map orientation=\"orthogonal\" width=\"" + w + "\" height=\"" + h +
                             "\" tilewidth=\"16\" tileheight=\"16\"><tileset firstgid=\"1\" name=\"t\" "
                             "tilewidth=\"16\" tileheight=\"16\"><image source=\"tiles.png\"/></tileset>"
                             "<layer name=\"cap\" width=\"" +
                             w + "\" height=\"" + h + "\">" + dataElement +
                             "</layer><layer name=\"small\" width=\"2\" height=\"1\"><data "
                             "encoding=\"csv\">1,2</data></layer></map>";

    if (classes & 1) talp::TMXTiledMap::createWithXML(text, s_folder);
    if (classes & 2) {
        if (auto* map = talp::experimental::FastTMXTiledMap::createWithXML(text, s_folder)) {
            drawAt(map, talp::Vec2::ZERO);
            // The far corner, then back.
            const talp::Size& content = map->getContentSize();
            drawAt(map, talp::Vec2(64 - content.width, 64 - content.height));
            if (auto* layer = map->getLayer("cap")) layer->setTileGID(2, talp::Vec2(float(width - 1), 0));
            drawAt(map, talp::Vec2(64 - content.width, 64 - content.height));
        }
    }
    talp::ReleasePoolStack::getInstance()->getCurrentPool()->clear();
    return 0;
}
