// Decoding a 2048 x 2048 RGBA PNG through Image against libpng's simplified reader.
#include "talp/platform/Image.h"

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>
#include <vector>

namespace {

// Both benchmarks decode the same bytes from pngBytes(), which builds them on the first call,
// ahead of the timed loop. The Image side creates and releases an object in each iteration, while
// the libpng side keeps writing into one buffer allocated beforehand.
constexpr int kSize = 2048;

// A PNG of gradients and noise, encoded once through the engine's own writer.
const std::vector<unsigned char>& pngBytes()
{
    static std::vector<unsigned char> bytes;
    // Empty means not made yet, so a failed save or short read is tried again on the next call.
    if (!bytes.empty()) return bytes;
    std::vector<unsigned char> px((size_t)kSize * kSize * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); i += 4) {
        const size_t p = i / 4;
        // Unsigned wraparound and a fixed seed give the same noise on every run.
        seed = seed * 1664525u + 1013904223u;
        // Column 0 to 2047 divided by 8 spans 0 to 255: column 17 gives 2.
        px[i] = (unsigned char)(p % kSize / 8);
        px[i + 1] = (unsigned char)(p / kSize / 8);
        // Six of the top eight bits are kept, so blue stays within 0 to 63.
        px[i + 2] = (unsigned char)(seed >> 24 & 0x3F);
        px[i + 3] = 255;
    }
    talp::Image* image = new talp::Image();
    image->initWithRawPixels(px.data(), (ssize_t)px.size(), kSize, kSize, 8, false);
    char path[] = "/tmp/bench_images_pngXXXXXX.png";
    // The 4 is the length of ".png", which mkstemps leaves in place after the characters it
    // replaces.
    const int fd = mkstemps(path, 4);
    if (fd >= 0) close(fd);
    if (image->saveToFile(path, false)) {
        FILE* f = fopen(path, "rb");
        if (f) {
            fseek(f, 0, SEEK_END);
            bytes.resize((size_t)ftell(f));
            fseek(f, 0, SEEK_SET);
            if (fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) bytes.clear();
            fclose(f);
        }
    }
    remove(path);
    image->release();
    return bytes;
}

void BM_ImageDecodePng(benchmark::State& state)
{
    const auto& bytes = pngBytes();
    for (auto _ : state) {
        talp::Image* image = new talp::Image();
        if (!image->initWithImageData(bytes.data(), (ssize_t)bytes.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(image->getData());
        image->release();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * kSize * kSize * 4);
}
BENCHMARK(BM_ImageDecodePng)->Unit(benchmark::kMillisecond);

void BM_LibpngSimplifiedRead(benchmark::State& state)
{
    const auto& bytes = pngBytes();
    std::vector<unsigned char> out((size_t)kSize * kSize * 4);
    for (auto _ : state) {
        png_image image;
        memset(&image, 0, sizeof(image));
        image.version = PNG_IMAGE_VERSION;
        if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) state.SkipWithError("begin");
        // Set after the begin call, which fills in the file's own format; finish then converts to
        // this one.
        image.format = PNG_FORMAT_RGBA;
        if (!png_image_finish_read(&image, nullptr, out.data(), 0, nullptr)) state.SkipWithError("finish");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts decoded pixels, 16,777,216 bytes an iteration, not the PNG's size.
    state.SetBytesProcessed((int64_t)state.iterations() * kSize * kSize * 4);
}
BENCHMARK(BM_LibpngSimplifiedRead)->Unit(benchmark::kMillisecond);

} // namespace
