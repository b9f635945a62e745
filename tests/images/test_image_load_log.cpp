// An image file that cannot be loaded logs one line naming the file and the reason, the first
// time only; the load still just fails.
#include "GLTestContext.h"
#include "ToolFixtures.h"

#include "talp/foundation/Log.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/render/TextureCache.h"
#include "talp/scene/Director.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

using namespace talp;
using namespace talp::test;

namespace {

std::vector<std::string> g_lines;

// Runs the action with a forwarder that collects each logged line, then removes it again. The
// result is a copy, so the clear at the start of the next call leaves lines a caller already holds
// untouched.
std::vector<std::string> logged(const std::function<void()>& action)
{
    g_lines.clear();
    setLogForwarder([](const char* text) { g_lines.emplace_back(text); });
    action();
    setLogForwarder(nullptr);
    return g_lines;
}

// A fresh path on every call: a file is reported once per process, so a case run again
// (--gtest_repeat) needs files the process has not reported yet.
std::string scratch(const std::string& name)
{
    // The process id keeps parallel runs apart and the counter keeps calls apart: the third call
    // in process 4242, for empty.png, ends in "4242_3_empty.png". The name comes last, so the
    // extension survives.
    static int made = 0;
    return scratchDir() + "/" + std::to_string(getpid()) + "_" + std::to_string(++made) + "_" + name;
}

struct FailureCase
{
    // Becomes part of the googletest test name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // Makes the file (or leaves it out) and answers its path.
    std::function<std::string()> make;
    const char* reason;
};

void PrintTo(const FailureCase& c, std::ostream* os)
{
    *os << c.name;
}

const std::vector<uint8_t> kPngSignature = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

// Each entry holds a function, not a path: the file is made when the test body runs.
const FailureCase kCases[] = {
    {"missing", [] { return scratch("no-such.png"); }, "no such file"},
    {"folder",
     [] {
         const std::string dir = scratch("a-folder.png");
         mkdir(dir.c_str(), 0777);
         return dir;
     },
     "not a regular file"},
    {"empty",
     [] {
         const std::string path = scratch("empty.png");
         writeFile(path, {});
         return path;
     },
     "the file is empty"},
    {"not_an_image",
     [] {
         const std::string path = scratch("text.png");
         writeFile(path, {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'});
         return path;
     },
     "not an image of a known format"},
    {"truncated_png",
     [] {
         // A real PNG cut after its signature and part of the header chunk.
         std::vector<uint8_t> bytes = readFile(patternPng("load_log_whole", 8, 8, false));
         // Twenty bytes are the 8-byte signature, the chunk length, the chunk type and the 4-byte
         // width. The height is gone, but the signature still marks the file as PNG.
         bytes.resize(20);
         const std::string path = scratch("truncated.png");
         writeFile(path, bytes);
         return path;
     },
     "its PNG data cannot be decoded"},
    {"declared_too_large",
     [] {
         std::vector<uint8_t> png = kPngSignature;
         // An IHDR chunk of 13 data bytes: width and height are both 0x000186A0 = 100000, with 8
         // bits per channel and RGBA colour. No pixel data follows, so the size in the expected
         // reason has to come from this header.
         const uint8_t ihdr[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R', 0, 1, 0x86, 0xA0, 0, 1, 0x86, 0xA0, 8, 6, 0, 0, 0};
         png.insert(png.end(), std::begin(ihdr), std::end(ihdr));
         const std::string path = scratch("huge.png");
         writeFile(path, png);
         return path;
     },
     "declared file of 100000 x 100000 pixels refused"},
    {"over_the_file_limit",
     [] {
         const std::string path = scratch("big.png");
         writeFile(path, kPngSignature);
         // truncate grows the file with zero bytes to 3 << 20 = 3145728, past the 2 << 20 the test
         // sets.
         truncate(path.c_str(), off_t(3) << 20);
         return path;
     },
     "bytes, more than the 2097152 bytes a file may have"},
};

class ImageLoadLog : public testing::TestWithParam<FailureCase>
{
};

TEST_P(ImageLoadLog, OneLineNamesTheFileAndTheReasonOnce)
{
    const FailureCase& c = GetParam();
    FileUtils::getInstance();
    // 2 << 20 is the 2097152 quoted in the over_the_file_limit reason; the two must change
    // together.
    FileUtils::setMaxFileSize(int64_t(2) << 20);
    // Made once, outside the loop, because the second attempt must meet the same path to stay
    // silent.
    const std::string path = c.make();
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt);
        bool ok = true;
        const std::vector<std::string> lines = logged([&] {
            Image* image = new Image();
            ok = image->initWithImageFile(path);
            image->release();
        });
        EXPECT_FALSE(ok);
        if (attempt == 0) {
            ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0]);
            EXPECT_NE(lines[0].find("Image: cannot load \"" + path + "\": "), std::string::npos) << lines[0];
            EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
        } else {
            // The message is only evaluated when the expectation fails, and then lines has an
            // element to print.
            EXPECT_TRUE(lines.empty()) << lines[0];
        }
    }
    FileUtils::setMaxFileSize(0);
}

INSTANTIATE_TEST_SUITE_P(Reasons, ImageLoadLog, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<FailureCase>& info) { return std::string(info.param.name); });

// Through the texture cache, as sprites load: nothing for the caller, one line for the file,
// also for an image the GL driver would refuse for its size.
TEST(TextureCacheLoadLog, FailedLoadsLogOncePerFile)
{
    ASSERT_NE(glContext(), nullptr);
    glContext()->makeCurrent();
    Configuration::getInstance()->gatherGPUInfo();
    Director::getInstance();
    const int max = Configuration::getInstance()->getMaxTextureSize();
    const std::string wide = scratch("too_wide.png");
    {
        // One row, a single pixel wider than the maximum: with 16384 that is 16385 x 4 = 65540
        // bytes. The file itself is a valid image, so the refusal has to come from the texture
        // limit.
        std::vector<uint8_t> px((size_t)(max + 1) * 4, 0xFF);
        Image* image = new Image();
        ASSERT_TRUE(image->initWithRawPixels(px.data(), (ssize_t)px.size(), max + 1, 1, 8, false));
        ASSERT_TRUE(image->saveToFile(wide, true));
        image->release();
    }
    const std::string missing = scratch("cache-missing.png");
    const struct
    {
        std::string path;
        std::string reason;
    } cases[] = {{missing, "no such file"}, {wide, "a texture may have"}};
    TextureCache* cache = new TextureCache();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const std::vector<std::string> lines = logged([&] {
            // Both calls share one capture, so the single line expected below also shows that the
            // second failure logged nothing.
            EXPECT_EQ(cache->addImage(c.path), nullptr);
            EXPECT_EQ(cache->addImage(c.path), nullptr);
        });
        ASSERT_EQ(lines.size(), 1u) << (lines.empty() ? "" : lines[0] + lines.back());
        EXPECT_NE(lines[0].find("cannot load \"" + c.path + "\": "), std::string::npos) << lines[0];
        EXPECT_NE(lines[0].find(c.reason), std::string::npos) << lines[0];
    }
    cache->waitForQuit();
    cache->release();
}

} // namespace
