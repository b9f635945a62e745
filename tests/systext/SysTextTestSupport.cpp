/*
 * Renders text through the device into bitmaps, looks for ink in them, and reads GL textures back
 * as bytes, so a test can compare what was drawn with what was uploaded. The four ink finders
 * differ only in the axis and direction they give to one shared scan. Reading a texture needs a
 * current GL context, so useGLContext must have returned true before readTexture is called.
 */
#include "SysTextTestSupport.h"

#include <GLES2/gl2.h>

#include <memory>

#include "talp/platform/Configuration.h"
#include "talp/platform/linux/GLContextEGL.h"
#include "talp/render/Texture2D.h"

namespace talp {
namespace test {

FontDefinition fontDef(const std::string& name, int size, const Size& dimensions, const Color3B& fill)
{
    FontDefinition def;
    def._fontName = name;
    def._fontSize = size;
    def._dimensions = dimensions;
    def._fontFillColor = fill;
    return def;
}

namespace {
// Walks rows or columns from either end and returns the index of the first one with a hit. Going
// backward over 10 rows, k = 0 gives i = 9. The hit test takes (x, y) in both modes, hence the
// swap in the call.
template <class Hit> int scan(const TextBitmap& b, bool rows, bool forward, Hit hit)
{
    if (b.empty()) return -1;
    const int outer = rows ? b.height : b.width;
    const int inner = rows ? b.width : b.height;
    for (int k = 0; k < outer; ++k) {
        const int i = forward ? k : outer - 1 - k;
        for (int j = 0; j < inner; ++j)
            if (hit(rows ? j : i, rows ? i : j)) return i;
    }
    return -1;
}
} // namespace

int TextBitmap::firstInkRow() const
{
    return scan(*this, true, true, [this](int x, int y) { return alpha(x, y) != 0; });
}
int TextBitmap::lastInkRow() const
{
    return scan(*this, true, false, [this](int x, int y) { return alpha(x, y) != 0; });
}
int TextBitmap::firstInkColumn() const
{
    return scan(*this, false, true, [this](int x, int y) { return alpha(x, y) != 0; });
}
int TextBitmap::lastInkColumn() const
{
    return scan(*this, false, false, [this](int x, int y) { return alpha(x, y) != 0; });
}

size_t TextBitmap::inkCount() const
{
    size_t n = 0;
    // Testing empty() in the condition keeps a null bitmap from being read; its count is 0.
    for (int y = 0; y < height && !empty(); ++y)
        for (int x = 0; x < width; ++x)
            n += alpha(x, y) != 0;
    return n;
}

std::vector<unsigned char> TextBitmap::bytes() const
{
    if (empty()) return {};
    return std::vector<unsigned char>(data.getBytes(), data.getBytes() + data.getSize());
}

TextBitmap deviceText(const char* text, const FontDefinition& definition, Device::TextAlign align)
{
    TextBitmap b;
    b.data = Device::getTextureDataForText(text, definition, align, b.width, b.height, b.premultiplied);
    return b;
}

bool useGLContext()
{
    static std::unique_ptr<GLContextEGL> context;
    // Creation is tried once per process: after a failure the null context makes each later call
    // return false.
    static bool tried = false;
    if (!tried) {
        tried = true;
        context = GLContextEGL::create(16, 16);
        if (context && context->makeCurrent()) {
            context->bindDrawTarget();
            Configuration::getInstance()->gatherGPUInfo();
        } else {
            context.reset();
        }
    }
    return context && context->makeCurrent();
}

std::vector<unsigned char> readTexture(Texture2D* texture)
{
    const int w = texture->getPixelsWide(), h = texture->getPixelsHigh();
    std::vector<unsigned char> pixels(size_t(w) * h * 4, 0);
    GLint previous = 0;
    // The caller's framebuffer binding is put back at the end, so a read does not redirect later
    // drawing.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture->getName(), 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE) {
        // Rows are packed without padding, as the buffer holds exactly w * 4 bytes per row.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    } else {
        ADD_FAILURE() << "the texture cannot be read through a framebuffer";
        // An empty result cannot pass for a blank texture, which would be all zeros.
        pixels.clear();
    }
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previous));
    glDeleteFramebuffers(1, &fbo);
    return pixels;
}

} // namespace test
} // namespace talp
