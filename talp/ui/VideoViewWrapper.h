// The platform side of the video player: it owns the decoder, shows its frames
// and reports playback state changes back to the widget as play events.
#pragma once

#include <string>

namespace talp {

class Node;

namespace experimental {
namespace ui {

class VideoPlayer;

class VideoViewWrapper
{
public:
    virtual ~VideoViewWrapper() = default;

    // Source 0 is a file name, 1 a URL; a new source replaces the player without events.
    virtual void setURL(int source, const std::string& url) = 0;
    virtual void setFrame(int left, int top, int width, int height) = 0;
    virtual void play() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;
    virtual void stop() = 0;
    virtual void seekTo(float seconds) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void setKeepRatioEnabled(bool enabled) = 0;
    virtual void setFullScreenEnabled(bool enabled) = 0;
    virtual bool isFullScreenEnabled() const = 0;
    // The node that shows the frames, made a protected child of the widget; may be null.
    virtual Node* getVideoNode() = 0;
};

// Makes the platform's wrapper for a player (null when it has none); the platform installs
// it at start-up.
using VideoViewWrapperFactory = VideoViewWrapper* (*)(VideoPlayer* player);
void setVideoViewWrapperFactory(VideoViewWrapperFactory factory);
// The installed factory's wrapper; null, logged once, when no factory is installed.
VideoViewWrapper* createVideoViewWrapper(VideoPlayer* player);

} // namespace ui
} // namespace experimental
} // namespace talp
