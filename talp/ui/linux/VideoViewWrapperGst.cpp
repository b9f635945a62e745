/*
 * Plays a video by polling: a per-frame callback moves the newest decoded frame from the GStreamer
 * module into a sprite's texture, then turns bus messages into play events for the widget. Play,
 * pause and resume only ask the pipeline; _state follows later, when the matching message is read,
 * while a stop takes effect at once. Calls that need a pipeline do nothing until setURL has opened
 * one. Changes of frame size, widget frame, ratio or full screen all end in fitSprite, which alone
 * scales and places the sprite.
 */
#include "talp/ui/linux/VideoViewWrapperGst.h"

#include <algorithm>

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/platform/linux/ModuleLoader.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/VideoPlayer.h"
#include "talp/ui/linux/GstVideoModule.h"

namespace talp {
namespace experimental {
namespace ui {

namespace {

// getPlaybackState returns these numbers as they stand, so they cannot be renumbered freely.
constexpr int kStopped = 0;
constexpr int kPlaying = 1;
constexpr int kPaused = 2;

// Draws a full-screen video after everything else, as a native player laid over the view.
constexpr float kFullScreenZ = 1.0e6f;

// GStreamer loads with the module, when the first player is made.
const TalpGstVideoModule* startedModule()
{
    // Runs once and keeps its answer, null included: a module that failed to load or start is not
    // tried again.
    static const TalpGstVideoModule* table = [] {
        const TalpGstVideoModule* found = ModuleLoader::table<TalpGstVideoModule>(
            TALP_GST_VIDEO_MODULE, TALP_GST_VIDEO_MODULE_ENTRY, TALP_GST_VIDEO_MODULE_VERSION);
        if (found && !found->start(ModuleLoader::logLine)) found = nullptr;
        if (!found) talp::logError("VideoPlayer: no video decoder; videos cannot be played");
        return found;
    }();
    return table;
}

} // namespace

VideoViewWrapper* VideoViewWrapperGst::create(VideoPlayer* player)
{
    // Checked before construction, so a wrapper made here has a non-null _module.
    if (!startedModule()) return nullptr;
    return new VideoViewWrapperGst(player);
}

VideoViewWrapperGst::VideoViewWrapperGst(VideoPlayer* player) : _player(player), _module(startedModule())
{
    // The wrapper holds its own reference until the destructor, whatever the node tree does with
    // the sprite. The zero anchor makes its position the bottom-left corner, as fitSprite assumes.
    // It stays hidden until a first frame gives it a texture.
    _sprite = Sprite::create();
    _sprite->retain();
    _sprite->setAnchorPoint(Vec2::ZERO);
    _sprite->setVisible(false);
    Director::getInstance()->getScheduler()->schedulePerFrame([this](float) { poll(); }, this, 0, false);
}

VideoViewWrapperGst::~VideoViewWrapperGst()
{
    // The callback captures this, so it must go before the pipeline and the sprite it uses. The
    // key is the same pointer it was scheduled with.
    Director::getInstance()->getScheduler()->unschedulePerFrame(this);
    releasePlayer();
    _player = nullptr;
    _sprite->release();
}

Node* VideoViewWrapperGst::getVideoNode()
{
    return _sprite;
}

void VideoViewWrapperGst::releasePlayer()
{
    if (!_pipeline) return;
    // The old player goes without reporting anything: its bus is dropped unread.
    _module->close(_pipeline);
    _pipeline = nullptr;
    // Set directly instead of through changeState, so the widget hears no STOPPED for a replaced
    // video.
    _state = kStopped;
    // A new player starts in the widget's rectangle.
    if (_fullScreen) {
        _fullScreen = false;
        _sprite->setGlobalZOrder(0);
        fitSprite();
    }
}

void VideoViewWrapperGst::setURL(int source, const std::string& url)
{
    // Runs before the frame size is cleared below: leaving full screen refits the sprite, and
    // fitSprite needs the old size for that.
    releasePlayer();
    if (!_module) return;
    // Source 1 is passed on as a URI; any other value is a file name, resolved first because the
    // module wants an absolute path.
    _pipeline = source == 1 ? _module->open(0, url.c_str())
                            : _module->open(1, FileUtils::getInstance()->fullPathForFilename(url).c_str());
    if (!_pipeline) return;
    _frameWidth = _frameHeight = 0;
    _state = kStopped;
}

void VideoViewWrapperGst::setFrame(int left, int top, int width, int height)
{
    _left = left;
    _top = top;
    _width = width;
    _height = height;
    fitSprite();
}

void VideoViewWrapperGst::play()
{
    // PLAYING is reported once poll reads the pipeline's state change, not from here.
    if (!_pipeline) return;
    _module->setState(_pipeline, TALP_VIDEO_PLAYING);
}

void VideoViewWrapperGst::pause()
{
    if (!_pipeline) return;
    _module->setState(_pipeline, TALP_VIDEO_PAUSED);
}

void VideoViewWrapperGst::resume()
{
    // Only a reported pause can be resumed; a stopped video needs play.
    if (!_pipeline || _state != kPaused) return;
    _module->setState(_pipeline, TALP_VIDEO_PLAYING);
}

void VideoViewWrapperGst::stop()
{
    if (!_pipeline) return;
    _module->setState(_pipeline, TALP_VIDEO_READY);
    // Reported now, without waiting for the bus. With _state already stopped, the
    // playing-to-paused message of the way down is ignored by handleMessages.
    changeState(kStopped);
}

void VideoViewWrapperGst::seekTo(float seconds)
{
    if (!_pipeline) return;
    _module->seek(_pipeline, std::max(0.0f, seconds));
}

void VideoViewWrapperGst::setVisible(bool visible)
{
    // Before the first frame there is nothing to draw, so a request to show is held back;
    // takeFrame then asks the widget whether it is visible.
    _sprite->setVisible(visible && _framesShown > 0);
}

void VideoViewWrapperGst::setKeepRatioEnabled(bool enabled)
{
    _keepRatio = enabled;
    fitSprite();
}

void VideoViewWrapperGst::setFullScreenEnabled(bool enabled)
{
    if (!_pipeline || enabled == _fullScreen) return;
    _fullScreen = enabled;
    _sprite->setGlobalZOrder(enabled ? kFullScreenZ : 0);
    fitSprite();
}

void VideoViewWrapperGst::changeState(int state)
{
    if (state == _state) return;
    // Stored before the event goes out, so a handler that queries or drives the player sees the
    // new state. Repeated states send nothing.
    _state = state;
    if (!_player) return;
    switch (state) {
    case kStopped:
        _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::STOPPED));
        break;
    case kPlaying:
        _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PLAYING));
        break;
    case kPaused:
        _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PAUSED));
        break;
    default:
        break;
    }
}

void VideoViewWrapperGst::poll()
{
    if (!_pipeline) return;
    // The widget's frame is placed while it draws, after its video child; a full-screen
    // video follows the widget's moves here, before the frame is drawn.
    if (_fullScreen) fitSprite();
    // Frames go first, so handlers run by the messages find the picture already up to date.
    takeFrame();
    handleMessages();
}

void VideoViewWrapperGst::handleMessages()
{
    // Bounded: a handler may replace the player, which ends this loop.
    TalpVideoMessage message;
    // _pipeline is read again each round because an event handler may call setURL. Messages beyond
    // 64 wait for the next frame.
    for (int i = 0; i < 64 && _pipeline && _module->nextMessage(_pipeline, &message); ++i) {
        switch (message.type) {
        case TALP_VIDEO_MESSAGE_STATE_CHANGED:
            // A stop passes through paused on its way down; that is not a pause.
            if (message.newState == TALP_VIDEO_PLAYING)
                changeState(kPlaying);
            else if (message.newState == TALP_VIDEO_PAUSED && message.oldState == TALP_VIDEO_PLAYING &&
                     _state != kStopped)
                changeState(kPaused);
            break;
        case TALP_VIDEO_MESSAGE_END_OF_STREAM:
            if (_state != kStopped && _player) {
                // Fetches the last picture while the pipeline still has it; the move to READY
                // below discards queued frames.
                takeFrame();
                // Back to the start, quietly, so that play begins again.
                _module->setState(_pipeline, TALP_VIDEO_READY);
                // Bypasses changeState so that COMPLETED is sent without a STOPPED. State and
                // pipeline are settled before the event, so a play from the handler is not undone.
                _state = kStopped;
                _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::COMPLETED));
            }
            break;
        case TALP_VIDEO_MESSAGE_ERROR:
            _module->setState(_pipeline, TALP_VIDEO_READY);
            // Sends STOPPED only if the video had been reported playing or paused.
            changeState(kStopped);
            break;
        default:
            break;
        }
    }
}

void VideoViewWrapperGst::takeFrame()
{
    if (!_pipeline) return;
    TalpVideoFrame frame;
    // With no new frame the sprite keeps the picture it has.
    if (!_module->takeFrame(_pipeline, &frame)) return;
    const int w = frame.width;
    const int h = frame.height;
    auto* texture = new Texture2D();
    // The width is widened before multiplying, so the byte count is not computed in int: 1920 x
    // 1080 gives 8,294,400 bytes.
    if (texture->initWithData(frame.pixels, static_cast<ssize_t>(w) * h * 4, PixelFormat::RGBA8888, w, h,
                              Size(static_cast<float>(w), static_cast<float>(h)))) {
        _sprite->setTexture(texture);
        _sprite->setTextureRect(Rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
        _frameWidth = w;
        _frameHeight = h;
        ++_framesShown;
        _sprite->setVisible(_player ? _player->isVisible() : true);
        fitSprite();
    }
    // Drops the reference that new gave, whether or not the upload worked. The frame goes back
    // last, since its pixels are valid only until then.
    texture->release();
    _module->releaseFrame(&frame);
}

void VideoViewWrapperGst::fitSprite()
{
    // Without a decoded size there is nothing to scale, and the divisions below would be by zero.
    if (!_player || _frameWidth <= 0 || _frameHeight <= 0) return;
    // The area in the widget's own space: its content, or the whole GL view brought there.
    Vec2 origin = Vec2::ZERO;
    Size area = _player->getContentSize();
    if (_fullScreen) {
        Director* director = Director::getInstance();
        if (GLView* view = director->getOpenGLView()) {
            // The view's edges in world space, by the inverse of the native frame's placement.
            const Size screen = view->getFrameSize();
            const Size window = director->getWinSize();
            const float kx = view->getScaleX() > 0 ? view->getScaleX() : 1.0f;
            const float ky = view->getScaleY() > 0 ? view->getScaleY() : 1.0f;
            // With a 960 x 640 window, a 2000 x 1280 view and scale 2, the left edge is 480 - 2000
            // / 4 = -20 and the right edge 980: the view shows 20 units beyond the window on both
            // sides. Bottom and top come out at 0 and 640.
            const Vec2 worldLeftBottom(window.width / 2 - screen.width / (2 * kx),
                                       window.height / 2 - screen.height / (2 * ky));
            const Vec2 worldRightTop(window.width / 2 + screen.width / (2 * kx),
                                     window.height / 2 + screen.height / (2 * ky));
            // The sprite is placed in the widget's space, so the widget's own position and scale
            // must be taken out of the world corners.
            origin = _player->convertToNodeSpace(worldLeftBottom);
            const Vec2 rightTop = _player->convertToNodeSpace(worldRightTop);
            area = Size(rightTop.x - origin.x, rightTop.y - origin.y);
        }
    }
    // A 1600 x 900 frame in a 400 x 300 area gives 0.25 and 0.333. Keeping the ratio uses 0.25 for
    // both: the picture is 400 x 225, raised by 37.5 to leave equal bars. Otherwise both scales
    // apply and the frame fills the area.
    const float sx = area.width / static_cast<float>(_frameWidth);
    const float sy = area.height / static_cast<float>(_frameHeight);
    if (_keepRatio) {
        // Fit: the whole frame shows, centred, with bars on the longer side.
        const float scale = std::min(sx, sy);
        _sprite->setScale(scale);
        _sprite->setPosition(
            origin + Vec2((area.width - _frameWidth * scale) / 2.0f, (area.height - _frameHeight * scale) / 2.0f));
    } else {
        _sprite->setScale(sx, sy);
        _sprite->setPosition(origin);
    }
}

} // namespace ui
} // namespace experimental
} // namespace talp
