/*
 * Makes image files for tests and reads back what ImageMagick sees in them. A pattern is built in
 * memory, written raw to the scratch folder and converted to PNG by a shell command; the pixel
 * reader goes the other way, from file to raw dump to bytes.
 */
#include "ToolFixtures.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace talp {
namespace test {

std::string scratchDir()
{
    static std::string dir;
    if (dir.empty()) {
        dir = std::string(TALP_TEST_BINARY_DIR) + "/scratch-" + std::to_string(getpid());
        mkdir(dir.c_str(), 0755);
    }
    return dir;
}

bool run(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

std::vector<uint8_t> readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write((const char*)bytes.data(), (std::streamsize)bytes.size());
}

std::vector<uint8_t> patternRgba(int w, int h, bool translucent)
{
    std::vector<uint8_t> px;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Scaled so that the last column reaches 255; a single column divides by 1, not 0.
            // With w = 5, x = 2 gives 510 / 4 = 127.
            px.push_back((uint8_t)(x * 255 / (w > 1 ? w - 1 : 1)));
            px.push_back((uint8_t)(y * 255 / (h > 1 ? h - 1 : 1)));
            px.push_back((uint8_t)(((x + y) * 37) & 0xFF));
            px.push_back((uint8_t)(translucent && (x + 2 * y) % 3 == 0 ? 96 : 255));
        }
    }
    return px;
}

std::string patternPng(const std::string& name, int w, int h, bool translucent)
{
    const std::string raw = scratchDir() + "/" + name + ".rgba";
    const std::string png = scratchDir() + "/" + name + ".png";
    writeFile(raw, patternRgba(w, h, translucent));
    run("/usr/bin/convert -size " + std::to_string(w) + "x" + std::to_string(h) + " -depth 8 rgba:" + raw +
        (translucent ? " PNG32:" : " -alpha off PNG24:") + png);
    return png;
}

std::vector<uint8_t> magickPixels(const std::string& path, const std::string& map)
{
    // Grey with alpha is read as RGBA and cut down to intensity and alpha.
    const std::string asked = map == "ia" ? "rgba" : map;
    const std::string out = path + "." + asked + ".raw";
    // A failed conversion answers no pixels, which maxDifference then reports as a size mismatch.
    if (!run("/usr/bin/convert " + path + " -depth 8 " + asked + ":" + out)) return {};
    std::vector<uint8_t> px = readFile(out);
    if (map != "ia") return px;
    std::vector<uint8_t> ia;
    // Grey has equal colour channels, so the first stands for the intensity. An incomplete last
    // pixel is dropped.
    for (size_t i = 0; i + 3 < px.size(); i += 4) {
        ia.push_back(px[i]);
        ia.push_back(px[i + 3]);
    }
    return ia;
}

int maxDifference(const std::vector<uint8_t>& a, const uint8_t* b, size_t bLength)
{
    // 256 is one more than two bytes can differ, so no tolerance up to 255 accepts it.
    if (a.size() != bLength || !b) return 256;
    int worst = 0;
    for (size_t i = 0; i < bLength; ++i) {
        const int d = std::abs((int)a[i] - (int)b[i]);
        if (d > worst) worst = d;
    }
    return worst;
}

} // namespace test
} // namespace talp
