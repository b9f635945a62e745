/*
 * Fetches the voice module's function table and has GStreamer started before handing the table
 * out.
 */
#include "talp/sfu/GstVoiceModule.h"

#include "talp/foundation/Log.h"
#include "talp/platform/linux/ModuleLoader.h"

namespace talp {
namespace sfu {

const GstVoiceModule* gstVoiceModule(const char* who)
{
    // The static keeps the first lookup's result, null included, so later calls do not repeat the
    // lookup.
    static const GstVoiceModule* table = ModuleLoader::table<GstVoiceModule>(
        TALP_GST_VOICE_MODULE, TALP_GST_VOICE_MODULE_ENTRY, TALP_GST_VOICE_MODULE_VERSION);
    if (!table) {
        return refuse("%sGStreamer unavailable: no voice module", who);
    }
    std::string error;
    if (!table->start(ModuleLoader::logLine, &error)) {
        return refuse("%sGStreamer unavailable: %s", who, error.c_str());
    }
    return table;
}

} // namespace sfu
} // namespace talp
