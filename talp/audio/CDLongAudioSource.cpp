/*
 * Keeps one LongAudioPlayer and the settings that must outlast it: load replaces the player when
 * the file changes and gives it the stored volume and loop count. The playback calls update the
 * paused and stopped flags and pass on to the player if there is one, so nothing is heard when the
 * file could not be opened. Player events come back through the delegate methods.
 */
#include "talp/audio/CDLongAudioSource.h"

#include "talp/audio/CDAudioManager.h"
#include "talp/audio/CDUtilities.h"

#include <new>

namespace talp {

CDLongAudioSource* CDLongAudioSource::create()
{
    auto* source = new (std::nothrow) CDLongAudioSource();
    if (source) source->autorelease();
    return source;
}

CDLongAudioSource::~CDLongAudioSource()
{
    delete _audioSourcePlayer;
}

void CDLongAudioSource::load(const std::string& filePath)
{
    if (_state == kLAS_Loaded && filePath == _audioSourceFilePath) {
        pause();
        rewind();
    } else {
        delete _audioSourcePlayer;
        _audioSourcePlayer = nullptr;
        _audioSourceFilePath = filePath;
        std::string path = CDUtilities::fullPathFromRelativePath(filePath);
        // A null player means the file could not be opened; the path and the loaded state are kept
        // all the same, so other methods test the pointer too.
        _audioSourcePlayer = LongAudioPlayer::createWithContentsOfFile(path);
        if (_audioSourcePlayer) {
            _audioSourcePlayer->prepareToPlay();
            _audioSourcePlayer->setDelegate(this);
            if (_delegate) _delegate->cdAudioSourceFileDidChange(this);
        }
    }
    if (_audioSourcePlayer) {
        // A new player starts without the channel's settings, so mute, volume and loops are
        // applied on each load.
        _audioSourcePlayer->setVolume(_mute ? 0.0f : _volume);
        _audioSourcePlayer->setNumberOfLoops(_numberOfLoops);
    }
    _state = kLAS_Loaded;
}

void CDLongAudioSource::play()
{
    if (!_enabled) return;
    _systemPaused = false;
    _paused = false;
    _stopped = false;
    if (_audioSourcePlayer) _audioSourcePlayer->play();
}

void CDLongAudioSource::stop()
{
    _paused = false;
    // resume does nothing until play or rewind clears this flag.
    _stopped = true;
    if (_audioSourcePlayer) _audioSourcePlayer->stop();
}

void CDLongAudioSource::pause()
{
    _paused = true;
    if (_audioSourcePlayer) _audioSourcePlayer->pause();
}

void CDLongAudioSource::rewind()
{
    _paused = false;
    if (_audioSourcePlayer) {
        _audioSourcePlayer->setCurrentTime(0.0);
        _audioSourcePlayer->play();
    }
    _stopped = false;
}

void CDLongAudioSource::resume()
{
    if (_stopped) return;
    _paused = false;
    if (_audioSourcePlayer) _audioSourcePlayer->play();
}

bool CDLongAudioSource::isPlaying() const
{
    if (_state != kLAS_Loaded || !_audioSourcePlayer) return false;
    return _audioSourcePlayer->isPlaying();
}

void CDLongAudioSource::setVolume(float newVolume)
{
    // The value is remembered while muted and reaches the player when setMute(false) restores it.
    _volume = newVolume;
    if (_state == kLAS_Loaded && !_mute && _audioSourcePlayer) _audioSourcePlayer->setVolume(newVolume);
}

void CDLongAudioSource::setMute(bool muteValue)
{
    if (muteValue == _mute) return;
    if (_audioSourcePlayer) _audioSourcePlayer->setVolume(muteValue ? 0.0f : _volume);
    _mute = muteValue;
}

void CDLongAudioSource::setEnabled(bool enabledValue)
{
    if (enabledValue == _enabled) return;
    _enabled = enabledValue;
    // Disabling pauses the player at position 0 and clears both flags; enabling again does not
    // start it.
    if (!_enabled && _audioSourcePlayer) {
        _audioSourcePlayer->pause();
        _audioSourcePlayer->setCurrentTime(0.0);
    }
    if (!_enabled) {
        _paused = false;
        _stopped = false;
    }
}

void CDLongAudioSource::setNumberOfLoops(int loopCount)
{
    if (_audioSourcePlayer) _audioSourcePlayer->setNumberOfLoops(loopCount);
    _numberOfLoops = loopCount;
}

void CDLongAudioSource::audioPlayerDidFinishPlaying(LongAudioPlayer*, bool)
{
    if (_delegate) _delegate->cdAudioSourceDidFinishPlaying(this);
}

void CDLongAudioSource::audioPlayerBeginInterruption(LongAudioPlayer*) {}

void CDLongAudioSource::audioPlayerEndInterruption(LongAudioPlayer* player)
{
    CDAudioManager* manager = CDAudioManager::sharedManagerIfExists();
    // Background music restarts only if the manager, when there is one, agrees; other channels
    // restart regardless.
    if (_backgroundMusic && manager && !manager->willPlayBackgroundMusic()) return;
    if (player) player->play();
}

} // namespace talp
