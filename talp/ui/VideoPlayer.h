// A widget that plays a video file or stream through the platform's player and
// reports playing, paused, stopped and completed to its listener.
#pragma once

#include <functional>
#include <string>

#include "talp/foundation/Macros.h"
#include "talp/ui/Widget.h"

namespace talp {
namespace experimental {
namespace ui {

class VideoViewWrapper;

// The inline getters answer from this object's own fields without asking the platform wrapper.
class VideoPlayer : public talp::ui::Widget
{
public:
    // Explicit numbers keep a name's value fixed when entries are added or reordered; onPlayEvent
    // takes its event as a plain int.
    enum class EventType : int32_t
    {
        PLAYING = 0,
        PAUSED = 1,
        STOPPED = 2,
        COMPLETED = 3,
    };
    typedef std::function<void(Ref*, EventType)> ccVideoPlayerCallback;

    TP_CREATE_FUNC(VideoPlayer);

    virtual void setFileName(const std::string& videoPath);
    // Returns the same string as getURL(): one field serves both, so the result alone doesn't tell
    // a file name from a URL.
    virtual const std::string& getFileName() const { return _videoURL; }
    virtual void setURL(const std::string& videoURL);
    virtual const std::string& getURL() const { return _videoURL; }
    virtual void play();
    virtual void stop();
    virtual void seekTo(float sec);
    virtual bool isPlaying() const { return _isPlaying; }
    virtual void setKeepAspectRatioEnabled(bool enable);
    virtual bool isKeepAspectRatioEnabled() const { return _keepAspectRatioEnabled; }
    virtual void setFullScreenEnabled(bool enabled);
    virtual bool isFullScreenEnabled() const;
    // Holds one listener: a second call replaces the first.
    virtual void addEventListener(const ccVideoPlayerCallback& callback) { _eventCallback = callback; }
    virtual void onPlayEvent(int event);

    // The using-declaration after this keeps Widget's other draw overloads callable, which this
    // override would otherwise hide.
    void draw(Renderer* renderer, const Mat4& transform, uint32_t flags) override;
    using Widget::draw;
    void setVisible(bool visible) override;
    void pause() override;
    void resume() override;

    // Starts out null, and the factory may also answer null on a platform with no player, so
    // callers must check it.
    VideoViewWrapper* getVideoView() const { return _videoView; }

protected:
    VideoPlayer();
    ~VideoPlayer() override;

    talp::ui::Widget* createCloneInstance() override;
    void copySpecialProperties(talp::ui::Widget* model) override;

    bool _isPlaying = false;
    bool _fullScreenEnabled = false;
    bool _keepAspectRatioEnabled = false;
    std::string _videoURL;
    int32_t _videoSource = 0;
    ccVideoPlayerCallback _eventCallback;
    VideoViewWrapper* _videoView = nullptr;

private:
    TP_DISALLOW_COPY_AND_ASSIGN(VideoPlayer);
};

} // namespace ui
} // namespace experimental
} // namespace talp
