/*
 * Owns a texture with a framebuffer around it and a sprite that shows it, and lets nodes be drawn
 * into it through the renderer's queue. open() pushes the matrices, starts a command group and
 * queues onBegin(); what is visited next lands in that group; close() queues onEnd() and pops
 * both. The GL work of a pass runs later, when the renderer reaches its commands, so the values it
 * needs stay in members until then. The commands are members too, so a texture has one open begin
 * at a time. saveToFile() queues a read-back of the pixels.
 */
#include "talp/scene/RenderTexture.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <iterator>

#include "talp/foundation/Log.h"
#include "talp/foundation/NumberCast.h"
#include "talp/foundation/Utils.h"
#include "talp/platform/Configuration.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/Image.h"
#include "talp/platform/Viewport.h"
#include "talp/render/Renderer.h"
#include "talp/scene/Director.h"
#include "talp/scene/Sprite.h"

namespace talp {

namespace {

// Adreno drivers restore the previous contents of a framebuffer on bind unless it
// is cleared first; clearing through a second texture keeps the target's pixels.
bool needsCopyClear()
{
    return Configuration::getInstance()->hasGLExtension("GL_QCOM");
}

} // namespace

RenderTexture* RenderTexture::create(int w, int h, PixelFormat format, GLuint depthStencilFormat)
{
    auto* ret = new (std::nothrow) RenderTexture();
    if (ret && ret->initWithWidthAndHeight(w, h, format, depthStencilFormat)) {
        ret->autorelease();
        return ret;
    }
    delete ret;
    return nullptr;
}

RenderTexture* RenderTexture::create(int w, int h, PixelFormat format)
{
    return create(w, h, format, 0);
}

RenderTexture* RenderTexture::create(int w, int h)
{
    return create(w, h, PixelFormat::RGBA8888, 0);
}

// _texture is not released here, because init gives up its own reference once the sprite holds the
// texture. The checks allow for an init that stopped early.
RenderTexture::~RenderTexture()
{
    if (_sprite) _sprite->release();
    if (_textureCopy) _textureCopy->release();
    if (_FBO) glDeleteFramebuffers(1, &_FBO);
    if (_depthRenderBufffer) glDeleteRenderbuffers(1, &_depthRenderBufffer);
    if (_UITextureImage) _UITextureImage->release();
}

bool RenderTexture::initWithWidthAndHeight(int w, int h, PixelFormat format, GLuint depthStencilFormat)
{
    if (w <= 0 || h <= 0) {
        logError("RenderTexture: invalid size %d x %d", w, h);
        return false;
    }
    Director* director = Director::getInstance();
    // These rects are in points, while _fullviewPort below is in pixels: at a scale of 2, a 100 x
    // 50 target has a _fullRect of 100 x 50 and a viewport of 200 x 100. From the next check on, w
    // and h hold pixels; they are tested against 0 again because scaling can bring a small size
    // below one pixel.
    _fullRect = _rtTextureRect = Rect(0, 0, float(w), float(h));
    const float scale = director->getContentScaleFactor();
    // Scaled in double and checked before the conversion: a size no int holds has no cast.
    const double pixelsWide = double(w) * double(scale), pixelsHigh = double(h) * double(scale);
    if (!toIntegerChecked(pixelsWide, w) || !toIntegerChecked(pixelsHigh, h) || w <= 0 || h <= 0) {
        logError("RenderTexture: invalid size %g x %g pixels", pixelsWide, pixelsHigh);
        return false;
    }
    _fullviewPort = Rect(0, 0, float(w), float(h));

    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);

    // Without NPOT support the storage grows, say from 300 x 200 to 512 x 256, while the content
    // size given to the texture stays 300 x 200.
    int powW = w, powH = h;
    if (!Configuration::getInstance()->supportsNPOT()) {
        powW = nextPowerOfTwo(w);
        powH = nextPowerOfTwo(h);
    }

    // Refused before the zeroed copy is made: a size no texture can have would otherwise ask
    // the allocator for gigabytes first.
    int maxTextureSize = Configuration::getInstance()->getMaxTextureSize();
    // Asks GL directly when the configuration has no value; if that gives none either, the size
    // test is skipped.
    if (maxTextureSize <= 0) glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    if (maxTextureSize > 0 && (powW > maxTextureSize || powH > maxTextureSize)) {
        return refuse("RenderTexture: a %d x %d target is bigger than the largest texture, %d x %d", powW, powH,
                      maxTextureSize, maxTextureSize);
    }

    // Widened before multiplying, as the product may not fit an int. Four bytes per texel are
    // reserved whatever the format, and the zeroes give the target defined contents from the
    // start.
    const size_t dataLen = size_t(powW) * size_t(powH) * 4;
    void* data = calloc(dataLen, 1);
    if (!data) {
        return refuse("RenderTexture: no memory for a %d x %d target", powW, powH);
    }

    bool ok = false;
    GLint oldRBO = 0;
    _pixelFormat = format;
    do {
        _texture = new (std::nothrow) Texture2D();
        if (!_texture) break;
        if (!_texture->initWithData(data, ssize_t(dataLen), _pixelFormat, powW, powH, Size(float(w), float(h)))) {
            logError("RenderTexture: cannot create a %d x %d texture", powW, powH);
            _texture->release();
            _texture = nullptr;
            break;
        }
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &oldRBO);

        if (needsCopyClear()) {
            _textureCopy = new (std::nothrow) Texture2D();
            if (!_textureCopy || !_textureCopy->initWithData(data, ssize_t(dataLen), _pixelFormat, powW, powH,
                                                             Size(float(w), float(h)))) {
                logError("RenderTexture: cannot create the copy texture");
                if (_textureCopy) _textureCopy->release();
                _textureCopy = nullptr;
                _texture->release();
                _texture = nullptr;
                break;
            }
        }

        glGenFramebuffers(1, &_FBO);
        glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);

        if (depthStencilFormat != 0) {
            glGenRenderbuffers(1, &_depthRenderBufffer);
            glBindRenderbuffer(GL_RENDERBUFFER, _depthRenderBufffer);
            // Sized like the texture's storage, not its content, since OpenGL ES 2.0 wants
            // attachments of equal size. The packed depth and stencil format serves both
            // attachment points from this one renderbuffer.
            glRenderbufferStorage(GL_RENDERBUFFER, depthStencilFormat, powW, powH);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
            if (depthStencilFormat == GL_DEPTH24_STENCIL8_OES)
                glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, _depthRenderBufffer);
        }

        // A target that cannot be drawn into would silently show nothing.
        const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
        if (status != GL_FRAMEBUFFER_COMPLETE) {
            log("RenderTexture: framebuffer incomplete (status 0x%x, depth format 0x%x)", unsigned(status),
                unsigned(depthStencilFormat));
            // The earlier bindings come back before the objects are deleted, and the handles are
            // zeroed so that the destructor does not delete them a second time.
            glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRBO));
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
            glDeleteFramebuffers(1, &_FBO);
            _FBO = 0;
            if (_depthRenderBufffer) glDeleteRenderbuffers(1, &_depthRenderBufffer);
            _depthRenderBufffer = 0;
            if (_textureCopy) _textureCopy->release();
            _textureCopy = nullptr;
            _texture->release();
            _texture = nullptr;
            break;
        }

        _texture->setAliasTexParameters();

        setSprite(Sprite::createWithTexture(_texture));
        // Drops the reference that came from new; from here on the sprite keeps the texture alive.
        // If there is no sprite, this was the init's last hold on the texture, so the branch below
        // clears the pointer without another release.
        _texture->release();
        if (!_sprite) {
            logError("RenderTexture: cannot create the sprite");
            _texture = nullptr;
            glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRBO));
            glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
            break;
        }
        // GL fills the target bottom up, so the sprite flips it for display.
        _sprite->setFlippedY(true);
        _sprite->setBlendFunc(BlendFunc::ALPHA_PREMULTIPLIED);

        glBindRenderbuffer(GL_RENDERBUFFER, GLuint(oldRBO));
        glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));

        _autoDraw = false;
        addChild(_sprite);
        ok = true;
    } while (false);

    free(data);
    return ok;
}

void RenderTexture::setSprite(Sprite* sprite)
{
    if (sprite == _sprite) return;
    if (sprite) sprite->retain();
    if (_sprite) _sprite->release();
    _sprite = sprite;
}

// rtBegin and fullRect share one unit, fullViewport is in pixels. onBegin() reads them when its
// command runs, so a call made after begin() still affects that pass.
void RenderTexture::setVirtualViewport(const Vec2& rtBegin, const Rect& fullRect, const Rect& fullViewport)
{
    _rtTextureRect.origin = rtBegin;
    _fullRect = fullRect;
    _fullviewPort = fullViewport;
}

// Unless _keepMatrix is set, this runs twice per pass: in open() for what is visited and in
// onBegin() for what is drawn. It changes the top of the projection stack, so the caller must have
// saved that. With a window 1000 pixels wide and a 250 pixel texture, widthRatio is 4 and the
// bounds are -0.25 ... 0.25, which stretches x by 4.
void RenderTexture::applyTextureProjection()
{
    Director* director = Director::getInstance();
    director->setProjection(director->getProjection());
    // Scale the window's projection so the texture's extent fills the clip space.
    const Size& texSize = _texture->getContentSizeInPixels();
    const Size size = director->getWinSizeInPixels();
    const float widthRatio = size.width / texSize.width;
    const float heightRatio = size.height / texSize.height;
    Mat4 orthoMatrix;
    Mat4::createOrthographicOffCenter(-1.0f / widthRatio, 1.0f / widthRatio, -1.0f / heightRatio, 1.0f / heightRatio,
                                      -1, 1, &orthoMatrix);
    director->multiplyMatrix(MATRIX_STACK_PROJECTION, orthoMatrix);
}

void RenderTexture::begin()
{
    open("RenderTexture::begin");
}

// When this returns false nothing was pushed or queued, and the caller must not call close().
bool RenderTexture::open(const char* method)
{
    // Its commands are members: queued twice, the first begin would never end.
    if (_begun) {
        logError("%s: the texture is begun already; end it first", method);
        return false;
    }
    Director* director = Director::getInstance();
    // The copies are taken before applyTextureProjection() changes the stack: onBegin() loads them
    // and applies the projection again itself.
    director->pushMatrix(MATRIX_STACK_PROJECTION);
    _projectionMatrix = director->getMatrix(MATRIX_STACK_PROJECTION);
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    _transformMatrix = director->getMatrix(MATRIX_STACK_MODELVIEW);

    if (!_keepMatrix && _texture) applyTextureProjection();

    Renderer* renderer = director->getRenderer();
    // The callbacks capture this and the commands live in it, so the texture has to last until the
    // frame is drawn.
    renderer->holdUntilDrawn(this);
    _groupCommand.init(_globalZOrder);
    // The group command goes into the surrounding queue and marks the place of this pass there. It
    // has to be added before pushGroup(), after which commands go into the group's own queue,
    // starting with _beginCommand.
    renderer->addCommand(&_groupCommand);
    renderer->pushGroup(_groupCommand.getRenderQueueId(), [this] { closeLeftOpen(); });

    _beginCommand.init(_globalZOrder);
    _beginCommand.callback = [this] { onBegin(); };
    renderer->addCommand(&_beginCommand);
    _begun = true;
    return true;
}

void RenderTexture::beginWithClear(float r, float g, float b, float a)
{
    // The zeroes for depth and stencil go unused, as onClear() looks at a value when its flag is
    // set.
    beginWithClear(r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue)
{
    beginWithClear(r, g, b, a, depthValue, 0, GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue)
{
    beginWithClear(r, g, b, a, depthValue, stencilValue,
                   GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
}

void RenderTexture::beginWithClear(float r, float g, float b, float a, float depthValue, int stencilValue,
                                   GLbitfield flags)
{
    openWithClear("RenderTexture::beginWithClear", r, g, b, a, depthValue, stencilValue, flags);
}

bool RenderTexture::openWithClear(const char* method, float r, float g, float b, float a, float depthValue,
                                  int stencilValue, GLbitfield flags)
{
    // Refused, the open begin keeps the clear it asked for.
    if (!open(method)) return false;
    // onClear() reads these members when its command runs, not here, so changing them before the
    // frame is drawn alters this clear too.
    setClearColor(Color4F(r, g, b, a));
    setClearDepth(depthValue);
    setClearStencil(stencilValue);
    setClearFlags(flags);

    _beginWithClearCommand.init(_globalZOrder);
    _beginWithClearCommand.callback = [this] { onClear(); };
    Director::getInstance()->getRenderer()->addCommand(&_beginWithClearCommand);
    return true;
}

void RenderTexture::clear(float r, float g, float b, float a)
{
    if (openWithClear("RenderTexture::clear", r, g, b, a, 0, 0, GL_COLOR_BUFFER_BIT)) close();
}

// Passes must nest: after A.begin() and B.begin(), A.end() is refused until B.end() has closed the
// inner group.
void RenderTexture::end()
{
    if (!_begun) {
        logError("RenderTexture::end: the texture was not begun");
        return;
    }
    // Its group is not the innermost: ending it would close the other texture's.
    if (Director::getInstance()->getRenderer()->getCurrentGroup() != _groupCommand.getRenderQueueId()) {
        logError("RenderTexture::end: a render texture begun after this one is not ended yet");
        return;
    }
    close();
}

// Expects an open pass whose group is the innermost; end() checks this for outside callers.
// _endCommand is added before popGroup(), because afterwards it would land in the outer queue
// instead of closing this group's drawing.
void RenderTexture::close()
{
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    _endCommand.init(_globalZOrder);
    _endCommand.callback = [this] { onEnd(); };
    renderer->addCommand(&_endCommand);
    renderer->popGroup();
    _begun = false;

    director->popMatrix(MATRIX_STACK_PROJECTION);
    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

// Handed to pushGroup() for a begin() without an end(); close() then restores the group and both
// matrix stacks as end() would have done.
void RenderTexture::closeLeftOpen()
{
    logError("RenderTexture::begin: the texture was not ended before the frame was drawn; ended there");
    close();
}

void RenderTexture::clearDepth(float depthValue)
{
    if (!open("RenderTexture::clearDepth")) return;
    setClearDepth(depthValue);
    _clearDepthCommand.init(_globalZOrder);
    _clearDepthCommand.callback = [this] { onClearDepth(); };
    Director::getInstance()->getRenderer()->addCommand(&_clearDepthCommand);
    close();
}

void RenderTexture::clearStencil(int stencilValue)
{
    GLint stencilClearValue = 0;
    glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &stencilClearValue);
    glClearStencil(stencilValue);
    glClear(GL_STENCIL_BUFFER_BIT);
    glClearStencil(stencilClearValue);
}

// Needs this target's framebuffer bound and _textureCopy set. The colour clear hits the copy, but
// a depth buffer stays attached through the swap, so its contents are lost.
void RenderTexture::clearThroughCopy()
{
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _textureCopy->getName(), 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, _texture->getName(), 0);
}

// Saves the tops of the two matrix stacks and overwrites them instead of pushing; onEnd() puts
// them back from the members, so the two have to run as a pair.
void RenderTexture::onBegin()
{
    Director* director = Director::getInstance();
    _oldProjMatrix = director->getMatrix(MATRIX_STACK_PROJECTION);
    director->loadMatrix(MATRIX_STACK_PROJECTION, _projectionMatrix);
    _oldTransMatrix = director->getMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _transformMatrix);

    if (!_keepMatrix && _texture) applyTextureProjection();

    // Shifts the viewport so that the part of the full view starting at rtBegin lands at the
    // texture's origin. With a _fullRect 1000 wide at 0, a viewport 2000 pixels wide and rtBegin.x
    // = 100, this is (0 - 100) * 2000 / 1000 = -200. A rect without extent gives 0 instead of a
    // division by zero.
    const float viewportX = _fullRect.size.width != 0 ? (_fullRect.origin.x - _rtTextureRect.origin.x) *
                                                            _fullviewPort.size.width / _fullRect.size.width
                                                      : 0.0f;
    const float viewportY = _fullRect.size.height != 0 ? (_fullRect.origin.y - _rtTextureRect.origin.y) *
                                                             _fullviewPort.size.height / _fullRect.size.height
                                                       : 0.0f;
    viewport::set(GLint(viewportX), GLint(viewportY), GLsizei(_fullviewPort.size.width),
                  GLsizei(_fullviewPort.size.height));

    // Read anew for this pass, since the binding seen during init may not be the current one, for
    // example when this pass runs inside another target's.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &_oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    // What is drawn into the target may clear it with a colour of its own; the screen's clear
    // colour comes back at the end.
    glGetFloatv(GL_COLOR_CLEAR_VALUE, _oldClearColor);

    if (_textureCopy && needsCopyClear()) clearThroughCopy();
}

void RenderTexture::onEnd()
{
    Director* director = Director::getInstance();
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(_oldFBO));
    glClearColor(_oldClearColor[0], _oldClearColor[1], _oldClearColor[2], _oldClearColor[3]);
    director->setViewport();
    director->loadMatrix(MATRIX_STACK_PROJECTION, _oldProjMatrix);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _oldTransMatrix);
}

// Serves beginWithClear(), clear() and the automatic pass in draw(). The values named in
// _clearFlags are saved, set and put back, because GL keeps clear values across framebuffers and
// later clears would pick them up.
void RenderTexture::onClear()
{
    GLfloat oldClearColor[4] = {0, 0, 0, 0};
    GLfloat oldDepthClearValue = 0;
    GLint oldStencilClearValue = 0;

    if (_clearFlags & GL_COLOR_BUFFER_BIT) {
        glGetFloatv(GL_COLOR_CLEAR_VALUE, oldClearColor);
        glClearColor(_clearColor.r, _clearColor.g, _clearColor.b, _clearColor.a);
    }
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) {
        glGetFloatv(GL_DEPTH_CLEAR_VALUE, &oldDepthClearValue);
        glClearDepthf(_clearDepth);
    }
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) {
        glGetIntegerv(GL_STENCIL_CLEAR_VALUE, &oldStencilClearValue);
        glClearStencil(_clearStencil);
    }

    glClear(_clearFlags);

    if (_clearFlags & GL_COLOR_BUFFER_BIT)
        glClearColor(oldClearColor[0], oldClearColor[1], oldClearColor[2], oldClearColor[3]);
    if (_clearFlags & GL_DEPTH_BUFFER_BIT) glClearDepthf(oldDepthClearValue);
    if (_clearFlags & GL_STENCIL_BUFFER_BIT) glClearStencil(oldStencilClearValue);
}

void RenderTexture::onClearDepth()
{
    GLfloat depthClearValue = 0;
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &depthClearValue);
    glClearDepthf(_clearDepth);
    glClear(GL_DEPTH_BUFFER_BIT);
    glClearDepthf(depthClearValue);
}

// Of the children, just the sprite is put on the screen here; draw() renders the others into the
// texture when _autoDraw is set.
void RenderTexture::visit(Renderer* renderer, const Mat4& parentTransform, uint32_t parentFlags)
{
    if (!_visible || !isVisitableByVisitingCamera()) return;

    const uint32_t flags = processParentFlags(parentTransform, parentFlags);

    Director* director = Director::getInstance();
    director->pushMatrix(MATRIX_STACK_MODELVIEW);
    director->loadMatrix(MATRIX_STACK_MODELVIEW, _modelViewTransform);

    if (_sprite) _sprite->visit(renderer, _modelViewTransform, flags);
    draw(renderer, _modelViewTransform, flags);

    director->popMatrix(MATRIX_STACK_MODELVIEW);
}

void RenderTexture::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    if (!_autoDraw || !open("RenderTexture::draw")) return;

    _clearCommand.init(_globalZOrder);
    _clearCommand.callback = [this] { onClear(); };
    renderer->addCommand(&_clearCommand);

    sortAllChildren();
    for (Node* child : _children) {
        // The sprite samples the very texture being drawn into, a feedback loop with undefined
        // results in GL, so it is left out.
        if (child != _sprite) child->visit(renderer, transform, flags);
    }

    close();
}

// Reads the pixels back at once, so drawing commands still waiting in the queue do not show. The
// caller owns the returned image and has to release it; null means there was no texture, no memory
// or no usable image.
Image* RenderTexture::newImage(bool flipImage)
{
    if (!_texture) return nullptr;

    const Size& s = _texture->getContentSizeInPixels();
    const int width = int(s.width);
    const int height = int(s.height);
    if (width <= 0 || height <= 0) return nullptr;

    const size_t rowBytes = size_t(width) * 4;
    const size_t dataLen = rowBytes * size_t(height);
    auto* buffer = static_cast<GLubyte*>(malloc(dataLen));
    auto* tempData = static_cast<GLubyte*>(malloc(dataLen));
    if (!buffer || !tempData) {
        logError("RenderTexture::newImage: no memory for %d x %d pixels", width, height);
        free(buffer);
        free(tempData);
        return nullptr;
    }

    GLint oldFBO = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &oldFBO);
    glBindFramebuffer(GL_FRAMEBUFFER, _FBO);
    if (_textureCopy && needsCopyClear()) clearThroughCopy();
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the content size from the origin, which leaves out power-of-two padding. With a pack
    // alignment of 1 the rows follow each other without gaps, as rowBytes expects: 200 pixels make
    // 800 bytes.
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, tempData);
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(oldFBO));

    auto* image = new (std::nothrow) Image();
    bool ok = false;
    if (image) {
        if (flipImage) {
            // GL rows run bottom up; images top down.
            for (int i = 0; i < height; ++i)
                memcpy(buffer + size_t(i) * rowBytes, tempData + size_t(height - 1 - i) * rowBytes, rowBytes);
            ok = image->initWithRawPixels(buffer, ssize_t(dataLen), width, height, 8);
        } else {
            ok = image->initWithRawPixels(tempData, ssize_t(dataLen), width, height, 8);
        }
        if (!ok) {
            logError("RenderTexture::newImage: cannot make a %d x %d image", width, height);
            image->release();
            image = nullptr;
        }
    }
    free(buffer);
    free(tempData);
    return image;
}

// A result of true means the save was queued, not that the file exists; the callback reports that.
bool RenderTexture::saveToFile(const std::string& fileName, bool isRGBA, const SaveCallback& callback)
{
    if (fileName.empty()) {
        logError("RenderTexture::saveToFile: empty file name");
        return false;
    }
    std::string lower = fileName;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Only PNG keeps alpha.
    if (lower.find(".png") == std::string::npos) isRGBA = false;

    // Saves that ran are let go here, never the one whose callback asks for this save.
    for (auto it = _saveRequests.begin(); it != _saveRequests.end();)
        it = it->done && !it->running ? _saveRequests.erase(it) : std::next(it);

    // The command keeps a pointer to this request, so the container must not move its elements
    // when others are added or erased.
    SaveRequest& request = _saveRequests.emplace_back();
    // A leading '/' marks a full path; a name such as shots/a.png goes below the writable path.
    request.fullPath = fileName[0] == '/' ? fileName : FileUtils::getInstance()->getWritablePath() + fileName;
    request.isRGBA = isRGBA;
    request.callback = callback;
    request.command.init(_globalZOrder);
    SaveRequest* queued = &request;
    request.command.callback = [this, queued] { onSaveToFile(queued); };
    Director* director = Director::getInstance();
    Renderer* renderer = director->getRenderer();
    if (renderer->isRendering()) {
        // Asked from a save's callback, the queues being drawn are past: it runs at the frame's
        // end, and this texture is held until then.
        retain();
        request.heldToRun = true;
        director->addCommandAtFrameEnd(&request.command);
    } else {
        renderer->holdUntilDrawn(this);
        renderer->addCommand(&request.command);
    }
    return true;
}

void RenderTexture::onSaveToFile(SaveRequest* request)
{
    // Keeps the request in the list while the callback runs: a saveToFile() called from there
    // erases finished requests, and this one is still used afterwards.
    request->running = true;
    Image* image = newImage(true);
    bool saved = false;
    if (image) {
        saved = image->saveToFile(request->fullPath, !request->isRGBA);
        image->release();
    }
    // Out of the request: the callback may queue the next save.
    const std::string fullPath = request->fullPath;
    SaveCallback callback = std::move(request->callback);
    request->callback = nullptr;
    // The callback says the file is there; a failed save must not look like one.
    if (!saved) {
        logError("RenderTexture::saveToFile: %s was not written; the save callback is not called", fullPath.c_str());
    } else if (callback) {
        // The renderer holds this texture until the frame is drawn, whatever the callback lets go.
        callback(this, fullPath);
    }
    request->running = false;
    // Set after a failed save as well, so that the next saveToFile() can erase the request.
    request->done = true;
    if (request->heldToRun) {
        // Let go once this render is over, not under the command that is running.
        request->heldToRun = false;
        Director::getInstance()->getRenderer()->holdUntilDrawn(this);
        // Pairs with the retain() in saveToFile(). The hold taken just before keeps this from
        // being the last reference.
        release();
    }
}

} // namespace talp
