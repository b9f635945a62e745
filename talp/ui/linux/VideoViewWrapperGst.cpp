#include "talp/ui/linux/VideoViewWrapperGst.h"

#include <algorithm>

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include "talp/foundation/Log.h"
#include "talp/platform/FileUtils.h"
#include "talp/platform/GLView.h"
#include "talp/render/Texture2D.h"
#include "talp/scene/Director.h"
#include "talp/scene/Scheduler.h"
#include "talp/scene/Sprite.h"
#include "talp/ui/VideoPlayer.h"

namespace talp {
namespace experimental {
namespace ui {

namespace {

constexpr int kStopped = 0;
constexpr int kPlaying = 1;
constexpr int kPaused = 2;

// Draws a full-screen video after everything else, as a native player laid over the view.
constexpr float kFullScreenZ = 1.0e6f;

bool ensureGStreamer()
{
    static const bool ready = [] {
        GError* error = nullptr;
        if (gst_init_check(nullptr, nullptr, &error)) return true;
        talp::log("VideoPlayer: GStreamer could not start: %s", error ? error->message : "unknown error");
        if (error) g_error_free(error);
        return false;
    }();
    return ready;
}

} // namespace

VideoViewWrapper* createVideoViewWrapper(VideoPlayer* player)
{
    return new VideoViewWrapperGst(player);
}

VideoViewWrapperGst::VideoViewWrapperGst(VideoPlayer* player) : _player(player)
{
    _sprite = Sprite::create();
    _sprite->retain();
    _sprite->setAnchorPoint(Vec2::ZERO);
    _sprite->setVisible(false);
    Director::getInstance()->getScheduler()->schedulePerFrame([this](float) { poll(); }, this, 0, false);
}

VideoViewWrapperGst::~VideoViewWrapperGst()
{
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
    gst_element_set_state(_pipeline, GST_STATE_NULL);
    gst_object_unref(_sink);
    gst_object_unref(_pipeline);
    _pipeline = nullptr;
    _sink = nullptr;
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
    releasePlayer();
    if (!ensureGStreamer()) return;
    std::string uri;
    if (source == 1) {
        uri = url;
    } else {
        const std::string path = FileUtils::getInstance()->fullPathForFilename(url);
        GError* error = nullptr;
        gchar* fileUri = gst_filename_to_uri(path.c_str(), &error);
        if (!fileUri) {
            talp::log("VideoPlayer: cannot make a URI for %s: %s", path.c_str(), error ? error->message : "");
            if (error) g_error_free(error);
            return;
        }
        uri = fileUri;
        g_free(fileUri);
    }
    _pipeline = gst_element_factory_make("playbin", nullptr);
    _sink = gst_element_factory_make("appsink", nullptr);
    if (!_pipeline || !_sink) {
        talp::log("VideoPlayer: playbin or appsink is missing");
        if (_pipeline) gst_object_unref(_pipeline);
        if (_sink) gst_object_unref(_sink);
        _pipeline = _sink = nullptr;
        return;
    }
    gst_object_ref(_sink);
    GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "RGBA", nullptr);
    // Only the newest frame matters; older ones are dropped rather than queued.
    g_object_set(_sink, "caps", caps, "max-buffers", 2, "drop", TRUE, "sync", TRUE, nullptr);
    gst_caps_unref(caps);
    GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
    if (audioSink) g_object_set(audioSink, "sync", TRUE, nullptr);
    g_object_set(_pipeline, "uri", uri.c_str(), "video-sink", _sink, nullptr);
    if (audioSink) g_object_set(_pipeline, "audio-sink", audioSink, nullptr);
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
    if (!_pipeline) return;
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

void VideoViewWrapperGst::pause()
{
    if (!_pipeline) return;
    gst_element_set_state(_pipeline, GST_STATE_PAUSED);
}

void VideoViewWrapperGst::resume()
{
    if (!_pipeline || _state != kPaused) return;
    gst_element_set_state(_pipeline, GST_STATE_PLAYING);
}

void VideoViewWrapperGst::stop()
{
    if (!_pipeline) return;
    gst_element_set_state(_pipeline, GST_STATE_READY);
    changeState(kStopped);
}

void VideoViewWrapperGst::seekTo(float seconds)
{
    if (!_pipeline) return;
    gst_element_seek_simple(_pipeline, GST_FORMAT_TIME,
                            static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT),
                            static_cast<gint64>(std::max(0.0f, seconds) * GST_SECOND));
}

void VideoViewWrapperGst::setVisible(bool visible)
{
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
    _state = state;
    if (!_player) return;
    switch (state) {
    case kStopped: _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::STOPPED)); break;
    case kPlaying: _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PLAYING)); break;
    case kPaused: _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::PAUSED)); break;
    default: break;
    }
}

void VideoViewWrapperGst::poll()
{
    if (!_pipeline) return;
    // The widget's frame is placed while it draws, after its video child; a full-screen
    // video follows the widget's moves here, before the frame is drawn.
    if (_fullScreen) fitSprite();
    takeFrame();
    handleMessages();
}

void VideoViewWrapperGst::handleMessages()
{
    GstBus* bus = gst_element_get_bus(_pipeline);
    if (!bus) return;
    // Bounded: a handler may replace the player, which ends this loop.
    for (int i = 0; i < 64 && _pipeline; ++i) {
        GstMessage* message = gst_bus_pop(bus);
        if (!message) break;
        switch (GST_MESSAGE_TYPE(message)) {
        case GST_MESSAGE_STATE_CHANGED:
            if (GST_MESSAGE_SRC(message) == GST_OBJECT(_pipeline)) {
                GstState oldState, newState, pending;
                gst_message_parse_state_changed(message, &oldState, &newState, &pending);
                // A stop passes through paused on its way down; that is not a pause.
                if (newState == GST_STATE_PLAYING)
                    changeState(kPlaying);
                else if (newState == GST_STATE_PAUSED && oldState == GST_STATE_PLAYING && _state != kStopped)
                    changeState(kPaused);
            }
            break;
        case GST_MESSAGE_EOS:
            if (_state != kStopped && _player) {
                takeFrame();
                // Back to the start, quietly, so that play begins again.
                gst_element_set_state(_pipeline, GST_STATE_READY);
                _state = kStopped;
                _player->onPlayEvent(static_cast<int>(VideoPlayer::EventType::COMPLETED));
            }
            break;
        case GST_MESSAGE_ERROR: {
            GError* error = nullptr;
            gchar* debug = nullptr;
            gst_message_parse_error(message, &error, &debug);
            talp::log("VideoPlayer: playback failed: %s", error ? error->message : "unknown error");
            if (error) g_error_free(error);
            g_free(debug);
            gst_element_set_state(_pipeline, GST_STATE_READY);
            changeState(kStopped);
            break;
        }
        default:
            break;
        }
        gst_message_unref(message);
    }
    gst_object_unref(bus);
}

void VideoViewWrapperGst::takeFrame()
{
    if (!_sink) return;
    GstSample* sample = nullptr;
    for (GstSample* next; (next = gst_app_sink_try_pull_sample(GST_APP_SINK(_sink), 0)) != nullptr;) {
        if (sample) gst_sample_unref(sample);
        sample = next;
    }
    if (!sample) return;
    GstVideoInfo info;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstMapInfo map;
    if (buffer && caps && gst_video_info_from_caps(&info, caps) && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
        const int w = GST_VIDEO_INFO_WIDTH(&info);
        const int h = GST_VIDEO_INFO_HEIGHT(&info);
        const int stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
        std::string pixels;
        const guint8* data = map.data;
        if (stride != w * 4) {
            // Rows padded by the decoder are packed for the texture.
            pixels.resize(static_cast<size_t>(w) * h * 4);
            for (int y = 0; y < h; ++y)
                std::copy_n(map.data + static_cast<size_t>(y) * stride, w * 4, &pixels[static_cast<size_t>(y) * w * 4]);
            data = reinterpret_cast<const guint8*>(pixels.data());
        }
        auto* texture = new Texture2D();
        if (texture->initWithData(data, static_cast<ssize_t>(w) * h * 4, PixelFormat::RGBA8888, w, h,
                                  Size(static_cast<float>(w), static_cast<float>(h)))) {
            _sprite->setTexture(texture);
            _sprite->setTextureRect(Rect(0, 0, static_cast<float>(w), static_cast<float>(h)));
            _frameWidth = w;
            _frameHeight = h;
            ++_framesShown;
            _sprite->setVisible(_player ? _player->isVisible() : true);
            fitSprite();
        }
        texture->release();
        gst_buffer_unmap(buffer, &map);
    }
    gst_sample_unref(sample);
}

void VideoViewWrapperGst::fitSprite()
{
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
            const Vec2 worldLeftBottom(window.width / 2 - screen.width / (2 * kx),
                                       window.height / 2 - screen.height / (2 * ky));
            const Vec2 worldRightTop(window.width / 2 + screen.width / (2 * kx),
                                     window.height / 2 + screen.height / (2 * ky));
            origin = _player->convertToNodeSpace(worldLeftBottom);
            const Vec2 rightTop = _player->convertToNodeSpace(worldRightTop);
            area = Size(rightTop.x - origin.x, rightTop.y - origin.y);
        }
    }
    const float sx = area.width / static_cast<float>(_frameWidth);
    const float sy = area.height / static_cast<float>(_frameHeight);
    if (_keepRatio) {
        // Fit: the whole frame shows, centred, with bars on the longer side.
        const float scale = std::min(sx, sy);
        _sprite->setScale(scale);
        _sprite->setPosition(origin + Vec2((area.width - _frameWidth * scale) / 2.0f,
                                           (area.height - _frameHeight * scale) / 2.0f));
    } else {
        _sprite->setScale(sx, sy);
        _sprite->setPosition(origin);
    }
}

} // namespace ui
} // namespace experimental
} // namespace talp
