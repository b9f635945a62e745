// Player of one whole audio file (background music and other long audio) on a
// source of its own in the current OpenAL context; it watches its source every
// frame on the main thread and reports the end of playback to its delegate there.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace talp {

class LongAudioPlayer;

class LongAudioPlayerDelegate
{
public:
    virtual ~LongAudioPlayerDelegate() = default;
    virtual void audioPlayerDidFinishPlaying(LongAudioPlayer* player, bool successfully) = 0;
    virtual void audioPlayerBeginInterruption(LongAudioPlayer* player) = 0;
    virtual void audioPlayerEndInterruption(LongAudioPlayer* player) = 0;
};

class LongAudioPlayer
{
public:
    // Null (with a log line) when the file cannot be decoded.
    static LongAudioPlayer* createWithContentsOfFile(const std::string& path);
    ~LongAudioPlayer();

    bool prepareToPlay();
    bool play();
    void pause();
    // Stops playback; the position is kept, as a later play continues from it.
    void stop();
    bool isPlaying() const { return _playing; }

    double getCurrentTime() const;
    void setCurrentTime(double seconds);
    double getDuration() const;

    float getVolume() const { return _volume; }
    void setVolume(float volume);
    // -1 loops forever, 0 plays once, n plays n + 1 times.
    int getNumberOfLoops() const { return _numberOfLoops; }
    void setNumberOfLoops(int loops);

    void setDelegate(LongAudioPlayerDelegate* delegate) { _delegate = delegate; }
    LongAudioPlayerDelegate* getDelegate() const { return _delegate; }
    const std::string& getPath() const { return _path; }

    // The session's interruption reaches every player through its delegate.
    void beginInterruption();
    void endInterruption();

private:
    LongAudioPlayer() = default;
    bool ensureSource();
    void releaseSource();
    void watch(bool on);
    void tick();

    std::string _path;
    std::vector<int16_t> _pcm;
    int _channels = 0;
    int _sampleRate = 0;
    void* _context = nullptr;
    unsigned _source = 0;
    unsigned _buffer = 0;
    float _volume = 1.0f;
    int _numberOfLoops = 0;
    int _loopsLeft = 0;
    double _pendingTime = 0.0;
    bool _playing = false;
    bool _watching = false;
    LongAudioPlayerDelegate* _delegate = nullptr;
};

} // namespace talp
