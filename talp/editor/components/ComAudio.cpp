/*
 * Forwards audio calls to the process-wide engine and remembers one file path and one loop flag
 * for the calls without arguments. The preload methods set that pair, and the short forms of
 * playBackgroundMusic and playEffect use it. serialize sets the component up from a scene record,
 * starting background music but only preloading an effect. Volumes and the calls on all effects
 * act on the shared engine, not on this component alone.
 */
#include "talp/editor/components/ComAudio.h"

#include <new>

#include "talp/audio/SimpleAudioEngine.h"
#include "talp/editor/components/ComponentRecord.h"
#include "talp/editor/components/SerializeRecord.h"
#include "talp/foundation/ObjectFactory.h"
#include "talp/platform/FileUtils.h"

using LegacyAudio::SimpleAudioEngine;

namespace studio {

static talp::ObjectFactory::TypeInfo s_ComAudioType("ComAudio", &ComAudio::createInstance);

namespace {
const BinaryLayout kAudioLayout = {4, 5, -1};

SimpleAudioEngine* engine()
{
    return SimpleAudioEngine::getInstance();
}
} // namespace

ComAudio::ComAudio()
{
    _name = "TPComAudio";
}

ComAudio::~ComAudio() = default;

talp::Ref* ComAudio::createInstance()
{
    return ComAudio::create();
}

// Ends the shared engine itself, so it concerns the other audio components too.
void ComAudio::end()
{
    SimpleAudioEngine::end();
}

bool ComAudio::init()
{
    return true;
}

// Entering starts nothing; music read from a scene is already started by serialize.
void ComAudio::onEnter() {}

void ComAudio::onExit()
{
    // Passing true asks the engine to release the music data as well, unlike the form without
    // arguments.
    stopBackgroundMusic(true);
    stopAllEffects();
}

bool ComAudio::isEnabled() const
{
    return _enabled;
}

// Only stores the flag; the playback methods here do not consult it.
void ComAudio::setEnabled(bool b)
{
    _enabled = b;
}

bool ComAudio::serialize(void* r)
{
    ComponentRecord entries;
    if (!readComponentRecord(static_cast<SerializeRecord*>(r), kAudioLayout, entries)) return false;
    // Only resource type 0 is accepted, and these checks come before the name is changed.
    if (!entries.hasClassName || !entries.hasFileData || entries.resourceType != 0) return false;
    setName(entries.hasName ? entries.name : entries.className);
    // Without a file, or of another class, there is nothing to play: a failure in both forms.
    if (!entries.hasPath || entries.path.empty()) return false;
    const std::string path = talp::FileUtils::getInstance()->fullPathForFilename(entries.path);
    if (entries.className == "TPBackgroundAudio") {
        preloadBackgroundMusic(path.c_str());
        // Must follow the preload, which resets the loop flag to false; otherwise a later
        // playBackgroundMusic without arguments would not loop.
        setLoop(entries.loop);
        playBackgroundMusic(path.c_str(), entries.loop);
        return true;
    }
    // An effect is not started here; playEffect without arguments plays it later, once, since the
    // preload cleared the loop flag.
    if (entries.className == "TPComAudio") {
        preloadEffect(path.c_str());
        return true;
    }
    return false;
}

// Makes this file the one that the call without arguments plays, and clears a loop flag set
// earlier, so setLoop belongs after it.
void ComAudio::preloadBackgroundMusic(const char* pszFilePath)
{
    engine()->preloadBackgroundMusic(pszFilePath);
    setFile(pszFilePath);
    setLoop(false);
}

// Plays the given file without remembering it: the stored path and loop flag keep their values.
void ComAudio::playBackgroundMusic(const char* pszFilePath, bool bLoop)
{
    engine()->playBackgroundMusic(pszFilePath, bLoop);
}

void ComAudio::playBackgroundMusic(const char* pszFilePath)
{
    engine()->playBackgroundMusic(pszFilePath, false);
}

// Needs a path from setFile or a preload; until then the stored path is empty.
void ComAudio::playBackgroundMusic()
{
    engine()->playBackgroundMusic(_filePath.c_str(), _loop);
}

void ComAudio::stopBackgroundMusic(bool bReleaseData)
{
    engine()->stopBackgroundMusic(bReleaseData);
}

void ComAudio::stopBackgroundMusic()
{
    engine()->stopBackgroundMusic(false);
}

void ComAudio::pauseBackgroundMusic()
{
    engine()->pauseBackgroundMusic();
}

void ComAudio::resumeBackgroundMusic()
{
    engine()->resumeBackgroundMusic();
}

void ComAudio::rewindBackgroundMusic()
{
    engine()->rewindBackgroundMusic();
}

bool ComAudio::willPlayBackgroundMusic()
{
    return engine()->willPlayBackgroundMusic();
}

bool ComAudio::isBackgroundMusicPlaying()
{
    return engine()->isBackgroundMusicPlaying();
}

float ComAudio::getBackgroundMusicVolume()
{
    return engine()->getBackgroundMusicVolume();
}

void ComAudio::setBackgroundMusicVolume(float volume)
{
    engine()->setBackgroundMusicVolume(volume);
}

float ComAudio::getEffectsVolume()
{
    return engine()->getEffectsVolume();
}

void ComAudio::setEffectsVolume(float volume)
{
    engine()->setEffectsVolume(volume);
}

// The returned number identifies this one sound for pauseEffect, resumeEffect and stopEffect. The
// stored path and flag are not changed.
unsigned int ComAudio::playEffect(const char* pszFilePath, bool bLoop)
{
    return engine()->playEffect(pszFilePath, bLoop, 1.0f, 0.0f, 1.0f);
}

unsigned int ComAudio::playEffect(const char* pszFilePath)
{
    return engine()->playEffect(pszFilePath, false, 1.0f, 0.0f, 1.0f);
}

unsigned int ComAudio::playEffect()
{
    return engine()->playEffect(_filePath.c_str(), _loop, 1.0f, 0.0f, 1.0f);
}

void ComAudio::pauseEffect(unsigned int nSoundId)
{
    engine()->pauseEffect(nSoundId);
}

// Reaches effects started by other components too, since the engine is shared.
void ComAudio::pauseAllEffects()
{
    engine()->pauseAllEffects();
}

void ComAudio::resumeEffect(unsigned int nSoundId)
{
    engine()->resumeEffect(nSoundId);
}

void ComAudio::resumeAllEffects()
{
    engine()->resumeAllEffects();
}

void ComAudio::stopEffect(unsigned int nSoundId)
{
    engine()->stopEffect(nSoundId);
}

void ComAudio::stopAllEffects()
{
    engine()->stopAllEffects();
}

// Music and effects share the one stored path, so preloading an effect after music makes
// playBackgroundMusic without arguments use the effect's file.
void ComAudio::preloadEffect(const char* pszFilePath)
{
    engine()->preloadEffect(pszFilePath);
    setFile(pszFilePath);
    setLoop(false);
}

// The stored path stays, so playEffect without arguments still names this file afterwards.
void ComAudio::unloadEffect(const char* pszFilePath)
{
    engine()->unloadEffect(pszFilePath);
}

// Null is stored as an empty string, because assigning a null pointer to a std::string is
// undefined.
void ComAudio::setFile(const char* pszFilePath)
{
    _filePath = pszFilePath ? pszFilePath : "";
}

// The pointer belongs to the stored string and is valid only until the path is set again.
const char* ComAudio::getFile()
{
    return _filePath.c_str();
}

void ComAudio::setLoop(bool bLoop)
{
    _loop = bLoop;
}

bool ComAudio::isLoop()
{
    return _loop;
}

} // namespace studio
