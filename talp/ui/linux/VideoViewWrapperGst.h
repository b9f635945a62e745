// The video player's wrapper on Linux: a GStreamer playbin decoding into an
// application sink; frames become the texture of a sprite inside the widget,
// and bus messages, read on the main thread each frame, become play events.
// GStreamer itself is in the module of gst/, opened with the first wrapper.
#pragma once

#include <string>

#include "talp/ui/VideoViewWrapper.h"

struct TalpGstVideoModule;
struct TalpVideoPipeline;

namespace talp {

class Sprite;

namespace experimental {
namespace ui {

class VideoViewWrapperGst : public VideoViewWrapper
{
public:
    // The wrapper of a player, or null (logged) when the GStreamer module cannot be loaded.
    static VideoViewWrapper* create(VideoPlayer* player);

    explicit VideoViewWrapperGst(VideoPlayer* player);
    ~VideoViewWrapperGst() override;

    void setURL(int source, const std::string& url) override;
    void setFrame(int left, int top, int width, int height) override;
    void play() override;
    void pause() override;
    void resume() override;
    void stop() override;
    void seekTo(float seconds) override;
    void setVisible(bool visible) override;
    void setKeepRatioEnabled(bool enabled) override;
    // Full screen stretches the frames over the whole GL view, above the rest of the scene.
    void setFullScreenEnabled(bool enabled) override;
    bool isFullScreenEnabled() const override { return _pipeline && _fullScreen; }
    Node* getVideoNode() override;

    // Playback state in the platform player's numbers: 0 stopped, 1 playing, 2 paused.
    int getPlaybackState() const { return _state; }
    int getFramesShown() const { return _framesShown; }
    // Reads the bus and the newest decoded frame; run every frame on the main thread.
    void poll();

private:
    void releasePlayer();
    void handleMessages();
    void takeFrame();
    void fitSprite();
    void changeState(int state);

    VideoPlayer* _player;
    const TalpGstVideoModule* _module = nullptr;
    TalpVideoPipeline* _pipeline = nullptr;
    Sprite* _sprite = nullptr;
    int _frameWidth = 0;
    int _frameHeight = 0;
    int _left = 0, _top = 0, _width = 0, _height = 0;
    bool _keepRatio = false;
    bool _fullScreen = false;
    int _state = 0;
    int _framesShown = 0;
};

} // namespace ui
} // namespace experimental
} // namespace talp
