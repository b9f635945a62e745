/*
 * Looks up the voice module's function table once, then starts the module on each request and
 * returns the table, or null with a logged reason.
 */
#include "talp/platform/layers/sfu/GstVoiceModule.h"

#include "talp/foundation/Log.h"
#include "talp/platform/linux/ModuleLoader.h"

namespace talp {
namespace sfu {

const GstVoiceModule* gstVoiceModule(const char* who)
{
    // The initializer runs once, so a missing module or one of another version stays null for the
    // rest of the process.
    static const GstVoiceModule* table = [] {
        auto entry = reinterpret_cast<TalpGstVoiceModuleEntry>(
            ModuleLoader::entry(TALP_GST_VOICE_MODULE, TALP_GST_VOICE_MODULE_ENTRY));
        const GstVoiceModule* found = entry ? entry() : nullptr;
        if (found && found->version != TALP_GST_VOICE_MODULE_VERSION) {
            log("The module %s.so is of another build (version %d, expected %d)", TALP_GST_VOICE_MODULE,
                found->version, TALP_GST_VOICE_MODULE_VERSION);
            found = nullptr;
        }
        return found;
    }();
    if (!table) {
        log("%sGStreamer unavailable: no voice module", who);
        return nullptr;
    }
    std::string error;
    // This runs on each call that has a table, so a later call can succeed after a failed start.
    if (!table->start(ModuleLoader::logLine, &error)) {
        log("%sGStreamer unavailable: %s", who, error.c_str());
        return nullptr;
    }
    return table;
}

} // namespace sfu
} // namespace talp
