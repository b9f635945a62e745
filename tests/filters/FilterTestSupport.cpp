/*
 * Makes the inputs for the filter tests and reads results back: textures from a colour function,
 * sprites that carry a filter, uniform values and small files. filterViewReady has to succeed
 * first, since the textures, programs and uniform reads need its GL context.
 */
#include "tests/filters/FilterTestSupport.h"

#include <GLES2/gl2.h>
#include <unistd.h>

#include <fstream>

#include "talp/extra/filters/Filter.h"
#include "talp/extra/filters/FilteredSpriteWithOne.h"
#include "talp/foundation/Mat4.h"
#include "talp/render/GLProgram.h"
#include "talp/render/GLProgramState.h"
#include "talp/render/Texture2D.h"

namespace talp {
namespace test {

bool filterViewReady()
{
    // The static runs the attach once and also remembers a failure, so it is not retried.
    static const bool ready = attachHeadlessView("test_filters", kViewWidth, kViewHeight);
    return ready;
}

Texture2D* makeTexture(int w, int h, const std::function<Color4B(int x, int y)>& texel)
{
    std::vector<unsigned char> data(size_t(w) * size_t(h) * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const Color4B c = texel(x, y);
            // Rows are packed without padding: in a texture 8 wide, texel (3, 2) starts at byte (2
            // * 8 + 3) * 4 = 76.
            unsigned char* p = &data[(size_t(y) * size_t(w) + size_t(x)) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    auto* texture = new Texture2D();
    texture->initWithData(data.data(), ssize_t(data.size()), PixelFormat::RGBA8888, w, h, Size(float(w), float(h)));
    texture->autorelease();
    return texture;
}

Texture2D* solidTexture(int w, int h, Color4B colour)
{
    return makeTexture(w, h, [colour](int, int) { return colour; });
}

extension::FilteredSpriteWithOne* spriteWith(Texture2D* texture, extension::Filter* filter)
{
    auto* sprite = extension::FilteredSpriteWithOne::createWithTexture(texture);
    sprite->setAnchorPoint(Vec2::ZERO);
    sprite->setPosition(Vec2::ZERO);
    if (filter) sprite->setFilter(filter);
    return sprite;
}

std::vector<float> uniformValues(extension::Filter* filter, const char* name, int count)
{
    // The odd fill value marks entries that were not read, as when the program has no such active
    // uniform.
    std::vector<float> out(size_t(count), -12345.f);
    GLProgramState* state = filter->getGLProgramState();
    if (!state) return out;
    // Applying the state uploads its values; read earlier, the program would still hold older
    // ones.
    state->apply(Mat4::IDENTITY);
    GLProgram* program = state->getGLProgram();
    const GLint location = program->getUniformLocation(name);
    if (location < 0) return out;
    // Room for one vec4, so count must be at most 4.
    float v[4] = {0, 0, 0, 0};
    glGetUniformfv(program->getProgram(), location, v);
    for (int i = 0; i < count; ++i)
        out[size_t(i)] = v[i];
    return out;
}

std::string writeFile(const std::string& name, const std::string& text)
{
    // The process id keeps test programs running side by side from overwriting each other's files.
    const std::string path = std::string(TALP_TEST_BINARY_DIR) + "/" + std::to_string(getpid()) + "-" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

} // namespace test
} // namespace talp
