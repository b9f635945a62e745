// A node that owns an offscreen target: a texture on a framebuffer of its own,
// optionally with a depth (and stencil) buffer. What is visited between begin
// and end lands in the texture; the node shows it through a sprite child. Its
// GL work runs in render commands, so the pixels change when the renderer runs.
#pragma once

#include <functional>
#include <list>
#include <string>

#include "talp/foundation/Geometry.h"
#include "talp/foundation/Mat4.h"
#include "talp/foundation/Types.h"
#include "talp/platform/GLExtensions.h"
#include "talp/render/CustomCommand.h"
#include "talp/render/GroupCommand.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Node.h"

namespace talp {

class Image;
class Sprite;

class RenderTexture : public Node
{
public:
    using SaveCallback = std::function<void(RenderTexture*, const std::string&)>;

    // depthStencilFormat: 0 for none, else a renderbuffer format such as GL_DEPTH24_STENCIL8_OES.
    static RenderTexture* create(int w, int h, PixelFormat format, GLuint depthStencilFormat);
    static RenderTexture* create(int w, int h, PixelFormat format);
    static RenderTexture* create(int w, int h);

    bool initWithWidthAndHeight(int w, int h, PixelFormat format, GLuint depthStencilFormat = 0);

    virtual void begin();
    virtual void beginWithClear(float r, float g, float b, float a);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue);
    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue);
    virtual void end();
    // Clears the target to that depth (queued).
    virtual void clearDepth(float depthValue);
    // Clears the stencil of the framebuffer bound now, at once.
    virtual void clearStencil(int stencilValue);

    void clear(float r, float g, float b, float a);

    // Queues a save under the writable path (or at the name when it starts with
    // "/"): PNG for a ".png" name (any case), else JPEG without alpha. The callback
    // gets the full path once the save has run; a failed save is logged.
    bool saveToFile(const std::string& fileName, bool isRGBA = true, const SaveCallback& callback = nullptr);
    // The target's pixels, read now; owned by the caller. Null without a texture
    // or when the pixel buffers cannot be had.
    Image* newImage(bool flipImage = true);

    void setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport);
    void setKeepMatrix(bool keepMatrix) { _keepMatrix = keepMatrix; }

    Sprite* getSprite() const { return _sprite; }
    void setSprite(Sprite* sprite);
    bool isAutoDraw() const { return _autoDraw; }
    void setAutoDraw(bool isAutoDraw) { _autoDraw = isAutoDraw; }
    unsigned int getClearFlags() const { return _clearFlags; }
    void setClearFlags(unsigned int clearFlags) { _clearFlags = clearFlags; }
    const Color4F& getClearColor() const { return _clearColor; }
    void setClearColor(const Color4F& clearColor) { _clearColor = clearColor; }
    float getClearDepth() const { return _clearDepth; }
    void setClearDepth(float clearDepth) { _clearDepth = clearDepth; }
    int getClearStencil() const { return _clearStencil; }
    void setClearStencil(int clearStencil) { _clearStencil = clearStencil; }

    void visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags) override;
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;

    // Without a target until initWithWidthAndHeight (scripts make these with new).
    RenderTexture() = default;

protected:
    ~RenderTexture() override;

    virtual void beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                GLbitfield flags);

    // begin and end behind the checks: a texture is begun once at a time, and ended innermost
    // first; open is false (told) when refused.
    bool open(const char* method);
    bool openWithClear(const char* method, float r, float g, float b, float a, float depthValue, int stencilValue,
                       GLbitfield flags);
    void close();
    // The renderer asks: a script's begin was not ended before the frame's scene.
    void closeLeftOpen();

    void onBegin();
    void onEnd();
    void onClear();
    void onClearDepth();
    // Each save its own command and callback: a callback may ask for the next save.
    struct SaveRequest
    {
        CustomCommand command;
        std::string fullPath;
        bool isRGBA = true;
        SaveCallback callback;
        bool running = false;
        bool done = false;
        // Queued at the frame's end: the texture holds itself for it.
        bool heldToRun = false;
    };
    void onSaveToFile(SaveRequest* request);
    // Clears through the copy texture so the driver need not restore the target's contents.
    void clearThroughCopy();
    void applyTextureProjection();

    bool _keepMatrix = false;
    Rect _rtTextureRect;
    Rect _fullRect;
    Rect _fullviewPort;
    GLuint _FBO = 0;
    GLuint _depthRenderBufffer = 0;
    GLint _oldFBO = 0;
    GLfloat _oldClearColor[4] = {0, 0, 0, 1};
    Texture2D* _texture = nullptr;
    Texture2D* _textureCopy = nullptr;
    Image* _UITextureImage = nullptr;
    PixelFormat _pixelFormat = PixelFormat::RGBA8888;
    GLbitfield _clearFlags = 0;
    Color4F _clearColor;
    float _clearDepth = 0.0f;
    int _clearStencil = 0;
    bool _autoDraw = false;
    bool _begun = false;
    Sprite* _sprite = nullptr;

    GroupCommand _groupCommand;
    CustomCommand _beginWithClearCommand;
    CustomCommand _clearDepthCommand;
    CustomCommand _clearCommand;
    CustomCommand _beginCommand;
    CustomCommand _endCommand;
    std::list<SaveRequest> _saveRequests;

    Mat4 _oldTransMatrix;
    Mat4 _oldProjMatrix;
    Mat4 _transformMatrix;
    Mat4 _projectionMatrix;
};

} // namespace talp
