// Short sounds through OpenAL: the device and context, a table of sound buffers by
// sound id, up to 32 sources divided into source groups, and round-robin source use.
#pragma once

#include "talp/audio/CDAudioInterruptTarget.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

typedef struct ALCdevice_struct ALCdevice;
typedef struct ALCcontext_struct ALCcontext;

namespace talp {

class CDSoundSource;
class CDBufferLoadRequest;

// Reserved results of a play; any other result is the OpenAL name of the source.
constexpr uint32_t kCDSoundMuted = 0xFEEDBAB;
constexpr uint32_t kCDSoundNoSource = 0xFEEDFAC;

constexpr int CD_SOURCE_LIMIT = 32;
constexpr int CD_BUFFERS_START = 64;
constexpr int CD_BUFFERS_INCREMENT = 16;

extern const char* const kCDN_BadAlContext;
extern const char* const kCDN_OpenALReinitialized;
extern const char* const kCDN_AsynchLoadComplete;

enum CDBufferState
{
    CD_BS_EMPTY = 0,
    CD_BS_LOADED = 1,
    CD_BS_FAILED = 2
};

struct CDBufferInfo
{
    unsigned bufferId = 0;
    int bufferState = CD_BS_EMPTY;
    void* bufferData = nullptr;
    int format = 0;
    int sizeInBytes = 0;
    int frequencyInHertz = 0;
};

struct CDSourceInfo
{
    bool usable = false;
    unsigned sourceId = 0;
    unsigned attachedBufferId = 0;
};

struct CDSourceGroup
{
    int startIndex = 0;
    int currentIndex = 0;
    int totalSources = 0;
    bool enabled = false; // set means blocked
    bool nonInterruptible = false;
    std::vector<int> sourceStatuses; // source index << 1, bit 0 while locked
};

class CDSoundEngine : public CDAudioInterruptTarget
{
public:
    // Null only when allocation fails; an engine without a device exists but does not function.
    static CDSoundEngine* create();
    ~CDSoundEngine() override;

    static void setMixerSampleRate(float sampleRate);

    bool loadBuffer(int soundId, const std::string& filePath);
    bool loadBufferFromData(int soundId, void* soundData, int format, int size, int freq);
    void loadBuffersAsynchronously(const std::vector<CDBufferLoadRequest*>& loadRequests);
    bool unloadBuffer(int soundId);
    bool validateBufferId(int soundId);
    float bufferDurationInSeconds(int soundId);
    int bufferSizeInBytes(int soundId);
    int bufferFrequencyInHertz(int soundId);

    uint32_t playSound(int soundId, int sourceGroupId, float pitch, float pan, float gain, bool loop);
    // Autoreleased, or null.
    CDSoundSource* soundSourceForSound(int soundId, int sourceGroupId);

    void stopSound(unsigned sourceId);
    void pauseSound(unsigned sourceId);
    void resumeSound(unsigned sourceId);
    void stopAllSounds();
    void pauseAllSounds();
    void resumeAllSounds();
    void stopSourceGroup(int sourceGroupId);

    // False (groups unchanged) when the counts ask for more sources than exist.
    bool defineSourceGroups(const std::vector<int>& sourceGroupDefinitions);
    bool defineSourceGroups(const int* sourceGroupDefinitions, int total);
    void setSourceGroupNonInterruptible(int sourceGroupId, bool isNonInterruptible);
    void setSourceGroupEnabled(int sourceGroupId, bool enabled);
    bool sourceGroupEnabled(int sourceGroupId);
    uint64_t sourceGroupTotal() const { return _sourceGroupTotal; }

    float masterGain() const;
    void setMasterGain(float newGainValue);
    bool mute() const override { return _mute; }
    void setMute(bool newMuteValue) override;
    bool enabled() const override { return _enabled; }
    void setEnabled(bool enabledValue) override;

    bool reinitializeOpenAL();

    ALCcontext* openALContext() const { return _context; }
    ALCdevice* openALDevice() const { return _device; }
    int lastErrorCode() const { return _lastErrorCode; }
    bool functioning() const { return _functioning; }
    float asynchLoadProgress() const { return _asynchLoadProgress; }
    void setAsynchLoadProgress(float progress) { _asynchLoadProgress = progress; }
    bool getGainWorks() const { return _getGainWorks; }
    int sourceTotal() const { return _sourceTotal; }
    int bufferTotal();

    // Used by CDSoundSource.
    int getSourceIndexForSourceGroup(int sourceGroupId);
    bool soundSourceAttachToBuffer(CDSoundSource* soundSource, int soundId);
    void soundSourcePreRelease(CDSoundSource* soundSource);
    const CDSourceInfo* sourceInfo(int sourceIndex) const;

private:
    CDSoundEngine();
    bool init();
    bool initOpenAL();
    void generateSources();
    void lazyInitOpenAL();
    void setUpSourceGroups(const int* definitions, int total);
    bool redefineSourceGroups(const int* definitions, int total);
    bool resizeBuffers(int increment);
    bool unloadBufferLocked(int soundId);
    bool validateBufferIdLocked(int soundId) const;
    bool sourceIsPlaying(unsigned sourceId) const;
    void closeOpenAL();

    std::vector<CDBufferInfo> _buffers;
    std::vector<CDSourceInfo> _sources;
    std::vector<CDSourceGroup> _sourceGroups;
    ALCcontext* _context = nullptr;
    ALCdevice* _device = nullptr;
    uint64_t _sourceGroupTotal = 0;
    float _preMuteGain = 1.0f;
    // Serialises whole loads; the table lock below guards only the table itself, so
    // a play never waits for a file being decoded.
    std::recursive_mutex _mutexBufferLoad;
    mutable std::recursive_mutex _tableMutex;
    bool _mute = false;
    bool _enabled = false;
    int _lastErrorCode = 0;
    bool _functioning = false;
    std::atomic<float> _asynchLoadProgress{0.0f};
    bool _getGainWorks = false;
    int _sourceTotal = 0;
    int _bufferTotal = 0;

    std::mutex _loaderMutex;
    std::vector<std::thread> _loaders;
    std::set<CDSoundSource*> _liveSources;
};

} // namespace talp
