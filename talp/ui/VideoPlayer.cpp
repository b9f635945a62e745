/*
 * Puts a platform video view behind a widget. An installed factory supplies the view when the
 * player is constructed; the player owns it, forwards source and playback commands to it, and
 * gives it a new screen frame when drawing finds the transform changed. Events come back through
 * onPlayEvent(), which updates the playing state and tells the listener. Without a view the player
 * still works as a widget and keeps its settings.
 */
#include "talp/ui/VideoPlayer.h"

#include <new>

#include "talp/foundation/Log.h"
#include "talp/foundation/RefHold.h"
#include "talp/ui/NativeViewFrame.h"
#include "talp/ui/VideoViewWrapper.h"

namespace talp {
namespace experimental {
namespace ui {

namespace {
// Read each time a player is constructed, so it must be installed first; players made earlier do
// not gain a view from it.
VideoViewWrapperFactory g_videoViewWrapperFactory = nullptr;
} // namespace

void setVideoViewWrapperFactory(VideoViewWrapperFactory factory)
{
    g_videoViewWrapperFactory = factory;
}

VideoViewWrapper* createVideoViewWrapper(VideoPlayer* player)
{
    if (g_videoViewWrapperFactory) return g_videoViewWrapperFactory(player);
    // Static, so the error is logged once per run and not for each player.
    static bool logged = false;
    if (!logged) talp::logError("VideoPlayer: no platform video player is installed; videos cannot be played");
    logged = true;
    return nullptr;
}

VideoPlayer::VideoPlayer()
{
    // The factory receives a player whose constructor is still running, so it should keep the
    // pointer but not rely on the player being complete.
    _videoView = createVideoViewWrapper(this);
    if (_videoView) {
        if (Node* node = _videoView->getVideoNode()) addProtectedChild(node, -1, -1);
    }
}

VideoPlayer::~VideoPlayer()
{
    delete _videoView;
    _videoView = nullptr;
}

void VideoPlayer::setFileName(const std::string& videoPath)
{
    _videoURL = videoPath;
    // Source 0 marks a file and 1 a URL; the view is given the same number. Setting a source does
    // not start playback.
    _videoSource = 0;
    if (_videoView) _videoView->setURL(0, _videoURL);
}

void VideoPlayer::setURL(const std::string& videoURL)
{
    _videoURL = videoURL;
    _videoSource = 1;
    if (_videoView) _videoView->setURL(1, _videoURL);
}

void VideoPlayer::play()
{
    // Without a source or a view the command is dropped silently and not replayed later. The other
    // playback commands follow the same rule.
    if (!_videoURL.empty() && _videoView) _videoView->play();
}

void VideoPlayer::stop()
{
    if (!_videoURL.empty() && _videoView) _videoView->stop();
}

void VideoPlayer::pause()
{
    if (!_videoURL.empty() && _videoView) _videoView->pause();
}

void VideoPlayer::resume()
{
    if (!_videoURL.empty() && _videoView) _videoView->resume();
}

void VideoPlayer::seekTo(float sec)
{
    if (!_videoURL.empty() && _videoView) _videoView->seekTo(sec);
}

void VideoPlayer::setKeepAspectRatioEnabled(bool enable)
{
    if (_keepAspectRatioEnabled == enable) return;
    _keepAspectRatioEnabled = enable;
    if (_videoView) _videoView->setKeepRatioEnabled(enable);
}

void VideoPlayer::setFullScreenEnabled(bool enabled)
{
    if (_videoView) _videoView->setFullScreenEnabled(enabled);
}

bool VideoPlayer::isFullScreenEnabled() const
{
    // Asks the view itself, so the answer is false when there is none, whatever was requested
    // before.
    return _videoView && _videoView->isFullScreenEnabled();
}

void VideoPlayer::onPlayEvent(int event)
{
    // Any event other than PLAYING clears the flag. It is set before the listener runs, so the
    // listener already sees the new state.
    _isPlaying = event == static_cast<int>(EventType::PLAYING);
    // A copy: the listener may replace itself, or drop the player.
    if (auto callback = _eventCallback) {
        RefHold self(this);
        callback(this, static_cast<EventType>(event));
    }
}

void VideoPlayer::setVisible(bool visible)
{
    Widget::setVisible(visible);
    if (!_videoURL.empty() && _videoView) _videoView->setVisible(visible);
}

void VideoPlayer::draw(Renderer* renderer, const Mat4& transform, uint32_t flags)
{
    Widget::draw(renderer, transform, flags);
    // The native view is not moved by the engine's own drawing, so a changed transform must be
    // passed on. An unchanged one is skipped to avoid a call on every frame.
    if (!(flags & FLAGS_TRANSFORM_DIRTY) || !_videoView) return;
    talp::ui::NativeViewFrame frame;
    // When no frame can be worked out, the view keeps the last one it was given.
    if (talp::ui::nativeViewFrameOf(this, &frame)) _videoView->setFrame(frame.x, frame.y, frame.width, frame.height);
}

talp::ui::Widget* VideoPlayer::createCloneInstance()
{
    return VideoPlayer::create();
}

void VideoPlayer::copySpecialProperties(talp::ui::Widget* widget)
{
    // A model of another type gives null here, and nothing is copied from it.
    auto* player = dynamic_cast<VideoPlayer*>(widget);
    if (!player) return;
    _isPlaying = player->_isPlaying;
    _fullScreenEnabled = player->_fullScreenEnabled;
    _videoURL = player->_videoURL;
    _keepAspectRatioEnabled = player->_keepAspectRatioEnabled;
    _videoSource = player->_videoSource;
    _eventCallback = player->_eventCallback;
}

} // namespace ui
} // namespace experimental
} // namespace talp
