#include "talp/audio/AudioDevice.h"

#include <dlfcn.h>

#include <atomic>

#include "talp/foundation/Log.h"

namespace talp {

namespace {

std::atomic<bool> g_noDevice{false};

// ALSA's own error handler prints every step of a failed open to standard error; OpenAL
// loads ALSA itself, so the handler is reached through the same shared library.
typedef void (*AlsaErrorHandler)(const char* file, int line, const char* function, int err, const char* fmt, ...);
typedef int (*AlsaSetErrorHandler)(AlsaErrorHandler handler);

void quietAlsaError(const char*, int, const char*, int, const char*, ...) {}

AlsaSetErrorHandler alsaSetErrorHandler()
{
    static AlsaSetErrorHandler set = [] {
        void* alsa = dlopen("libasound.so.2", RTLD_LAZY | RTLD_LOCAL);
        return alsa ? reinterpret_cast<AlsaSetErrorHandler>(dlsym(alsa, "snd_lib_error_set_handler")) : nullptr;
    }();
    return set;
}

} // namespace

ALCdevice* AudioDevice::openDefault()
{
    if (g_noDevice.load()) return nullptr;
    AlsaSetErrorHandler set = alsaSetErrorHandler();
    if (set) set(quietAlsaError);
    ALCdevice* device = alcOpenDevice(nullptr);
    // Back to ALSA's default handler.
    if (set) set(nullptr);
    if (!device && !g_noDevice.exchange(true)) log("audio: no sound device could be opened; sounds are not played");
    return device;
}

} // namespace talp
